#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Views/IslandWindowModel.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using S = IslandSection;

TEST(IslandSettings, ReadsStoredValuesAsTheRulesSay) {
    struct Case {
        QVariantMap stored;
        std::function<void(const IslandSettings&)> check;
    };
    const Case cases[] = {
        {{},
         [](const IslandSettings& s) {
             EXPECT_EQ(s.sectionOrder(),
                       (std::vector<S>{S::nowPlaying, S::calendar, S::timers, S::tray, S::downloads,
                                       S::controls, S::camera, S::scratchpad, S::aiAgents}));
             EXPECT_EQ(s.openMode(), IslandSettings::OpenMode::click);
             EXPECT_DOUBLE_EQ(s.hoverDelay(), 0.12);
             EXPECT_TRUE(s.simulatedIsland());
         }},
        {{{u"island.sectionOrder"_s, QStringList{u"tray"_s, u"nope"_s, u"tray"_s, u"calendar"_s}}},
         [](const IslandSettings& s) {
             EXPECT_EQ(s.sectionOrder(),
                       (std::vector<S>{S::tray, S::calendar, S::nowPlaying, S::timers, S::downloads,
                                       S::controls, S::camera, S::scratchpad, S::aiAgents}));
         }},
        {{{u"island.openMode"_s, u"Hover"_s},
          {u"island.lastSection"_s, u"gone"_s},
          {u"island.hoverDelay"_s, 3}},
         [](const IslandSettings& s) {
             EXPECT_EQ(s.openMode(), IslandSettings::OpenMode::click);
             EXPECT_EQ(s.lastSection(), S::nowPlaying);
             EXPECT_DOUBLE_EQ(s.hoverDelay(), 3);  // not clamped here
         }},
        {{{u"island.displays"_s, QVariantMap{{u"a"_s, true}, {u"b"_s, u"yes"_s}}}},
         [](const IslandSettings& s) { EXPECT_TRUE(s.displayChoices().empty()); }},
        {{{u"island.displays"_s, QVariantMap{{u"a"_s, false}}}, {u"island.fullScreen"_s, u"show"_s}},
         [](const IslandSettings& s) {
             EXPECT_EQ(s.displayChoices(), (std::map<QString, bool>{{u"a"_s, false}}));
             EXPECT_EQ(s.fullScreen(), IslandSettings::FullScreen::show);
         }},
    };
    for (const Case& c : cases) {
        DefaultsStore store;
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it) store.set(it.key(), it.value());
        IslandSettings settings(store);
        c.check(settings);
    }
}

TEST(IslandSettings, WritesThroughAndAsksForARebuild) {
    DefaultsStore store;
    IslandSettings s(store);
    int rebuilds = 0;
    s.onChange = [&] { ++rebuilds; };
    s.setSection(S::tray, false);
    s.setSection(S::calendar, false);
    EXPECT_EQ(store.stringArray(u"island.hiddenSections"_s), (QStringList{u"calendar"_s, u"tray"_s}));
    s.setSection(S::timers, true);  // not hidden: still written and rebuilt
    EXPECT_EQ(rebuilds, 3);
    s.setLastSection(S::downloads);
    EXPECT_EQ(store.string(u"island.lastSection"_s), u"downloads"_s);
    EXPECT_EQ(rebuilds, 3);  // selecting a page rebuilds nothing

    // Moves swap, and nothing past either end.
    s.moveSection(S::nowPlaying, 2);
    EXPECT_EQ(s.sectionOrder()[0], S::timers);
    EXPECT_EQ(s.sectionOrder()[1], S::calendar);
    EXPECT_EQ(s.sectionOrder()[2], S::nowPlaying);
    const int before = rebuilds;
    s.moveSection(S::timers, -1);
    s.moveSection(S::aiAgents, 1);
    s.moveSection(S::calendar, 40);
    EXPECT_EQ(rebuilds, before);

    for (S section : IslandSections::all()) s.setSection(section, false);
    EXPECT_TRUE(s.enabledSections().empty());
}

// The timer, scratchpad and agents pages come and go with their features, at their
// place in the user's order; hiding a page removes it whatever its feature.
TEST(IslandSettings, AvailableSectionsFollowTheirFeatures) {
    DefaultsStore store;
    FeatureStore features(store);
    IslandSettings s(store);
    s.setSectionOrder({S::aiAgents, S::timers, S::nowPlaying, S::scratchpad});
    for (S other : {S::calendar, S::tray, S::downloads, S::controls, S::camera}) s.setSection(other, false);
    const struct {
        bool timer, scratchpad, agents;
        std::vector<S> expected;
    } cases[] = {
        {true, true, true, {S::aiAgents, S::timers, S::nowPlaying, S::scratchpad}},
        {false, true, false, {S::nowPlaying, S::scratchpad}},
        {true, false, true, {S::aiAgents, S::timers, S::nowPlaying}},
        {false, false, false, {S::nowPlaying}},
    };
    for (const auto& c : cases) {
        features.set(FeatureID::timer, c.timer);
        features.set(FeatureID::scratchpad, c.scratchpad);
        features.set(FeatureID::aiAgents, c.agents);
        EXPECT_EQ(availableSections(s, features), c.expected) << c.timer << c.scratchpad << c.agents;
    }
    s.setSection(S::scratchpad, false);
    features.set(FeatureID::scratchpad, true);
    EXPECT_EQ(availableSections(s, features), std::vector<S>{S::nowPlaying});
}

}  // namespace
}  // namespace quillmar
