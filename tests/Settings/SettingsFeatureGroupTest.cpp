#include "Settings/SettingsFeatureGroup.h"
#include "Settings/ShortcutSections.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace quillmar;
using namespace Qt::StringLiterals;

TEST(SettingsFeatureGroupTest, GroupsCoverEveryFeatureOnceUnderItsOwnCategory) {
    std::unordered_set<FeatureID> seen;
    for (FeatureCategory c : FeatureCatalog::allCategories()) {
        for (const auto& g : settingsGroups(c)) {
            EXPECT_NE(g.title, u"Other"_s);
            EXPECT_FALSE(g.features.empty());
            for (FeatureID f : g.features) {
                EXPECT_EQ(category(f), c) << rawValue(f).toStdString();
                EXPECT_TRUE(seen.insert(f).second) << rawValue(f).toStdString();
            }
        }
    }
    EXPECT_EQ(seen.size(), size_t(kFeatureCount));
    const auto windows = settingsGroups(FeatureCategory::windows);
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0], (SettingsFeatureGroup{u"Arrange"_s,
                                                {FeatureID::windowLayout, FeatureID::dragSnap,
                                                 FeatureID::maximizeButton, FeatureID::appSwitcher}}));
}

TEST(SettingsFeatureGroupTest, ShortcutActionsFollowTheGatingFeature) {
    EXPECT_EQ(shortcutActions(FeatureID::windowLayout).size(), 19u);
    EXPECT_EQ(shortcutActions(FeatureID::windowLayout).front(), ShortcutAction::leftHalf);
    EXPECT_EQ(shortcutActions(FeatureID::screenshot), std::vector{ShortcutAction::captureScreen});
    EXPECT_TRUE(shortcutActions(FeatureID::monitor).empty());
}

TEST(ShortcutSectionsTest, PageSectionsSkipCategoriesWithoutActions) {
    const auto sections = shortcutPageSections();
    QStringList titles;
    for (const auto& s : sections) titles << s.title;
    EXPECT_EQ(titles, (QStringList{u"Quillmar"_s, u"Everyday"_s, u"Capture"_s, u"Sound"_s, u"Clipboard"_s,
                                   u"Display"_s, u"Window layout"_s}));
    EXPECT_EQ(sections[0].actions, std::vector{ShortcutAction::togglePanel});
    EXPECT_EQ(sections[1].actions,
              (std::vector{ShortcutAction::commandBar, ShortcutAction::quickPanel, ShortcutAction::radialMenu,
                           ShortcutAction::cameraPreview, ShortcutAction::cleaningMode}));
    EXPECT_EQ(sections.back().actions.size(), 19u);

    auto allOff = [](FeatureID) { return false; };
    EXPECT_FALSE(shortcutRowShowsOff(ShortcutAction::togglePanel, true, allOff));
    EXPECT_TRUE(shortcutRowShowsOff(ShortcutAction::commandBar, true, allOff));
    EXPECT_FALSE(shortcutRowShowsOff(ShortcutAction::commandBar, false, allOff));
}
