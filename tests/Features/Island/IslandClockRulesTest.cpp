#include "Core/FeatureStore.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Views/IslandWindowModel.h"
#include "Features/Island/Window/IslandController.h"
#include "Features/Island/Window/IslandWindowController.h"
#include "IslandTestSupport.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/Workspace/Workspace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using A = IslandActivityKind;
using P = IslandPresentation;

// The hub, the controller and its windows on a clock that moves only when told.
class IslandClockRulesTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        settings = std::make_unique<IslandSettings>(defaults());
    }
    void TearDown() override {
        controller.reset();
        settings.reset();
        features.reset();
        QuillmarTest::TearDown();
    }

    IslandWindowController& startIsland() {
        drags = std::make_shared<Platform::SimDragWatch>();
        workspace = Platform::services().workspace;
        IslandController::Context c;
        c.features = features.get();
        c.settings = settings.get();
        c.drags = drags;
        c.clock = &clock;
        c.workspace = workspace;
        controller = std::make_unique<IslandController>(c);
        controller->start();
        EXPECT_FALSE(controller->windows().empty());
        return *controller->windows().begin()->second;
    }
    P presentation() const { return controller->windows().begin()->second->model().presentation(); }
    /// Moves the pointer to `point` (bottom-left coordinates) as the pointer monitor reports it.
    void pointerTo(QPointF point) {
        drags->moveTo(Platform::flipped(QRectF(point, QSizeF(0, 0))).topLeft().toPoint());
    }

    test::ManualClock clock;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<IslandSettings> settings;
    std::shared_ptr<Platform::SimDragWatch> drags;
    std::shared_ptr<Platform::Workspace> workspace;
    std::unique_ptr<IslandController> controller;
};

TEST(IslandArrangement, PriorityOrderAndTheFinishedDownloadCoveringTheRunningOne) {
    struct Case {
        std::vector<A> kinds;
        std::optional<A> primary, secondary;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{A::nowPlaying, A::timer, A::nowPlaying}, A::timer, A::nowPlaying},
        {{A::tray, A::keepAwake, A::charging}, A::charging, A::keepAwake},
        {{A::download, A::downloaded}, A::downloaded, std::nullopt},
        {{A::download, A::downloaded, A::nowPlaying}, A::downloaded, A::nowPlaying},
        {{A::download, A::recording}, A::recording, A::download},
    };
    for (const Case& c : cases) {
        const IslandArrangement a = IslandArrangement::arrange(c.kinds);
        EXPECT_EQ(a.primary, c.primary) << c.kinds.size();
        EXPECT_EQ(a.secondary, c.secondary) << c.kinds.size();
    }
}

TEST(IslandClockTime, TheLocalesShortTimeWithoutSeconds) {
    const QTime t(23, 3, 31);
    EXPECT_EQ(islandClockTime(t, QLocale::c()), QStringLiteral("23:03"));
    EXPECT_EQ(islandClockTime(t, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("23:03"));
    const QString us = islandClockTime(t, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(us.startsWith(QStringLiteral("11:03"))) << us.toStdString();
    EXPECT_TRUE(us.contains(QStringLiteral("PM"))) << us.toStdString();
}

TEST_F(IslandClockRulesTest, FlashesLastTheirTimeAndARepeatStartsItAgain) {
    QTemporaryDir downloads;
    IslandHub::Context c;
    c.features = features.get();
    c.settings = settings.get();
    c.store = &defaults();
    c.clock = &clock;
    c.downloadsFolder = downloads.path();
    IslandHub hub(c);
    hub.flash(A::downloaded, 3);
    hub.flash(A::charging, 5);
    hub.flash(A::timer, 5);  // only the two flashing kinds flash
    EXPECT_EQ(hub.arrangement().primary, A::charging);
    EXPECT_EQ(hub.arrangement().secondary, A::downloaded);
    clock.advance(2999);
    EXPECT_EQ(hub.arrangement().secondary, A::downloaded);
    clock.advance(1);
    EXPECT_EQ(hub.arrangement().primary, A::charging);
    EXPECT_EQ(hub.arrangement().secondary, std::nullopt);
    hub.flash(A::charging, 5);  // at 3 s: now until 8 s, not 5
    clock.advance(4999);
    EXPECT_EQ(hub.arrangement().primary, A::charging);
    clock.advance(1);
    EXPECT_TRUE(hub.activeKinds().empty());
}

TEST_F(IslandClockRulesTest, HoverPeeksAfterItsDelayAndLeavingCollapsesAfterTheirs) {
    settings->setHoverDelay(0.4);
    IslandWindowController& island = startIsland();
    const QPointF notch = island.model().geometry().notch.center();
    pointerTo(notch - QPointF(0, 400));
    pointerTo(notch);
    EXPECT_EQ(presentation(), P::rest);
    clock.advance(399);
    EXPECT_EQ(presentation(), P::rest);
    clock.advance(1);
    EXPECT_EQ(presentation(), P::peek);
    // Leaving and coming back within the collapse delay keeps it.
    pointerTo(notch - QPointF(0, 400));
    clock.advance(100);
    pointerTo(notch);
    clock.advance(1000);
    EXPECT_EQ(presentation(), P::peek);
    pointerTo(notch - QPointF(0, 400));
    clock.advance(119);
    EXPECT_EQ(presentation(), P::peek);
    clock.advance(1);
    EXPECT_EQ(presentation(), P::rest);
}

TEST_F(IslandClockRulesTest, AnIslandOpenedByCommandClosesAloneOrWhenTheUserTurnsAway) {
    IslandWindowController& island = startIsland();
    pointerTo(island.model().geometry().notch.center() - QPointF(0, 400));
    controller->open(std::nullopt);
    EXPECT_EQ(presentation(), P::expanded);
    clock.advance(5999);
    EXPECT_EQ(presentation(), P::expanded);
    clock.advance(1);
    EXPECT_EQ(presentation(), P::rest);

    // Another application becoming active closes it at once.
    controller->open(std::nullopt);
    ASSERT_EQ(presentation(), P::expanded);
    Q_EMIT workspace->didActivateApplication(nullptr);
    EXPECT_EQ(presentation(), P::rest);

    // Another desktop, or waking up: closed and rebuilt once a burst of changes is over.
    for (auto signal : {&Platform::Workspace::activeSpaceDidChange, &Platform::Workspace::didWake}) {
        controller->open(std::nullopt);
        ASSERT_EQ(presentation(), P::expanded);
        (workspace.get()->*signal)();
        clock.advance(100);
        (workspace.get()->*signal)();
        clock.advance(149);
        EXPECT_EQ(presentation(), P::expanded);
        clock.advance(1);
        EXPECT_EQ(presentation(), P::rest);
        EXPECT_FALSE(controller->windows().empty());
    }
}

TEST_F(IslandClockRulesTest, AnIslandTheUserPointsAtStaysWhenAnotherAppComesForward) {
    IslandWindowController& island = startIsland();
    const QPointF notch = island.model().geometry().notch.center();
    pointerTo(notch - QPointF(0, 400));
    pointerTo(notch);
    controller->open(std::nullopt);
    ASSERT_EQ(presentation(), P::expanded);
    Q_EMIT workspace->didActivateApplication(nullptr);
    EXPECT_EQ(presentation(), P::expanded);
    // A stopped controller hears nothing more.
    controller->stop();
    Q_EMIT workspace->activeSpaceDidChange();
    clock.advance(1000);
    EXPECT_TRUE(controller->windows().empty());
}

}  // namespace
}  // namespace quillmar
