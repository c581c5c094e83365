#include "Core/FeatureID.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>
#include <QHash>
#include <cstdlib>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Pixels of `area` that stand out from its most common colour (the row's background):
/// what is drawn there.
int inked(const QImage& shot, const QRect& area) {
    QHash<QRgb, int> seen;
    e2e::pixels::count(shot, area, [&](QRgb p) { return ++seen[p] > 0; });
    QRgb background = 0;
    int most = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    return e2e::pixels::count(shot, area,
                              [&](QRgb p) { return std::abs(qGray(p) - qGray(background)) > 40; });
}

}  // namespace

// What the settings window shows of features it does not include itself: the colour picker's
// own page, and the glyph before a window-layout shortcut that shows where it puts the window.
TEST(E2ESettingsContributions, TheColorPickersPageAndTheLayoutGlyphsShow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::colorPicker, true);
    s.setFeature(FeatureID::windowLayout, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";

    ASSERT_TRUE(e2e::showFeature(s, w, u"Color picker"_s));
    EXPECT_TRUE(s.waitForText(w.inspector, u"Copy colors as"_s)) << s.readScreen(w.inspector).toStdString();

    // A feature's shortcuts are a tab of its inspector. Without its glyph a row's title starts
    // where the glyph stands, so the place before "Left half" would show only the pane.
    ASSERT_TRUE(e2e::showFeature(s, w, u"Window layout"_s));
    const QPoint tab = s.waitForWord(w.inspector, u"Shortcuts"_s);
    ASSERT_FALSE(tab.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(tab);
    const QPoint layout = s.waitForWord(w.inspector, u"Left"_s);
    ASSERT_FALSE(layout.isNull()) << s.readScreen(w.inspector).toStdString();
    const QImage shot = s.screenshot();
    s.keep(shot, u"E2ESettingsContributions-layout-shortcuts"_s);
    // The 20-point glyph stands just left of the title; the word's centre is a few points in.
    const auto beforeTitle = [](QPoint word) { return QRect(word.x() - 62, word.y() - 7, 38, 14); };
    EXPECT_GT(inked(shot, beforeTitle(layout)), 20) << "no glyph before \"Left half\"";
}

// A feature whose name is too long for the settings list shows it whole on two lines of its
// row rather than cut short: "No mouse acceleration" reads to its last letter.
TEST(E2ESettingsContributions, ALongFeatureNameInTheListShowsWhole) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"No mouse acceleration"_s));
    // The rows under the search field, left of their switches.
    const QRect rows(w.list.left(), w.search.y() + 20, w.list.width() - 40, 120);
    EXPECT_FALSE(s.waitForWord(rows, u"acceleration"_s, 15000).isNull()) << s.readScreen(rows).toStdString();
    s.keep(s.screenshot(), u"E2ESettingsContributions-long-name"_s);
}
