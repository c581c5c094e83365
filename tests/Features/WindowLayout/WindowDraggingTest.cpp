#include "Base/SerialQueue.h"
#include "Core/EventTap.h"
#include "Core/FeatureStore.h"
#include "Features/WindowLayout/GreenButton.h"
#include "Features/WindowLayout/SnapOverlay.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowDragging.h"
#include "Features/WindowLayout/WindowMover.h"
#include "Features/WindowLayout/WindowsModule.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Events/SimEvents.h"
#include "WindowLayoutFixture.h"

#include <QElapsedTimer>

namespace quillmar::test {
namespace {

using Platform::Event;
using Platform::EventRef;
namespace ET = Platform::EventType;
namespace EF = Platform::EventFlags;
using L = WindowManager::Layout;

constexpr uint64_t kChord = EF::control | EF::option;

class WindowDraggingTest : public WindowLayoutTest {
protected:
    void SetUp() override {
        WindowLayoutTest::SetUp();
        dragging().setWindowManager(&manager);
        dragging().configure(true, true);
        window = world().addWindow(pid(), QRectF(200, 100, 800, 600));
    }
    void TearDown() override {
        dragging().configure(false, false);
        dragging().setWindowManager(nullptr);
        dragging().mover().drain();
        GreenButton::shared().setEnabled(false);
        GreenButton::shared().setWindowManager(nullptr);
        WindowLayoutTest::TearDown();
    }
    static WindowDragging& dragging() { return WindowDragging::shared(); }

    /// A mouse event at `p` in the event space (top-left origin).
    static EventRef mouse(uint32_t type, QPointF p, uint64_t flags = 0) {
        auto e = std::make_shared<Event>();
        e->type = type;
        e->location = QPointF(p.x(), 900 - p.y());
        e->flags = flags;
        return e;
    }
    EventRef send(uint32_t type, QPointF p, uint64_t flags = 0) {
        return dragging().handle(type, mouse(type, p, flags));
    }
    /// A chord press whose window lookup has finished.
    void chordPress(QPointF p, uint64_t flags = kChord, bool right = false) {
        EXPECT_EQ(send(right ? ET::rightMouseDown : ET::leftMouseDown, p, flags), nullptr);
        ASSERT_TRUE(waitUntil([] { return !dragging().gestureResolving(); }));
    }
    std::vector<EventRef> posted() { return machine().events().posted(); }

    std::shared_ptr<Platform::SimWindow> window;
};

TEST_F(WindowDraggingTest, ATitleDragReleasedAtTheLeftEdgeSnapsAfterTheRelease) {
    preferences->windowGap.set(8);
    EXPECT_NE(send(ET::leftMouseDown, {400, 110}), nullptr);
    EXPECT_TRUE(dragging().hasTitleDrag());
    // The window manager moves the window with the pointer.
    window->setFrame(QRectF(200 - 397, 100 + 340, 800, 600));
    EXPECT_NE(send(ET::leftMouseDragged, {3, 450}), nullptr);
    EXPECT_EQ(dragging().currentZone(), L::leftHalf);
    ASSERT_TRUE(SnapOverlay::shared().shownFrame());
    EXPECT_EQ(*SnapOverlay::shared().shownFrame(), QRectF(8, 8, 708, 859));
    EXPECT_NE(send(ET::leftMouseUp, {3, 450}), nullptr);
    EXPECT_FALSE(SnapOverlay::shared().shownFrame());
    ASSERT_TRUE(waitUntil([&] { return frameOf(*window) == QRectF(8, 8, 708, 859); }));
    ASSERT_TRUE(waitUntil([&] { return dragging().snapped().count(window->id) == 1; }));
    EXPECT_EQ(dragging().snapped().at(window->id).original, QSizeF(800, 600));
}

// The window server is asked at most once per 1/30 s: a pointer that comes to rest at the
// edge sooner than that after the last sample (a quick drag, or a busy main thread handling
// queued events at once) still shows the zone where it rests.
TEST_F(WindowDraggingTest, APointerThatStopsAtAnEdgeJustAfterASampleShowsTheZone) {
    EXPECT_NE(send(ET::leftMouseDown, {400, 110}), nullptr);
    window->setFrame(QRectF(200 - 100, 100 + 40, 800, 600));
    EXPECT_NE(send(ET::leftMouseDragged, {300, 150}), nullptr);
    EXPECT_EQ(dragging().currentZone(), std::nullopt);
    window->setFrame(QRectF(200 - 397, 100 + 340, 800, 600));
    EXPECT_NE(send(ET::leftMouseDragged, {3, 450}), nullptr);
    EXPECT_TRUE(waitUntil([] { return dragging().currentZone() == L::leftHalf; }, 2000));
    ASSERT_TRUE(SnapOverlay::shared().shownFrame());
    EXPECT_NE(send(ET::leftMouseUp, {3, 450}), nullptr);
    EXPECT_FALSE(SnapOverlay::shared().shownFrame());
    EXPECT_TRUE(waitUntil([&] { return dragging().snapped().count(window->id) == 1; }));
}

// A busy window manager moves the window only after the pointer has come to rest at the edge:
// the zone still shows, without another move of the pointer.
TEST_F(WindowDraggingTest, AWindowManagerThatFollowsLateStillShowsTheZone) {
    window->titleBar = 24;
    EXPECT_NE(send(ET::leftMouseDown, {400, 88}), nullptr);
    EXPECT_NE(send(ET::leftMouseDragged, {200, 300}), nullptr);
    EXPECT_NE(send(ET::leftMouseDragged, {3, 450}), nullptr);
    EXPECT_TRUE(dragging().hasTitleDrag());
    EXPECT_EQ(dragging().currentZone(), std::nullopt);
    window->setFrame(QRectF(200 - 397, 100 + 362, 800, 600));
    EXPECT_TRUE(waitUntil([] { return dragging().currentZone() == L::leftHalf; }, 2000));
    EXPECT_TRUE(SnapOverlay::shared().shownFrame());
    EXPECT_NE(send(ET::leftMouseUp, {3, 450}), nullptr);
    EXPECT_FALSE(SnapOverlay::shared().shownFrame());
}

TEST_F(WindowDraggingTest, ContentDragsAndEdgeResizesNeverSnap) {
    send(ET::leftMouseDown, {400, 300});
    send(ET::leftMouseDragged, {3, 300});  // the pointer moves, the window stays
    EXPECT_FALSE(dragging().hasTitleDrag());
    EXPECT_FALSE(SnapOverlay::shared().shownFrame());
    send(ET::leftMouseUp, {3, 300});

    send(ET::leftMouseDown, {999, 300});
    window->setFrame(QRectF(200, 100, 803, 600));
    send(ET::leftMouseDragged, {3, 300});
    EXPECT_FALSE(dragging().hasTitleDrag());
    send(ET::leftMouseUp, {3, 300});
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frame(), QRectF(200, 100, 803, 600));

    // A press on the desktop starts nothing.
    send(ET::leftMouseDown, {1300, 850});
    EXPECT_FALSE(dragging().hasTitleDrag());
}

TEST_F(WindowDraggingTest, DraggingASnappedWindowAwayGivesItsSizeBack) {
    send(ET::leftMouseDown, {400, 110});
    window->setFrame(QRectF(-197, 440, 800, 600));
    send(ET::leftMouseDragged, {3, 450});
    send(ET::leftMouseUp, {3, 450});
    // Known as snapped at once: this drag starts before its bounds are read, and still restores.
    ASSERT_TRUE(waitUntil([&] { return dragging().snapped().count(window->id) == 1; }));
    ASSERT_FALSE(dragging().snapped().at(window->id).frame.has_value());
    const QRectF snapped = window->frame();  // (0, 25, 720, 875)

    // Press at a quarter of the snapped width and drag away by the title bar.
    send(ET::leftMouseDown, {180, 30});
    window->setFrame(snapped.translated(50, 50));
    send(ET::leftMouseDragged, {230, 80});
    EXPECT_EQ(dragging().snapped().count(window->id), 0u);
    ASSERT_TRUE(waitUntil([&] { return window->frame().size() == QSizeF(800, 600); }));
    EXPECT_EQ(window->frame().topLeft(), QPointF(30, 75));  // the pointer stays at 25 %
    send(ET::leftMouseUp, {230, 80});
}

TEST_F(WindowDraggingTest, ASnappedWindowResizedSinceKeepsItsSize) {
    send(ET::leftMouseDown, {400, 110});
    window->setFrame(QRectF(-197, 440, 800, 600));
    send(ET::leftMouseDragged, {3, 450});
    send(ET::leftMouseUp, {3, 450});
    // Once the snapped bounds are read, a later resize counts.
    ASSERT_TRUE(waitUntil([&] {
        const auto& all = dragging().snapped();
        return all.count(window->id) == 1 && all.at(window->id).frame.has_value();
    }));
    window->setFrame(QRectF(0, 25, 730, 875));  // the user resized it by 10 points
    send(ET::leftMouseDown, {180, 30});
    window->setFrame(QRectF(50, 75, 730, 875));
    send(ET::leftMouseDragged, {230, 80});
    windowActionsQueue().drain();
    EXPECT_EQ(window->frame().size(), QSizeF(730, 875));
    EXPECT_EQ(dragging().snapped().count(window->id), 0u);
}

TEST_F(WindowDraggingTest, AChordDragMovesTheWindowAndTheApplicationSeesNothing) {
    chordPress({400, 300});
    EXPECT_EQ(send(ET::leftMouseDragged, {450, 340}), nullptr);
    EXPECT_TRUE(dragging().gestureStarted());
    dragging().mover().drain();
    EXPECT_EQ(window->frame(), QRectF(250, 140, 800, 600));
    EXPECT_EQ(send(ET::leftMouseUp, {450, 340}), nullptr);
    dragging().mover().drain();
    EXPECT_TRUE(posted().empty());
}

TEST_F(WindowDraggingTest, AChordMoveReleasedInAZoneSnapsAfterTheLastWrite) {
    chordPress({400, 300});
    send(ET::leftMouseDragged, {3, 450});
    EXPECT_EQ(dragging().currentZone(), L::leftHalf);
    send(ET::leftMouseUp, {3, 450});
    ASSERT_TRUE(waitUntil([&] { return frameOf(*window) == QRectF(0, 0, 720, 875); }));
    ASSERT_TRUE(waitUntil([&] { return dragging().snapped().count(window->id) == 1; }));
}

TEST_F(WindowDraggingTest, AChordClickIsGivenBackWithTheMarker) {
    chordPress({400, 300});
    EXPECT_EQ(send(ET::leftMouseDragged, {403, 302}), nullptr);  // under 6 points
    EXPECT_EQ(send(ET::leftMouseUp, {403, 302}, kChord), nullptr);
    const auto events = posted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->type, ET::leftMouseDown);
    EXPECT_EQ(events[1]->type, ET::leftMouseUp);
    for (const auto& e : events) {
        EXPECT_EQ(e->sourceUserData, int64_t(kSyntheticEventMarker));
        EXPECT_EQ(e->flags & kChord, kChord);
    }
    EXPECT_EQ(window->frame(), QRectF(200, 100, 800, 600));
}

TEST_F(WindowDraggingTest, WhichChordsBeginAGesture) {
    struct Case {
        uint64_t flags;
        bool right;
        bool begins;
        const char* what;
    };
    const Case cases[] = {
        {kChord | EF::capsLock, false, true, "caps lock is ignored"},
        {kChord | EF::command, false, false, "an extra command key"},
        {kChord | EF::shift, true, false, "chord with shift on the right button"},
        {kChord | EF::shift, false, true, "chord with shift on the left button resizes"},
        {EF::control, false, false, "control alone"},
    };
    for (const auto& c : cases) {
        const auto answer = send(c.right ? ET::rightMouseDown : ET::leftMouseDown, {400, 300}, c.flags);
        EXPECT_EQ(answer == nullptr, c.begins) << c.what;
        ASSERT_TRUE(waitUntil([] { return !dragging().gestureResolving(); }));
        if (dragging().hasGesture()) send(c.right ? ET::rightMouseUp : ET::leftMouseUp, {400, 300}, c.flags);
    }
    // Move off: a left chord drag passes, a right one still resizes.
    WindowsPreferences::shared().dragMove.set(false);
    EXPECT_NE(send(ET::leftMouseDown, {400, 300}, kChord), nullptr);
    send(ET::leftMouseUp, {400, 300});
    EXPECT_EQ(send(ET::rightMouseDown, {400, 300}, kChord), nullptr);
}

TEST_F(WindowDraggingTest, AResizeStopsAtItsMinimumWithTheOppositeEdgeFixed) {
    window->setFrame(QRectF(200, 100, 600, 600));
    chordPress({250, 400}, kChord | EF::shift);  // the left-middle ninth
    send(ET::leftMouseDragged, {750, 400}, kChord | EF::shift);
    dragging().mover().drain();
    EXPECT_EQ(window->frame(), QRectF(640, 100, 160, 600));
    send(ET::leftMouseUp, {750, 400});
}

TEST_F(WindowDraggingTest, AFullScreenWindowGivesThePressBack) {
    window->fullScreen = true;
    chordPress({400, 300});
    EXPECT_FALSE(dragging().hasGesture());
    const auto events = posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, ET::leftMouseDown);
    EXPECT_EQ(events[0]->sourceUserData, int64_t(kSyntheticEventMarker));
}

TEST_F(WindowDraggingTest, AnotherPressDuringAStartedDragLeavesTheWindow) {
    chordPress({400, 300});
    send(ET::leftMouseDragged, {3, 450});
    EXPECT_NE(send(ET::rightMouseDown, {3, 450}), nullptr);
    EXPECT_FALSE(dragging().hasGesture());
    EXPECT_FALSE(SnapOverlay::shared().shownFrame());
    dragging().mover().drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frame().topLeft(), QPointF(-197, 250));  // where the drag left it, not snapped
    EXPECT_TRUE(posted().empty());
}

TEST_F(WindowDraggingTest, ABurstOfDragEventsBecomesAFewWrites) {
    chordPress({400, 300});
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 200; ++i) {
        while (clock.nsecsElapsed() < qint64(i) * 500'000) {
        }
        send(ET::leftMouseDragged, {400.0 + i, 300});
    }
    // Writes keep 1/120 s apart: about 12 in the 100 ms burst, more only when a busy machine
    // stretched the burst itself; then the newest frame once more.
    const qint64 span = clock.nsecsElapsed();
    dragging().mover().drain();
    EXPECT_LE(window->positionWrites, int(span / qint64(WindowMover::kMoveSpacingNs)) + 2)
        << "in " << span / 1'000'000 << " ms";
    EXPECT_LT(window->positionWrites, 200);
    EXPECT_EQ(window->frame().topLeft(), QPointF(400, 100));
    send(ET::leftMouseUp, {600, 300});
}

TEST_F(WindowDraggingTest, SwitchingBothOffForgetsEverything) {
    send(ET::leftMouseDown, {400, 110});
    window->setFrame(QRectF(-197, 440, 800, 600));
    send(ET::leftMouseDragged, {3, 450});
    ASSERT_TRUE(SnapOverlay::shared().shownFrame());
    EXPECT_TRUE(dragging().isRegistered());
    dragging().configure(false, false);
    EXPECT_FALSE(dragging().isRegistered());
    EXPECT_FALSE(dragging().hasTitleDrag());
    EXPECT_FALSE(SnapOverlay::shared().shownFrame());
    EXPECT_FALSE(EventTap::shared().isRegistered(QStringLiteral("windows.drag")));
}

// ---- The green button

class GreenButtonTest : public WindowDraggingTest {
protected:
    void SetUp() override {
        WindowDraggingTest::SetUp();
        dragging().configure(false, false);
        button().setWindowManager(&manager);
        button().setEnabled(true);
        // The zoom button sits 60 points into the title bar.
        zoom = std::make_shared<Platform::SimUIElement>();
        zoom->attributes[QStringLiteral("AXSubrole")] = QStringLiteral("AXZoomButton");
        zoom->attributes[QStringLiteral("AXWindow")] = Platform::UIElementRef(window);
        world().application(pid())->hitTest = [this](QPointF p) -> Platform::UIElementRef {
            if (QRectF(window->frame().topLeft() + QPointF(55, 5), QSizeF(14, 14)).contains(p)) return zoom;
            return window;
        };
    }
    static GreenButton& button() { return GreenButton::shared(); }
    EventRef click(uint32_t type, QPointF p, uint64_t flags = 0) {
        return button().handle(type, mouse(type, p, flags));
    }
    void press(QPointF p) {
        EXPECT_EQ(click(ET::leftMouseDown, p), nullptr);
        ASSERT_TRUE(waitUntil([] { return !button().isResolving(); }));
    }

    std::shared_ptr<Platform::SimUIElement> zoom;
};

TEST_F(GreenButtonTest, AClickMaximisesAndASecondGivesTheFrameBack) {
    const QPointF at = QPointF(260, 110);
    press(at);
    EXPECT_EQ(click(ET::leftMouseUp, at), nullptr);
    ASSERT_TRUE(waitUntil([&] { return frameOf(*window) == QRectF(0, 0, 1440, 875); }));
    press(QPointF(60, 35));
    EXPECT_EQ(click(ET::leftMouseUp, QPointF(60, 35)), nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->frame() == QRectF(200, 100, 800, 600); }));
    EXPECT_TRUE(posted().empty());
}

// Where the window manager draws the title bars, no zoom button can be found under a
// press: the feature says why and holds back no clicks, even when stored on.
TEST_F(GreenButtonTest, WhereTitleBarButtonsCannotBeReadTheFeatureSaysWhyAndTakesNoClicks) {
    WindowsModule module;
    FeatureStore features(defaults());
    features.set(FeatureID::maximizeButton, true);
    EXPECT_TRUE(module.unavailableReason(FeatureID::maximizeButton).isEmpty());
    module.apply(features);
    EXPECT_TRUE(EventTap::shared().isRegistered(QStringLiteral("windows.greenButton")));

    machine().accessibility().setTitleBarButtonsUnavailableReason(QStringLiteral("No buttons here."));
    EXPECT_EQ(module.unavailableReason(FeatureID::maximizeButton), QStringLiteral("No buttons here."));
    module.apply(features);
    EXPECT_FALSE(button().isEnabled());
    EXPECT_FALSE(EventTap::shared().isRegistered(QStringLiteral("windows.greenButton")));
    module.shutdown();
}

TEST_F(GreenButtonTest, ClicksThatKeepTheButtonsOwnBehaviour) {
    // A modifier, a press outside the button area, an excluded application.
    EXPECT_NE(click(ET::leftMouseDown, {260, 110}, EF::option), nullptr);
    EXPECT_NE(click(ET::leftMouseDown, {180, 110}), nullptr);
    EXPECT_NE(click(ET::leftMouseDown, {260, 150}), nullptr);
    WindowsPreferences::shared().maximizeExcluded.set({QStringLiteral("com.example.editor")});
    EXPECT_NE(click(ET::leftMouseDown, {260, 110}), nullptr);
    WindowsPreferences::shared().maximizeExcluded.set({});
    // A dragged-off click is dropped: the application sees neither event.
    press({260, 110});
    EXPECT_EQ(click(ET::leftMouseUp, {280, 110}), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frame(), QRectF(200, 100, 800, 600));
    EXPECT_TRUE(posted().empty());
}

TEST_F(GreenButtonTest, APressThatIsNoZoomButtonReachesTheApplication) {
    // Inside the button area but on another control: the kept press is given back,
    // with its release when that came first.
    EXPECT_EQ(click(ET::leftMouseDown, {240, 110}), nullptr);
    EXPECT_EQ(click(ET::leftMouseUp, {240, 110}), nullptr);
    ASSERT_TRUE(waitUntil([&] { return posted().size() == 2; }));
    EXPECT_EQ(posted()[0]->type, ET::leftMouseDown);
    EXPECT_EQ(posted()[1]->sourceUserData, int64_t(kSyntheticEventMarker));

    // A disabled zoom button, or a window that cannot be resized, likewise.
    zoom->attributes[QStringLiteral("AXEnabled")] = false;
    press({260, 110});
    EXPECT_FALSE(button().hasPending());
    zoom->attributes.erase(QStringLiteral("AXEnabled"));
    window->sizeSettable = false;
    press({260, 110});
    EXPECT_FALSE(button().hasPending());
    EXPECT_EQ(posted().size(), 4u);
}

}  // namespace
}  // namespace quillmar::test
