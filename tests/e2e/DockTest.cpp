#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"
#include "Core/FeatureStore.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Openbox runs no dock or task bar: the Dock previews and clicks say so where a person
// looks for them, and their switches cannot turn them on.
TEST(E2EDock, WithoutADockTheDockFeaturesSayWhyAndStayOff) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, false);
    s.setFeature(FeatureID::dockClicks, false);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    for (const QString& feature : {u"Dock previews"_s, u"Dock clicks"_s}) {
        SCOPED_TRACE(feature.toStdString());
        ASSERT_TRUE(e2e::showFeature(s, w, feature));
        EXPECT_TRUE(s.waitForText(w.inspector, feature + u" isn't available here"_s));
        EXPECT_TRUE(s.waitForText(w.inspector, u"No dock or task bar runs on this desktop"_s));
        s.keep(s.screenshot(), u"E2EDock-"_s + feature.section(u' ', 1, 1));
        // The list row's switch and the inspector's, as a person would try them.
        const QPoint row = w.search + QPoint(0, 73);
        s.click(QPoint(w.list.right() - 26, row.y()));
        s.click(QPoint(w.inspector.right() - 44, w.inspector.top() + 52));
        EXPECT_TRUE(s.waitForText(w.inspector, feature + u" isn't available here"_s));
    }
    ASSERT_EQ(s.stopApp(), 0);
    // Both are still off in the settings the application saved.
    DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
    const QStringList disabled = saved.stringArray(FeatureStore::key).value_or(QStringList{});
    EXPECT_TRUE(disabled.contains(u"dockPreview"_s)) << disabled.join(u',').toStdString();
    EXPECT_TRUE(disabled.contains(u"dockClicks"_s)) << disabled.join(u',').toStdString();
}
