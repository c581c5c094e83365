#include "Core/FeatureID.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// The command bar's, the quick panel's and the radial menu's pages fill the settings pane down
// to its bottom, light and dark, as every other page does; kept for a person to look at.
TEST(E2ECommandSettings, ThePagesFillThePaneLightAndDark) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        for (FeatureID f : {FeatureID::commandBar, FeatureID::quickPanel, FeatureID::radialMenu})
            s.setFeature(f, true);
        ASSERT_TRUE(s.startApp());
        const e2e::SettingsWindow w = e2e::openSettings(s);
        ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
        // The pane's lowest 200 points, above the window's bottom edge.
        const QRect bottom(w.inspector.left() + 20, w.inspector.bottom() - 220, w.inspector.width() - 40,
                           200);
        for (const QString& page : {u"Command bar"_s, u"Quick panel"_s, u"Radial menu"_s}) {
            ASSERT_TRUE(e2e::showFeature(s, w, page)) << page.toStdString();
            // The page fades in: judge it once it holds still.
            QImage shown = s.screenshot();
            e2e::Session::waitUntil([&] {
                const QImage next = s.screenshot();
                const bool still = !e2e::pixels::differ(shown, next, w.inspector, 0.001);
                shown = next;
                return still;
            });
            s.keep(shown, u"E2ECommandSettings-"_s + page.toLower().replace(u' ', u'-') + u'-' + appearance);
            // A page held in a short box of its own leaves the pane's bottom bare.
            const QRgb pane = shown.pixel(w.inspector.topLeft() + QPoint(6, 6));
            const int drawn = e2e::pixels::count(shown, bottom, [&](QRgb p) { return p != pane; });
            EXPECT_GT(drawn, bottom.width() * bottom.height() / 50)
                << page.toStdString() << " (" << appearance.toStdString()
                << ") leaves the pane's bottom bare";
        }
    }
}
