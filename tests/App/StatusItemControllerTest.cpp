#include "App/PanelGeometry.h"
#include "App/StatusItemController.h"
#include "AppShellFixture.h"
#include "Platform/StatusBar/SimStatusBar.h"

#include <QTest>

#include <QAction>
#include <QMenu>
#include <QVariantAnimation>

using namespace quillmar;
using namespace quillmar::test;

namespace {

class StatusItemTest : public AppShellTest {
protected:
    void SetUp() override {
        AppShellTest::SetUp();
        controller = std::make_unique<StatusItemController>(*services);
        controller->clock = [this] { return now; };
    }
    void TearDown() override {
        controller.reset();
        AppShellTest::TearDown();
    }
    Platform::SimStatusItem& item() { return *machine().statusBar->item(); }
    bool fadedOut() {
        return waitUntil([&] { return !controller->isPanelShown(); }, 2000);
    }

    double now = 100;
    std::unique_ptr<StatusItemController> controller;
};

TEST_F(StatusItemTest, ClickTogglesAndAClickRightAfterAHideIsIgnored) {
    item().click();
    ASSERT_TRUE(controller->isPanelShown());
    EXPECT_TRUE(item().highlighted());
    EXPECT_EQ(controller->panel()->width(), 434);

    now += 1;
    item().click();  // hides
    EXPECT_FALSE(item().highlighted());
    ASSERT_TRUE(fadedOut());

    now += 0.3;  // exactly 0.3 after the hide: ignored
    item().click();
    EXPECT_FALSE(controller->isPanelShown());
    now += 0.01;
    item().click();
    EXPECT_TRUE(controller->isPanelShown());
}

// A panel asked to close again while it fades out (a tile that opened a window, then that window
// taking the focus) keeps the time it began to close: a click soon after the second ask opens it.
TEST_F(StatusItemTest, ASecondCloseDuringTheFadeOutKeepsTheFirstOnesTime) {
    item().click();
    ASSERT_TRUE(controller->isPanelShown());
    now += 1;
    controller->hide();
    now += 0.2;
    controller->hide();  // still fading out
    ASSERT_TRUE(fadedOut());
    now += 0.15;  // 0.35 after the panel began to close, 0.15 after the second ask
    item().click();
    EXPECT_TRUE(controller->isPanelShown());
}

TEST_F(StatusItemTest, AShowDuringTheFadeOutKeepsThePanel) {
    controller->show();
    now += 1;
    controller->hide();
    const int generation = controller->generation();
    controller->show();  // before the 0.14 s fade ends
    EXPECT_EQ(controller->generation(), generation + 1);
    ASSERT_TRUE(waitUntil([&] { return controller->panel()->windowOpacity() > 0.99; }, 2000));
    EXPECT_TRUE(controller->isPanelShown());
    EXPECT_TRUE(controller->panel()->isVisible());

    now += 1;
    controller->hide();
    EXPECT_TRUE(fadedOut());
}

TEST_F(StatusItemTest, AShowAfterTheFadeOutsLastFrameKeepsThePanel) {
    controller->show();
    now += 1;
    controller->hide();
    QVariantAnimation* fadeOut = controller->fadeAnimation();
    ASSERT_NE(fadeOut, nullptr);
    // The show lands between the fade's last frame and the panel being ordered
    // out: only the generation check keeps the stale fade from hiding it.
    bool shown = false;
    QObject::connect(fadeOut, &QVariantAnimation::finished, controller.get(), [&] {
        controller->show();
        shown = true;
    });
    ASSERT_TRUE(waitUntil([&] { return shown; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return controller->panel()->windowOpacity() > 0.99; }, 2000));
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_TRUE(controller->isPanelShown());

    now += 1;
    controller->hide();
    // Closed, the panel lets its window go.
    ASSERT_TRUE(waitUntil([&] { return !controller->panel(); }, 2000));
}

TEST_F(StatusItemTest, EscAndAClickIntoAnotherWindowHideThePanel) {
    controller->show();
    now += 1;
    QTest::keyClick(controller->panel(), Qt::Key_Escape);
    EXPECT_FALSE(item().highlighted());
    ASSERT_TRUE(fadedOut());

    now += 1;
    controller->show();
    // A menu the panel opened is part of it: choosing an item keeps the panel.
    // The panel owns the menu: closed, the panel takes it along when it lets its window go.
    auto* menu = new QMenu(controller->panel());
    menu->addAction(QStringLiteral("Show"));
    menu->popup(QPoint(10, 10));
    QTest::mousePress(menu, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isPanelShown());
    menu->close();

    QWidget other;
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_TRUE(fadedOut());
}

// Losing the keyboard to no window right after opening (the window that had it hands it out
// late on a busy machine) keeps the panel and takes the keyboard back; later it closes the panel.
TEST_F(StatusItemTest, LosingTheKeyboardToNoWindowRightAfterOpeningKeepsThePanel) {
    const auto loseKeyboard = [&] {
        QApplication::setActiveWindow(nullptr);
        QEvent change(QEvent::ActivationChange);
        QCoreApplication::sendEvent(controller->panel(), &change);
    };
    controller->show();
    now += 1;
    loseKeyboard();
    EXPECT_TRUE(controller->isPanelShown());
    EXPECT_TRUE(item().highlighted());
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == controller->panel(); }));

    now += 1;
    loseKeyboard();
    EXPECT_FALSE(item().highlighted());
    EXPECT_TRUE(fadedOut());
}

TEST_F(StatusItemTest, RightClickHidesThePanelAndOffersTheMenu) {
    controller->show();
    now += 1;
    QStringList chosen;
    machine().statusBar->menuHandler = [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Open Quillmar")) a->trigger();
    };
    item().click(true);
    // With the panel open, the menu waits until the panel has been ordered out.
    EXPECT_TRUE(controller->isMenuPending());
    EXPECT_EQ(item().menusShown(), 0);
    ASSERT_TRUE(waitUntil([&] { return item().menusShown() == 1; }, 2000));
    EXPECT_FALSE(controller->isMenuPending());
    EXPECT_EQ(item().lastMenu(), (QStringList{QStringLiteral("Open Quillmar"), QStringLiteral("-"),
                                              QStringLiteral("Settings…"), QStringLiteral("Quit Quillmar")}));
    // "Open Quillmar" shows the panel again.
    EXPECT_TRUE(controller->isPanelShown());

    // A show during the fade-out wins: the panel stays and no menu follows.
    now += 1;
    item().click(true);
    ASSERT_TRUE(controller->isMenuPending());
    controller->show();
    EXPECT_FALSE(controller->isMenuPending());
    ASSERT_TRUE(waitUntil([&] { return controller->panel()->windowOpacity() > 0.99; }, 2000));
    EXPECT_EQ(item().menusShown(), 1);
    EXPECT_TRUE(controller->isPanelShown());
    now += 1;
    controller->hide();
    ASSERT_TRUE(fadedOut());

    bool quit = false;
    controller->quit = [&] { quit = true; };
    machine().statusBar->menuHandler = [&](QMenu* menu) { menu->actions().last()->trigger(); };
    item().click(true);
    EXPECT_TRUE(quit);
}

TEST_F(StatusItemTest, HeightChangesRightAfterAShowApplyAtOnce) {
    controller->show();
    PanelWindow& panel = *controller->panel();
    const double top = PanelGeometry::maxY(panel.frame());
    controller->resizePanel(357.3);
    EXPECT_FALSE(controller->isGliding());
    EXPECT_EQ(panel.frame().height(), 358);
    EXPECT_EQ(PanelGeometry::maxY(panel.frame()), top);

    const int changes = panel.frameChanges();
    controller->resizePanel(357.3);  // same target: nothing
    EXPECT_EQ(panel.frameChanges(), changes);
}

TEST_F(StatusItemTest, LaterHeightChangesGlideWithTheTopFixed) {
    controller->show();
    PanelWindow& panel = *controller->panel();
    controller->resizePanel(400);
    const double top = PanelGeometry::maxY(panel.frame());
    now += 0.3;
    controller->resizePanel(500);
    ASSERT_TRUE(controller->isGliding());
    now += 0.21;
    controller->stepGlide();
    EXPECT_NEAR(panel.frame().height(), 400 + 100 * 0.917, 1.0);
    EXPECT_EQ(PanelGeometry::maxY(panel.frame()), top);
    now += 0.22;
    controller->stepGlide();
    EXPECT_EQ(panel.frame().height(), 500);
    EXPECT_FALSE(controller->isGliding());
}

TEST_F(StatusItemTest, ReduceMotionAndAHiddenPanelSkipTheGlide) {
    controller->show();
    now += 1;
    controller->reduceMotion = [] { return true; };
    controller->resizePanel(450);
    EXPECT_FALSE(controller->isGliding());
    EXPECT_EQ(controller->panel()->frame().height(), 450);

    controller->reduceMotion = [] { return false; };
    controller->hide();
    ASSERT_TRUE(fadedOut());
    // Closed, the panel lets its window go; a height asked for meanwhile has nothing to move.
    ASSERT_TRUE(waitUntil([&] { return !controller->panel(); }, 2000));
    now += 1;
    controller->resizePanel(380);
    EXPECT_FALSE(controller->isGliding());
    // The next opening builds the panel again at the size it had, without a glide.
    controller->show();
    ASSERT_NE(controller->panel(), nullptr);
    EXPECT_FALSE(controller->isGliding());
    EXPECT_EQ(controller->panel()->frame().height(), 450);
    controller->resizePanel(380);
    EXPECT_FALSE(controller->isGliding());
    EXPECT_EQ(controller->panel()->frame().height(), 380);
}

TEST_F(StatusItemTest, TitleShowsTheCountdownBeforeKeepAwake) {
    EXPECT_EQ(item().title(), QString());
    services->keepAwake.start(KeepAwake::Duration::forMinutes(15));
    controller->updateButton();
    EXPECT_TRUE(item().title().startsWith(QStringLiteral(" ")));
    EXPECT_EQ(item().iconDescription(), QStringLiteral("Quillmar, keeping your computer awake"));

    services->timer.start(5, QString());
    services->timer.pause();
    controller->updateButton();
    EXPECT_TRUE(item().title().startsWith(QStringLiteral(" ⏸ ")));

    services->timer.cancel();
    services->keepAwake.stop();
    services->keepAwake.start(KeepAwake::Duration::indefinitely());
    controller->updateButton();
    EXPECT_EQ(item().title(), QString());  // indefinite: icon only
}

TEST_F(StatusItemTest, TheIconIsRedrawnOnlyWhenWhatItShowsChanges) {
    // The monitor asks for a redraw on every reading; an unchanged icon is not handed over again.
    features->set(FeatureID::monitor, true);
    controller->updateButton();
    const int drawn = item().iconsSet();
    services->monitor.claim(QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return services->monitor.sampleCount() > 0; }, 2000));
    controller->updateButton();
    EXPECT_EQ(item().iconsSet(), drawn);
    services->monitor.release(QStringLiteral("test"));

    services->keepAwake.start(KeepAwake::Duration::indefinitely());
    controller->updateButton();
    EXPECT_EQ(item().iconsSet(), drawn + 1);
    EXPECT_EQ(item().iconDescription(), QStringLiteral("Quillmar, keeping your computer awake"));
    services->keepAwake.stop();
    controller->updateButton();
    EXPECT_EQ(item().iconsSet(), drawn + 2);
    EXPECT_EQ(item().iconDescription(), QStringLiteral("Quillmar"));
}

}  // namespace

namespace {

TEST_F(StatusItemTest, TheOpenPanelHoldsTheMonitorClaimOnlyWhileShown) {
    features->set(FeatureID::monitor, true);
    controller->show();
    EXPECT_TRUE(services->monitor.clients().contains(QStringLiteral("panel")));
    now += 1;
    controller->hide();
    EXPECT_FALSE(services->monitor.clients().contains(QStringLiteral("panel")));
    EXPECT_FALSE(services->runningApps.isWatching());

    features->set(FeatureID::monitor, false);
    now += 1;
    ASSERT_TRUE(fadedOut());
    controller->show();
    EXPECT_FALSE(services->monitor.clients().contains(QStringLiteral("panel")));
}

TEST_F(StatusItemTest, MonitorReadoutsLeadTheTitleOnlyWithTheFeature) {
    preferences->menuBarCPU.set(true);
    preferences->menuBarMemory.set(true);
    features->set(FeatureID::monitor, false);
    controller->updateButton();
    EXPECT_EQ(item().title(), QString());
    features->set(FeatureID::monitor, true);
    controller->updateButton();
    const QStringList parts = item().title().mid(1).split(QStringLiteral("  "));
    ASSERT_EQ(parts.size(), 2) << item().title().toStdString();
    EXPECT_TRUE(item().title().startsWith(QStringLiteral(" ")));
    EXPECT_TRUE(parts[0].endsWith(QStringLiteral("%")));
    EXPECT_TRUE(parts[1].endsWith(QStringLiteral("%")));
}

}  // namespace
