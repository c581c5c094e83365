#include "Settings/SettingsNavigator.h"

#include <gtest/gtest.h>
#include <QSet>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

std::vector<ModulePageInfo> pages() {
    return {
        {u"windows.switcher"_s, u"Switcher"_s, u"rectangle.stack"_s, {FeatureID::appSwitcher}},
        {u"windows.snapping"_s,
         u"Snapping"_s,
         u"rectangle.split.2x1"_s,
         {FeatureID::dragSnap, FeatureID::maximizeButton}},
        {u"tools.backup"_s, u"Backup"_s, u"externaldrive.badge.timemachine"_s, {}},
    };
}

}  // namespace

TEST(SettingsSelectionTest, EqualityAndHashFollowCaseAndPayload) {
    using S = SettingsSelection;
    EXPECT_EQ(S(), S::page(SettingsPage::general));
    EXPECT_EQ(S::feature(FeatureID::clipboard), S::feature(FeatureID::clipboard));
    EXPECT_NE(S::feature(FeatureID::clipboard), S::feature(FeatureID::shelf));
    EXPECT_NE(S::module(u"a"_s), S::module(u"b"_s));
    EXPECT_NE(S::page(SettingsPage::about), S::module(u"about"_s));
    QSet<S> set{S::module(u"tools.backup"_s), S::module(u"tools.backup"_s), S::page(SettingsPage::about)};
    EXPECT_EQ(set.size(), 2);
    for (auto page : {SettingsPage::general, SettingsPage::features, SettingsPage::shortcuts,
                      SettingsPage::windowLayout, SettingsPage::permissions, SettingsPage::about})
        EXPECT_EQ(settingsPageFromRaw(rawValue(page)), page);
    EXPECT_EQ(settingsPageFromRaw(u"General"_s), std::nullopt);
}

TEST(SettingsNavigatorTest, StartsOnGeneralAndAppliesEachKindOfSelection) {
    SettingsNavigator nav;
    nav.apply(SettingsSelection(), pages());
    EXPECT_TRUE(nav.rail().isApp());
    EXPECT_EQ(nav.appEntry(), SettingsAppEntry::page(SettingsPage::general));

    nav.apply(SettingsSelection::page(SettingsPage::permissions), pages());
    EXPECT_EQ(nav.appEntry(), SettingsAppEntry::page(SettingsPage::permissions));

    // A page without features lands on the application list.
    nav.apply(SettingsSelection::module(u"tools.backup"_s), pages());
    EXPECT_TRUE(nav.rail().isApp());
    EXPECT_EQ(nav.appEntry(), SettingsAppEntry::module(u"tools.backup"_s));

    // A page with features shows its first feature.
    nav.apply(SettingsSelection::module(u"windows.snapping"_s), pages());
    EXPECT_EQ(nav.rail(), SettingsRail::of(FeatureCategory::windows));
    EXPECT_EQ(nav.inspectedFeature(), FeatureID::dragSnap);

    // An unknown module page changes nothing but the search.
    nav.setQuery(u"clip"_s);
    nav.apply(SettingsSelection::module(u"nope"_s), pages());
    EXPECT_EQ(nav.inspectedFeature(), FeatureID::dragSnap);
    EXPECT_TRUE(nav.query().isEmpty());

    nav.apply(SettingsSelection::page(SettingsPage::windowLayout), pages());
    EXPECT_EQ(nav.rail(), SettingsRail::of(FeatureCategory::windows));
    EXPECT_EQ(nav.inspectedFeature(), FeatureID::windowLayout);

    nav.apply(SettingsSelection::feature(FeatureID::middleClick), pages());
    EXPECT_EQ(nav.rail(), SettingsRail::of(FeatureCategory::input));
    EXPECT_EQ(nav.inspectedFeature(), FeatureID::middleClick);
    // Picks survive leaving the category.
    nav.pick(SettingsRail::of(FeatureCategory::sound));
    EXPECT_EQ(nav.inspectedFeature(), FeatureID::sound);
    nav.pick(SettingsRail::of(FeatureCategory::input));
    EXPECT_EQ(nav.inspectedFeature(), FeatureID::middleClick);
}

TEST(SettingsNavigatorTest, FeaturesPageMovesOffTheAppEntryOnly) {
    SettingsNavigator nav;
    nav.apply(SettingsSelection::page(SettingsPage::features), pages());
    EXPECT_EQ(nav.rail(), SettingsRail::of(FeatureCategory::monitor));
    nav.pick(SettingsRail::of(FeatureCategory::sound));
    nav.apply(SettingsSelection::page(SettingsPage::features), pages());
    EXPECT_EQ(nav.rail(), SettingsRail::of(FeatureCategory::sound));
}

TEST(SettingsNavigatorTest, PickAlwaysClearsTheSearchButReportsOnlyRealChanges) {
    SettingsNavigator nav;
    nav.setQuery(u"mouse"_s);
    EXPECT_FALSE(nav.pick(SettingsRail::app()));
    EXPECT_TRUE(nav.query().isEmpty());
    EXPECT_TRUE(nav.pick(SettingsRail::of(FeatureCategory::apps)));
    EXPECT_FALSE(nav.select(FeatureID::appUpdates));  // already shown
    EXPECT_TRUE(nav.select(FeatureID::ports));
}

TEST(SettingsNavigatorTest, SearchMatchesTitleSummaryOrCategoryInCatalogueOrder) {
    SettingsNavigator nav;
    nav.setQuery(u"   "_s);
    EXPECT_FALSE(nav.isSearching());
    auto none = [](FeatureID) { return false; };
    EXPECT_EQ(nav.headerText(none).title, u"Quillmar"_s);

    nav.setQuery(u"  MOUSE "_s);
    const auto results = nav.searchResults();
    ASSERT_FALSE(results.empty());
    size_t count = 0;
    std::vector<FeatureID> inputFeatures;
    for (const auto& g : results) {
        count += g.features.size();
        if (g.title == u"Keyboard and mouse"_s) inputFeatures = g.features;
    }
    // The category title matches, so all of its features are listed, in group order.
    std::vector<FeatureID> expected;
    for (const auto& g : settingsGroups(FeatureCategory::input))
        expected.insert(expected.end(), g.features.begin(), g.features.end());
    EXPECT_EQ(inputFeatures, expected);
    const auto header = nav.headerText(none);
    EXPECT_EQ(header.title, u"Search"_s);
    EXPECT_EQ(header.detail, u"%1 features"_s.arg(count));

    nav.setQuery(u"zzqx"_s);
    EXPECT_TRUE(nav.searchResults().empty());
    EXPECT_EQ(nav.headerText(none).detail, u"0 features"_s);

    nav.setQuery(u"Port manager"_s);
    EXPECT_EQ(nav.headerText(none).detail, u"1 feature"_s);
}

TEST(SettingsNavigatorTest, CategoryHeaderCountsEnabledFeatures) {
    SettingsNavigator nav;
    nav.pick(SettingsRail::of(FeatureCategory::monitor));
    auto header = nav.headerText([](FeatureID f) { return f != FeatureID::fanControl; });
    EXPECT_EQ(header.title, u"Monitor"_s);
    EXPECT_EQ(header.detail, u"2 of 3 on"_s);
}

TEST(SettingsAppEntryTest, ListsModulePagesWithoutFeaturesBeforeAbout) {
    const auto entries = SettingsAppEntry::all(pages());
    QStringList titles;
    for (const auto& e : entries) titles << e.title(pages());
    EXPECT_EQ(titles, (QStringList{u"General"_s, u"Shortcuts"_s, u"Permissions"_s, u"Backup"_s, u"About"_s}));
    EXPECT_EQ(entries[3].subtitle(), u"Save your settings to a file, or bring them back."_s);
    const auto unknown = SettingsAppEntry::module(u"gone"_s);
    EXPECT_EQ(unknown.title(pages()), QString());
    EXPECT_EQ(unknown.symbol(pages()), u"square.dashed"_s);
    EXPECT_TRUE(unknown.subtitle().isEmpty());
    EXPECT_TRUE(SettingsAppEntry::page(SettingsPage::about).subtitle().startsWith(u"Version "_s));
}
