#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Panel/PanelColumns.h"
#include "Panel/PanelRules.h"
#include "Panel/PanelTab.h"
#include "Settings/PermissionText.h"
#include "support/ActionsModule.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <limits>

using namespace quillmar;

namespace {

// A module that contributes one panel action for a chosen feature.
test::ActionsModule actionFor(FeatureID feature) {
    PanelAction a;
    a.id = QStringLiteral("demo");
    a.title = QStringLiteral("Demo");
    a.feature = feature;
    return test::ActionsModule({a});
}

class PanelRulesTest : public test::QuillmarTest {
protected:
    void onlyEnable(std::initializer_list<FeatureID> on) {
        for (FeatureID id : FeatureCatalog::allFeatures()) store().set(id, false);
        for (FeatureID id : on) store().set(id, true);
    }
    FeatureStore& store() {
        if (!m_store) m_store = std::make_unique<FeatureStore>(defaults());
        return *m_store;
    }

private:
    std::unique_ptr<FeatureStore> m_store;
};

}  // namespace

TEST_F(PanelRulesTest, TabsFollowTheEnabledFeaturesInRailOrder) {
    onlyEnable({FeatureID::monitor, FeatureID::clipboard, FeatureID::colorPicker});
    EXPECT_EQ(PanelTabs::available(store(), {}),
              (std::vector{PanelTab::home, PanelTab::monitor, PanelTab::clipboard, PanelTab::tools}));

    onlyEnable({});
    EXPECT_EQ(PanelTabs::available(store(), {}), std::vector{PanelTab::home});

    // No tool feature, but a module offers an action for an enabled feature.
    test::ActionsModule island = actionFor(FeatureID::island);
    EXPECT_EQ(PanelTabs::available(store(), {&island}), std::vector{PanelTab::home});
    onlyEnable({FeatureID::island});
    EXPECT_EQ(PanelTabs::available(store(), {nullptr, &island}),
              (std::vector{PanelTab::home, PanelTab::tools}));
}

TEST_F(PanelRulesTest, EachToolFeatureAloneOffersTheToolsTab) {
    for (FeatureID id :
         {FeatureID::colorPicker, FeatureID::textGrab, FeatureID::scratchpad, FeatureID::cleanLinks,
          FeatureID::snippets, FeatureID::ports, FeatureID::quitApps, FeatureID::cleaner,
          FeatureID::uninstaller, FeatureID::homebrew, FeatureID::windowLayout, FeatureID::quickToggles}) {
        onlyEnable({id});
        EXPECT_TRUE(PanelTabs::isAvailable(PanelTab::tools, store(), {})) << rawValue(id).toStdString();
    }
    onlyEnable({FeatureID::timer, FeatureID::sound});
    EXPECT_FALSE(PanelTabs::isAvailable(PanelTab::tools, store(), {}));
}

TEST(PanelTabTest, StoredValueFallsBackToHome) {
    EXPECT_EQ(PanelTabs::fromStored(QStringLiteral("clipboard")), PanelTab::clipboard);
    EXPECT_EQ(PanelTabs::fromStored(QStringLiteral("Clipboard")), PanelTab::home);
    EXPECT_EQ(PanelTabs::fromStored(QString()), PanelTab::home);
    for (PanelTab t : PanelTabs::all()) EXPECT_EQ(PanelTabs::fromRaw(PanelTabs::rawValue(t)), t);
    EXPECT_EQ(PanelTabs::title(PanelTab::monitor), QStringLiteral("Computer"));
}

TEST(PanelTabTest, WantedHeightStaysWithin328And558) {
    struct Case {
        double content;
        double height;
    };
    for (Case c : {Case{0, 328}, Case{270, 328}, Case{270.5, 329}, Case{300, 358}, Case{499.2, 558},
                   Case{500, 558}, Case{700, 558}, Case{std::numeric_limits<double>::quiet_NaN(), 328}}) {
        EXPECT_EQ(PanelTabs::wantedHeight(c.content), c.height) << c.content;
    }
}

TEST(PanelTabTest, IndicatorMovesBy52PerTab) {
    EXPECT_EQ(PanelTabs::indicatorOffset(0), 0);
    EXPECT_EQ(PanelTabs::indicatorOffset(1), 52);
    EXPECT_EQ(PanelTabs::indicatorOffset(2), 104);
    EXPECT_EQ(PanelTabs::indicatorOffset(3), 156);
    EXPECT_EQ(PanelTabs::indicatorOffset(-1), 0);  // tab not in the list rests at the top
}

TEST(PanelOverflowTest, FlagsTurnOnOnlyBeyondOnePoint) {
    // content 800 in a 500 container: 300 points of scrolling.
    EXPECT_EQ(PanelOverflow::compute(0, 0, 0, 800, 500), (PanelOverflow{false, true}));
    EXPECT_EQ(PanelOverflow::compute(1, 0, 0, 800, 500), (PanelOverflow{false, true}));
    EXPECT_EQ(PanelOverflow::compute(1.5, 0, 0, 800, 500), (PanelOverflow{true, true}));
    EXPECT_EQ(PanelOverflow::compute(299, 0, 0, 800, 500), (PanelOverflow{true, false}));
    EXPECT_EQ(PanelOverflow::compute(298.5, 0, 0, 800, 500), (PanelOverflow{true, true}));
    EXPECT_EQ(PanelOverflow::compute(300, 0, 0, 800, 500), (PanelOverflow{true, false}));
    // Short page: nothing hidden either way.
    EXPECT_EQ(PanelOverflow::compute(0, 0, 0, 200, 500), (PanelOverflow{false, false}));
    // Insets count as content.
    EXPECT_EQ(PanelOverflow::compute(-10, 10, 10, 500, 500), (PanelOverflow{false, true}));
}

TEST(PanelColumnsTest, SizingAndPlacement) {
    PanelColumns columns{10};
    EXPECT_EQ(columns.size(std::nullopt, {}), QSizeF(0, 0));
    EXPECT_EQ(columns.size(300.0, {}), QSizeF(0, 300));
    EXPECT_EQ(columns.size(std::nullopt, {QSizeF(64, 200)}), QSizeF(64, 200));
    EXPECT_EQ(columns.size(std::numeric_limits<double>::infinity(), {QSizeF(64, 200), QSizeF(340, 420)}),
              QSizeF(414, 420));
    EXPECT_EQ(columns.size(500.0, {QSizeF(64, 200), QSizeF(340, 420)}), QSizeF(414, 500));

    const auto frames = columns.place(QRectF(10, 10, 414, 480), {QSizeF(64, 200), QSizeF(340, 420)});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], QRectF(10, 10, 64, 480));
    EXPECT_EQ(frames[1], QRectF(84, 10, 340, 480));
}

TEST_F(PanelRulesTest, HomeBlocksFollowTheEnabledSet) {
    using B = HomeLayout::Block;
    onlyEnable({});
    EXPECT_EQ(HomeLayout::blocks(store()),
              (std::vector{B::nowPlaying, B::mixer, B::displays, B::placeholder}));

    // Any single feature removes the placeholder, even one with nothing here.
    onlyEnable({FeatureID::aiAgents});
    EXPECT_EQ(HomeLayout::blocks(store()), (std::vector{B::nowPlaying, B::mixer, B::displays}));

    onlyEnable({FeatureID::keepAwake, FeatureID::sound, FeatureID::timer});
    EXPECT_EQ(HomeLayout::blocks(store()),
              (std::vector{B::nowPlaying, B::tiles, B::sound, B::mixer, B::displays, B::timer}));
    onlyEnable({FeatureID::quickToggles});
    EXPECT_EQ(HomeLayout::blocks(store()), (std::vector{B::nowPlaying, B::tiles, B::mixer, B::displays}));
}

TEST_F(PanelRulesTest, TileGridHoldsOneFiveOrSixCells) {
    using T = HomeLayout::Tile;
    onlyEnable({FeatureID::keepAwake});
    EXPECT_EQ(HomeLayout::tiles(store()), std::vector{T::keepAwake});
    onlyEnable({FeatureID::quickToggles});
    EXPECT_EQ(HomeLayout::tiles(store()),
              (std::vector{T::darkMode, T::cleanDesktop, T::hiddenFiles, T::lock, T::screenOff}));
    onlyEnable({FeatureID::quickToggles, FeatureID::keepAwake});
    const auto six = HomeLayout::tiles(store());
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[0], T::keepAwake);
    // Second row: hidden files, lock, screen off.
    EXPECT_EQ(HomeLayout::cell(3), (HomeLayout::Cell{1, 0}));
    EXPECT_EQ(six[3], T::hiddenFiles);
    EXPECT_EQ(HomeLayout::cell(5), (HomeLayout::Cell{1, 2}));
    EXPECT_EQ(HomeLayout::cell(0), (HomeLayout::Cell{0, 0}));
}

TEST(TimerFaceTest, ChipsMenuAndCaption) {
    QStringList chips;
    for (int m : TimerFace::chipLengths()) chips << TimerFace::chipTitle(m);
    EXPECT_EQ(chips, (QStringList{"5m", "10m", "25m", "45m"}));

    QStringList items;
    for (int m : TimerFace::menuLengths()) items << TimerFace::menuTitle(m);
    EXPECT_EQ(items, (QStringList{"1 minute", "3 minutes", "15 minutes", "30 minutes", "1 hour",
                                  "1 hour 30 min", "2 hours"}));
    EXPECT_EQ(TimerFace::menuTitle(150), QStringLiteral("2 hours 30 min"));

    EXPECT_EQ(TimerFace::caption(true, QStringLiteral("Tea")), QStringLiteral("Paused"));
    EXPECT_EQ(TimerFace::caption(false, QStringLiteral("Tea")), QStringLiteral("Tea"));
    EXPECT_EQ(TimerFace::caption(false, QString()), QStringLiteral("Timer"));
}

TEST(NowPlayingTextTest, SubtitleJoinsWhatIsKnown) {
    const QString music = QStringLiteral("Music");
    EXPECT_EQ(NowPlayingText::subtitle(QStringLiteral("Artist"), music), QStringLiteral("Artist · Music"));
    EXPECT_EQ(NowPlayingText::subtitle(QString(), music), music);
    EXPECT_EQ(NowPlayingText::subtitle(QStringLiteral("Artist"), std::nullopt), QStringLiteral("Artist"));
    EXPECT_EQ(NowPlayingText::subtitle(QStringLiteral("Artist"), QString()), QStringLiteral("Artist"));
    EXPECT_EQ(NowPlayingText::subtitle(QString(), std::nullopt), QString());
    EXPECT_EQ(NowPlayingText::artworkHelp(music), QStringLiteral("Open Music"));
    EXPECT_EQ(NowPlayingText::artworkHelp(std::nullopt), QString());
}

TEST(HousekeepingTextTest, EjectTileNamesTheCount) {
    EXPECT_EQ(HousekeepingText::ejectTitle(0), QStringLiteral("Eject"));
    EXPECT_EQ(HousekeepingText::ejectDetail(0), QStringLiteral("No disks"));
    EXPECT_EQ(HousekeepingText::ejectTitle(1), QStringLiteral("Eject"));
    EXPECT_EQ(HousekeepingText::ejectDetail(1), QStringLiteral("External disks"));
    EXPECT_EQ(HousekeepingText::ejectTitle(3), QStringLiteral("Eject 3 disks"));
    EXPECT_EQ(PermissionText::title(PermissionKind::screenRecording), QStringLiteral("Allow screen capture"));
}
