#include "App/AppServices.h"
#include "Core/FeatureStore.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Design/ModuleButtons.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Island/Services/IslandNowPlaying.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Features/Timer/CountdownTimer.h"
#include "Features/WindowLayout/LayoutGlyph.h"
#include "Panel/HomeTab.h"
#include "Panel/PanelArrangeModule.h"
#include "Panel/PanelHousekeepingModule.h"
#include "Panel/PanelScrollArea.h"
#include "Panel/PanelView.h"
#include "Panel/TimerModule.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "Platform/Housekeeping/SimHousekeeping.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/SimMachine.h"
#include "Settings/PermissionRow.h"
#include "Settings/SettingsEnvironment.h"
#include "support/ContainerTest.h"

#include <gtest/gtest.h>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include "Design/Symbols.h"
#include "support/LookCheck.h"

using namespace quillmar;

namespace {

class PanelViewTest : public test::ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        nowPlaying = std::make_unique<IslandNowPlaying>();
    }
    void onlyEnable(std::initializer_list<FeatureID> on) {
        for (FeatureID id : FeatureCatalog::allFeatures()) features->set(id, false);
        for (FeatureID id : on) features->set(id, true);
    }
    std::unique_ptr<PanelView> makeView(std::vector<double>* heights = nullptr, int* closes = nullptr) {
        auto view = std::make_unique<PanelView>(
            *services,
            [closes] {
                if (closes) ++*closes;
            },
            std::nullopt, false,
            [heights](double h) {
                if (heights) heights->push_back(h);
            },
            nowPlaying.get());
        view->resize(int(PanelView::kWidth), 500);
        return view;
    }

    std::unique_ptr<IslandNowPlaying> nowPlaying;
};

std::vector<PanelTab> railTabs(const PanelView& view) {
    std::vector<PanelTab> tabs;
    for (PanelRailButton* b : view.rail()->buttons()) tabs.push_back(b->tab());
    return tabs;
}

}  // namespace

TEST_F(PanelViewTest, SwitchingOffTheSelectedTabsFeatureFallsBackToHome) {
    onlyEnable({FeatureID::monitor, FeatureID::clipboard, FeatureID::colorPicker});
    preferences->panelTab.set(QStringLiteral("clipboard"));
    auto view = makeView();
    EXPECT_EQ(view->tab(), PanelTab::clipboard);
    EXPECT_EQ(railTabs(*view),
              (std::vector{PanelTab::home, PanelTab::monitor, PanelTab::clipboard, PanelTab::tools}));
    EXPECT_EQ(view->rail()->indicatorTarget(), 104);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Clipboard"));

    features->set(FeatureID::clipboard, false);
    EXPECT_EQ(view->tab(), PanelTab::home);
    EXPECT_EQ(preferences->panelTab.get(), QStringLiteral("home"));
    EXPECT_EQ(railTabs(*view), (std::vector{PanelTab::home, PanelTab::monitor, PanelTab::tools}));
    EXPECT_EQ(view->rail()->indicatorTarget(), 0);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Home"));
    EXPECT_TRUE(view->page()->inherits("quillmar::HomeTab"));
}

TEST_F(PanelViewTest, SelectingRemembersTheTabAndAStrayStoredValueMeansHome) {
    onlyEnable({FeatureID::monitor});
    preferences->panelTab.set(QStringLiteral("nonsense"));
    auto view = makeView();
    EXPECT_EQ(view->tab(), PanelTab::home);
    QTest::mouseClick(view->rail()->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(view->tab(), PanelTab::monitor);
    EXPECT_EQ(preferences->panelTab.get(), QStringLiteral("monitor"));
    EXPECT_EQ(view->rail()->indicatorTarget(), 52);
    QWidget* page = view->page();
    view->select(PanelTab::monitor);  // already selected: nothing is rebuilt
    EXPECT_EQ(view->page(), page);

    // A remembered tab that is not offered now opens as home.
    preferences->panelTab.set(QStringLiteral("clipboard"));
    auto again = makeView();
    EXPECT_EQ(again->tab(), PanelTab::home);
    EXPECT_EQ(preferences->panelTab.get(), QStringLiteral("home"));
}

TEST_F(PanelViewTest, RendersTheHomeTabInLightAndDark) {
    onlyEnable({FeatureID::keepAwake, FeatureID::quickToggles, FeatureID::timer, FeatureID::commandBar,
                FeatureID::monitor, FeatureID::clipboard, FeatureID::colorPicker});
    machine().seedDemo();
    Symbols::clearMissingNames();
    IslandNowPlaying playing;
    playing.start();
    ASSERT_TRUE(test::waitUntil([&] { return playing.track().has_value(); }));
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        PanelView view(
            *services, [] {}, std::nullopt, true, {}, &playing);
        view.show();
        ASSERT_TRUE(test::waitUntil([&] { return view.height() == int(view.wantedHeight()); }));
        EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("nowPlayingCard"))->isVisible());
        EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("homeTiles"))->isVisible());
        EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("timerModule"))->isVisible());
        const QString file =
            test::outputDirectory() + (dark ? "/panel-home-dark.png" : "/panel-home-light.png");
        const QImage image = view.grab().toImage();
        EXPECT_TRUE(image.save(file));
        // Every tile title fits, and every symbol has its glyph.
        EXPECT_EQ(test::clippedTexts(&view).join(QStringLiteral(", ")).toStdString(), "")
            << file.toStdString();
        EXPECT_EQ(Symbols::missingNames(), QStringList()) << file.toStdString();
    }
    Theme::setDarkOverride(std::nullopt);
}

TEST_F(PanelViewTest, ReportsTheWantedHeightWhenShownAndOnChange) {
    onlyEnable({FeatureID::timer, FeatureID::monitor});
    std::vector<double> heights;
    auto view = makeView(&heights);
    view->show();
    ASSERT_TRUE(test::waitUntil([&] { return !heights.empty(); }));
    EXPECT_EQ(heights.back(), 328);  // the home tab with only the timer is short

    // Pages of known heights: 300 wants 358, 700 is capped at 558.
    view->makePage = [](PanelTab tab) {
        auto* page = new QWidget;
        page->setFixedHeight(tab == PanelTab::monitor ? 300 : 700);
        return page;
    };
    view->select(PanelTab::monitor);
    ASSERT_TRUE(test::waitUntil([&] { return heights.back() == 358; }));
    EXPECT_EQ(view->contentHeight(), 300);
    view->select(PanelTab::home);
    ASSERT_TRUE(test::waitUntil([&] { return heights.back() == 558; }));
    // A page taller than the area scrolls, with content hidden below.
    ASSERT_TRUE(test::waitUntil([&] { return view->overflow().below; }));
    EXPECT_FALSE(view->overflow().above);
}

// The first height the panel asks for is the one its page keeps: measured before the page had
// the column's width, its texts wrapped tall, so the panel opened at its greatest height and
// shrank a moment later.
TEST_F(PanelViewTest, TheFirstHeightAskedForIsThePagesOwn) {
    for (FeatureID id : FeatureCatalog::allFeatures()) features->set(id, true);
    std::vector<double> heights;
    auto view = makeView(&heights);
    view->show();
    ASSERT_TRUE(
        test::waitUntil([&] { return !heights.empty() && view->page() && view->page()->isVisible(); }));
    // Laid out at its width: what the page asks for once nothing is pending any more.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_LT(heights.back(), 558) << "the home page now fills the panel: pick a shorter one";
    EXPECT_EQ(heights.front(), heights.back())
        << "asked for " << heights.front() << ", then " << heights.back();
}

TEST_F(PanelViewTest, SearchButtonFollowsTheCommandBarAndClosesThePanel) {
    onlyEnable({});
    int closes = 0;
    auto view = makeView(nullptr, &closes);
    EXPECT_TRUE(view->searchButton()->isHidden());
    features->set(FeatureID::commandBar, true);
    EXPECT_FALSE(view->searchButton()->isHidden());
    view->show();
    QTest::mouseClick(view->searchButton(), Qt::LeftButton, {}, view->searchButton()->rect().center());
    EXPECT_EQ(closes, 1);
}

TEST_F(PanelViewTest, SettingsButtonAndItsMenuCloseThenOpenTheirPage) {
    onlyEnable({});
    int closes = 0;
    std::vector<std::pair<int, SettingsSelection>> opened;  // closes so far, page asked for
    SettingsEnvironment env;
    env.openSettings = [&](const SettingsSelection& selection) { opened.emplace_back(closes, selection); };
    SettingsEnvironment::Scope scope(env);
    auto view = makeView(nullptr, &closes);
    view->show();

    auto* gear = view->findChild<PanelRailIconButton*>(QStringLiteral("railSettings"));
    ASSERT_NE(gear, nullptr);
    QTest::mouseClick(gear, Qt::LeftButton, {}, gear->rect().center());
    QStringList titles;
    for (QAction* a : view->settingsMenu()->actions()) {
        titles << a->text();
        a->trigger();
    }
    EXPECT_EQ(titles, (QStringList{"Settings…", "Features…", "Permissions…"}));
    using P = SettingsPage;
    const std::vector<std::pair<int, SettingsSelection>> expected{
        {1, SettingsSelection::page(P::general)},
        {2, SettingsSelection::page(P::general)},
        {3, SettingsSelection::page(P::features)},
        {4, SettingsSelection::page(P::permissions)}};
    EXPECT_EQ(opened, expected);  // each after its own close
}

TEST_F(PanelViewTest, HomeShowsThePlaceholderOnlyWithNothingEnabled) {
    onlyEnable({});
    HomeTab home(*services, {}, nowPlaying.get());
    EXPECT_EQ(home.blockNames(), QStringList{"homePlaceholder"});
    features->set(FeatureID::aiAgents, true);
    EXPECT_TRUE(home.blockNames().isEmpty());
    features->set(FeatureID::timer, true);
    features->set(FeatureID::keepAwake, true);
    EXPECT_EQ(home.blockNames(), (QStringList{"homeTiles", "timerModule"}));
}

TEST_F(PanelViewTest, LockAndScreenOffClosePanelFirstTogglesLeaveItOpen) {
    onlyEnable({FeatureID::quickToggles});
    int closes = 0;
    auto view = makeView(nullptr, &closes);
    view->show();
    auto* sim = machine().housekeeping.get();
    auto click = [&](const char* name) {
        auto* tile = view->findChild<PanelTileButton*>(QString::fromLatin1(name));
        ASSERT_NE(tile, nullptr) << name;
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    };
    click("tileLock");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(sim->locks, 1);
    click("tileScreenOff");
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(sim->displaySleeps, 1);

    const bool dark = services->toggles.isDarkMode();
    click("tileDarkMode");
    EXPECT_EQ(services->toggles.isDarkMode(), !dark);
    auto* tile = view->findChild<PanelTileButton*>(QStringLiteral("tileDarkMode"));
    EXPECT_EQ(tile->label().isOn, !dark);
    EXPECT_EQ(closes, 2);

    // Hidden desktop icons make "Clean desktop" on.
    auto* desktop = view->findChild<PanelTileButton*>(QStringLiteral("tileCleanDesktop"));
    EXPECT_EQ(desktop->label().detail, QStringLiteral("Off"));
    click("tileCleanDesktop");
    EXPECT_TRUE(desktop->label().isOn);
    EXPECT_EQ(desktop->label().detail, QStringLiteral("Icons hidden"));
}

TEST_F(PanelViewTest, ASwitchTheDesktopLacksShowsItsUnavailableState) {
    onlyEnable({FeatureID::quickToggles});
    auto view = makeView(nullptr, nullptr);
    view->show();
    auto* desktop = machine().desktopSettings.get();
    auto* tile = view->findChild<PanelTileButton*>(QStringLiteral("tileCleanDesktop"));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->label().isAvailable);

    // The desktop turns out to draw no icons (its settings announce the change).
    desktop->values.erase(Platform::DesktopSettings::Setting::desktopIcons);
    Q_EMIT desktop->changed(Platform::DesktopSettings::Setting::desktopIcons);
    EXPECT_FALSE(tile->label().isAvailable);
    EXPECT_EQ(tile->label().detail, QStringLiteral("Not available"));
    EXPECT_FALSE(tile->toolTip().isEmpty());
    EXPECT_EQ(tile->accessibleDescription(), QStringLiteral("Not available"));
    HUD::shared().isEnabled = [] { return true; };
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Clean desktop not available"));
    EXPECT_FALSE(tile->label().isOn);
}

TEST_F(PanelViewTest, KeepAwakeMenuListsPresetsAndTurnOffOnlyWhileActive) {
    onlyEnable({FeatureID::keepAwake});
    services->keepAwake.clickMinutes = [] { return 0; };
    KeepAwakeTile tile(*services);
    auto titles = [&] {
        std::unique_ptr<QMenu> menu(tile.makeMenu(nullptr));
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (!a->text().isEmpty()) out << a->text();
        }
        return out;
    };
    const QStringList presets{"Keep awake for", "15 minutes", "30 minutes",      "1 hour",
                              "2 hours",        "5 hours",    "Until turned off"};
    EXPECT_EQ(titles(), presets);
    EXPECT_EQ(tile.label().detail, QStringLiteral("Off"));
    EXPECT_EQ(tile.label().symbol, QStringLiteral("cup.and.saucer"));

    QTest::mouseClick(&tile, Qt::LeftButton, {}, tile.rect().center());
    ASSERT_TRUE(services->keepAwake.isActive());
    EXPECT_EQ(tile.label().detail, QStringLiteral("On"));
    EXPECT_TRUE(tile.label().isOn);
    EXPECT_EQ(titles(), presets + QStringList{"Turn off"});

    services->keepAwake.start(KeepAwake::Duration::forMinutes(30));
    EXPECT_TRUE(tile.label().detail.endsWith(QStringLiteral(" left"))) << tile.label().detail.toStdString();
    services->keepAwake.stop();
    EXPECT_EQ(tile.label().detail, QStringLiteral("Off"));
}

TEST_F(PanelViewTest, TimerFacesFollowTheCountdown) {
    CountdownTimer& timer = services->timer;
    TimerModule module(timer);
    module.show();
    EXPECT_TRUE(module.idleFace()->isVisible());
    auto* chip = module.findChild<QWidget*>(QStringLiteral("timerChip5"));
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.total(), 300);
    EXPECT_EQ(timer.label(), QString());
    EXPECT_TRUE(module.runningFace()->isVisible());
    EXPECT_EQ(module.captionLabel()->text(), QStringLiteral("Timer"));

    auto* pause = module.pauseButton();
    QTest::mouseClick(pause, Qt::LeftButton, {}, pause->rect().center());
    EXPECT_TRUE(timer.isPaused());
    EXPECT_EQ(module.captionLabel()->text(), QStringLiteral("Paused"));
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Resume"));

    auto* add = module.findChild<QWidget*>(QStringLiteral("timerAdd"));
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    EXPECT_EQ(timer.total(), 360);
    EXPECT_TRUE(module.runningFace()->isVisible());

    auto* cancel = module.findChild<QWidget*>(QStringLiteral("timerCancel"));
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    EXPECT_FALSE(timer.isRunning() || timer.isPaused());
    EXPECT_TRUE(module.idleFace()->isVisible());

    timer.start(10, QStringLiteral("Tea"));
    EXPECT_EQ(module.captionLabel()->text(), QStringLiteral("Tea"));
    timer.cancel();
}

TEST_F(PanelViewTest, HousekeepingTilesEjectAndEmptyTheTrash) {
    auto* sim = machine().housekeeping.get();
    sim->volumes = {{"/media/a", "/dev/sdb1"}, {"/media/b", "/dev/sdc1"}, {"/media/c", "/dev/sdd1"}};
    sim->trashItems = 4;
    sim->trashBytes = 5800000;
    services->toggles.refresh();
    int asked = 0;
    bool answer = false;
    services->toggles.confirm = [&](const QString&, const QString& informative, const QString& action) {
        ++asked;
        EXPECT_EQ(action, QStringLiteral("Empty Trash"));
        EXPECT_EQ(informative,
                  QStringLiteral("4 items (5.8 MB) will be deleted permanently. This can't be undone."));
        // Trashed while the question is open: not among what the answer deletes.
        if (answer) sim->trashItems += 2;
        return answer;
    };
    PanelHousekeepingModule module(services->toggles);
    module.show();
    EXPECT_EQ(module.ejectTile()->label().title, QStringLiteral("Eject 3 disks"));
    EXPECT_EQ(module.ejectTile()->label().detail, QStringLiteral("External disks"));

    // Cancelling leaves the Trash alone.
    QTest::mouseClick(module.trashTile(), Qt::LeftButton, {}, module.trashTile()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !services->toggles.isEmptyingTrash(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sim->trashItems, 4);
    answer = true;
    QTest::mouseClick(module.trashTile(), Qt::LeftButton, {}, module.trashTile()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !services->toggles.isEmptyingTrash(); }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(sim->trashItems, 2) << "what was trashed while asking was deleted too";

    // One busy volume stays; the rest go.
    sim->busy = {QStringLiteral("/media/b")};
    QTest::mouseClick(module.ejectTile(), Qt::LeftButton, {}, module.ejectTile()->rect().center());
    EXPECT_EQ(sim->volumes.size(), 1u);
    EXPECT_EQ(module.ejectTile()->label().title, QStringLiteral("Eject"));
    EXPECT_TRUE(module.ejectTile()->isEnabled());
    sim->busy.clear();
    QTest::mouseClick(module.ejectTile(), Qt::LeftButton, {}, module.ejectTile()->rect().center());
    EXPECT_EQ(module.ejectTile()->label().detail, QStringLiteral("No disks"));
    EXPECT_FALSE(module.ejectTile()->isEnabled());
}

TEST_F(PanelViewTest, PermissionRowsWatchWhileOnScreen) {
    QWidget host;
    auto* a = new PermissionRow(PermissionKind::accessibility, *permissions, &host);
    auto* b = new PermissionRow(PermissionKind::fullDiskAccess, *permissions, &host);
    EXPECT_FALSE(a->isWatching());
    host.show();
    EXPECT_TRUE(a->isWatching());
    EXPECT_TRUE(b->isWatching());
    EXPECT_EQ(permissions->watchers(), 2);
    EXPECT_TRUE(permissions->isPolling());
    a->hide();
    EXPECT_EQ(permissions->watchers(), 1);
    EXPECT_TRUE(permissions->isPolling());
    b->hide();
    EXPECT_FALSE(permissions->isPolling());
}

TEST_F(PanelViewTest, APermissionTheSessionWithholdsIsExplainedNotOffered) {
    machine().accessibility().setTrusted(false);
    const auto rowFor = [&](QWidget& host) {
        permissions->refresh();
        return new PermissionRow(PermissionKind::accessibility, *permissions, &host);
    };
    QWidget asks, explains;
    EXPECT_TRUE(rowFor(asks)->findChild<QWidget*>(QStringLiteral("permissionAllow")));

    machine().privacy().setKeepsGrants(false);  // as on Linux
    PermissionRow* row = rowFor(explains);
    EXPECT_FALSE(row->findChild<QWidget*>(QStringLiteral("permissionAllow")));
    EXPECT_EQ(row->findChild<TextLabel*>(QStringLiteral("permissionExplanation"))->text(),
              permissions->unavailableReason(PermissionKind::accessibility));
}

TEST_F(PanelViewTest, NowPlayingCardHidesWithoutATrack) {
    onlyEnable({FeatureID::timer});
    // The default simulated machine plays nothing.
    HomeTab home(*services, {}, nowPlaying.get());
    home.show();
    EXPECT_EQ(home.blockNames(), QStringList{"timerModule"});
}

TEST_F(PanelViewTest, ArrangeOffersTwelveLayoutsOrAsksForAccessibility) {
    using L = WindowManager::Layout;
    EXPECT_EQ(PanelArrangeModule::layouts().size(), 12u);
    EXPECT_EQ(PanelArrangeModule::layouts()[4], L::maximize);

    machine().accessibility().setTrusted(false);
    permissions->refresh();
    PanelArrangeModule denied(*services);
    EXPECT_TRUE(denied.body()->inherits("quillmar::PermissionRow"));
    EXPECT_EQ(denied.findChildren<PressableButton*>(QStringLiteral("layout_leftHalf")).size(), 0);

    machine().accessibility().setTrusted(true);
    permissions->refresh();
    PanelArrangeModule module(*services);
    EXPECT_EQ(module.body()->objectName(), QStringLiteral("arrangeGrid"));
    // A quick move onto the neighbour keeps the neighbour highlighted, whatever order the events come in.
    module.setHovered(L::leftHalf);
    module.setHovered(L::rightHalf);
    module.leave(L::leftHalf);
    EXPECT_EQ(module.hovered(), L::rightHalf);
    module.leave(L::rightHalf);
    EXPECT_EQ(module.hovered(), std::nullopt);
}

TEST_F(PanelViewTest, ArrangeTooltipNamesTheBoundShortcut) {
    using L = WindowManager::Layout;
    const auto action = *shortcutActionFromRaw(QStringLiteral("leftHalf"));
    shortcuts->set(std::nullopt, action);
    EXPECT_EQ(PanelArrangeModule::helpText(L::leftHalf, *shortcuts), title(action));
    ASSERT_TRUE(defaultShortcut(action).has_value());
    const Shortcut bound = *defaultShortcut(action);
    shortcuts->set(bound, action);
    EXPECT_EQ(PanelArrangeModule::helpText(L::leftHalf, *shortcuts), title(action) + "  " + bound.display());
}

TEST(LayoutGlyphTest, BlocksKeepTheMarginAndAMinimumSize) {
    using L = WindowManager::Layout;
    const QRectF third = LayoutGlyph::blockRect(L::centerThird, QSizeF(30, 20));
    EXPECT_NEAR(third.x(), 10.83, 0.01);
    EXPECT_NEAR(third.width(), 8.33, 0.01);
    EXPECT_EQ(third.y(), 2.5);
    EXPECT_EQ(third.height(), 15);
    EXPECT_EQ(LayoutGlyph::blockRect(L::topLeft, QSizeF(6, 6)), QRectF(2.5, 2.5, 2, 2));
}

namespace {

TEST(PanelScrollAreaTest, ScrollingEndsAtTheLastCard) {
    PanelScrollArea area;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        auto* text = new TextLabel(
            QStringLiteral("A long explanation that wraps onto several lines at the panel's width, number %1")
                .arg(i),
            Theme::rowSubtitle(), TextStyle::secondary);
        text->setMaxLines(0);
        column->addWidget(text);
    }
    auto* last = new QWidget;
    last->setFixedHeight(40);
    column->addWidget(last);
    area.setPage(page);
    area.resize(340, 120);
    area.show();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0; }));
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // Scrolled to the end, the last card's bottom and the margin below it end the view.
    const int bottom = last->mapTo(area.viewport(), QPoint(0, last->height())).y();
    EXPECT_NEAR(bottom + 10, area.viewport()->height(), 1);
}

// Scrolled into the middle, the page fades into what lies under the area at both edges:
// the outermost rows show the backdrop, the middle the page, the fade's rows lie between.
TEST(PanelScrollAreaTest, EdgesFadeIntoTheBackdrop) {
    QWidget under;
    under.setAutoFillBackground(true);
    QPalette red = under.palette();
    red.setColor(QPalette::Window, QColor(220, 0, 0));
    under.setPalette(red);
    auto* column = new QVBoxLayout(&under);
    column->setContentsMargins(0, 0, 0, 0);
    auto* area = new PanelScrollArea;
    column->addWidget(area);
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette blue = page->palette();
    blue.setColor(QPalette::Window, QColor(0, 0, 220));
    page->setPalette(blue);
    page->setFixedHeight(900);
    area->setPage(page);
    under.resize(340, 200);
    under.show();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum() / 2);
    const int bottom = area->viewport()->height() - 1;
    QImage shot;
    auto at = [&](int y) { return QColor(shot.pixel(shot.width() / 2, y)); };
    // The fades ease in: the outermost rows are the backdrop once they are in.
    const bool faded = test::waitUntil([&] {
        shot = area->grab(area->viewport()->geometry()).toImage().scaled(area->viewport()->size());
        return at(0).red() > 200 && at(0).blue() < 20 && at(bottom).red() > 200 && at(bottom).blue() < 20;
    });
    EXPECT_TRUE(faded) << "top " << at(0).name().toStdString() << ", bottom "
                       << at(bottom).name().toStdString();
    EXPECT_EQ(at(bottom / 2), QColor(0, 0, 220));
    for (int y : {PanelFadeMask::kTop / 2, bottom - PanelFadeMask::kBottom / 2}) {
        const QColor mixed = at(y);
        EXPECT_GT(mixed.red(), 40) << "row " << y;
        EXPECT_GT(mixed.blue(), 40) << "row " << y;
    }
}

}  // namespace
