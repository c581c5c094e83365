#include "Core/FeatureStore.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Views/IslandArtworkView.h"
#include "Features/Island/Views/IslandBlurFade.h"
#include "Features/Island/Views/IslandRootView.h"
#include "Features/Island/Window/IslandController.h"
#include "Features/Island/Window/IslandWindowController.h"
#include "IslandTestSupport.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/Platform.h"

#include <QAbstractAnimation>
#include <QPainter>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using P = IslandPresentation;
using K = IslandInteraction::Event::Kind;

// One island on its real animations (the pointer stays away, so nothing but the test moves it).
class IslandMorphTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        Motion::setReduceMotion(false);
        features = std::make_unique<FeatureStore>(defaults());
        settings = std::make_unique<IslandSettings>(defaults());
        IslandHub::Context h;
        h.features = features.get();
        h.settings = settings.get();
        h.store = &defaults();
        h.clock = &clock;
        hub = std::make_unique<IslandHub>(h);
        IslandController::Context c;
        c.features = features.get();
        c.settings = settings.get();
        c.hub = hub.get();
        c.drags = std::make_shared<Platform::SimDragWatch>();
        c.clock = &clock;
        c.workspace = Platform::services().workspace;
        controller = std::make_unique<IslandController>(c);
        controller->start();
        ASSERT_FALSE(controller->windows().empty());
        island = controller->windows().begin()->second.get();
        root = island->panel()->findChild<IslandRootView*>();
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override {
        Motion::setReduceMotion(false);
        controller.reset();
        hub.reset();
        settings.reset();
        features.reset();
        QuillmarTest::TearDown();
    }
    /// The window's frame and what the root view draws, on the screen.
    QRect windowFrame() const { return island->panel()->geometry(); }
    QRect onScreen(const QRectF& inRoot) const {
        return inRoot.toAlignedRect().translated(root->mapTo(island->panel(), QPoint(0, 0)) +
                                                 island->panel()->geometry().topLeft());
    }
    QPoint rootOrigin() const { return onScreen(QRectF(0, 0, 1, 1)).topLeft(); }
    /// Waits until the outline is `from`…`to` of the way through its morph; false when it went past.
    bool midway(double from = 0.15, double to = 0.7) {
        test::waitUntil([&] { return island->model().progress() >= from; });
        const double p = island->model().progress();
        return p >= from && p <= to;
    }
    bool settled() {
        return test::waitUntil(
            [&] { return !island->model().isAnimating() && island->model().progress() >= 1; });
    }

    test::ManualClock clock;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<IslandSettings> settings;
    std::unique_ptr<IslandHub> hub;
    std::unique_ptr<IslandController> controller;
    IslandWindowController* island = nullptr;
    IslandRootView* root = nullptr;
};

/// The animations' clock, moved by the test in frames of 16 ms: a busy machine that leaves the
/// test without a turn for longer than a fade then skips no frame that a check looks at.
class FrameClock : public QAnimationDriver {
public:
    FrameClock() { install(); }
    qint64 elapsed() const override { return m_elapsed; }
    /// Moves a frame at a time until `condition` holds, running the events between frames
    /// (timers still count real time); false after `timeoutMs` (scaled) of real time.
    bool stepUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
        return test::waitUntil(
            [&] {
                if (condition()) return true;
                m_elapsed += 16;
                advance();
                return false;
            },
            timeoutMs);
    }

private:
    qint64 m_elapsed = 0;
};

// Closing an island that is still opening shrinks it from the size it has reached, never
// first out to the full open size; and opening it again while it shrinks grows it from there.
TEST_F(IslandMorphTest, AChangeMidwayContinuesFromTheShapeDrawn) {
    const IslandGeometry& g = island->model().geometry();
    const IslandOutline rest = g.outline(P::rest, false, 0, std::nullopt);
    // A busy machine may let a morph run through before the test sees it: tried a few times.
    bool caught = false;
    for (int attempt = 0; attempt < 4 && !caught; ++attempt) {
        island->send(IslandInteraction::Event::of(K::dismissed));
        ASSERT_TRUE(settled());
        island->open(std::nullopt);
        if (!midway()) continue;
        const IslandOutline drawn = root->currentOutline();
        ASSERT_GT(drawn.height, rest.height);
        island->send(IslandInteraction::Event::of(K::dismissed));
        const IslandOutline after = root->currentOutline();
        EXPECT_NEAR(after.width, drawn.width, 0.5);
        EXPECT_NEAR(after.height, drawn.height, 0.5);
        // It only shrinks from there.
        double tallest = after.height;
        test::waitUntil([&] {
            tallest = std::max(tallest, root->currentOutline().height);
            return island->model().progress() >= 1;
        });
        EXPECT_LE(tallest, drawn.height + 0.5);
        EXPECT_EQ(root->currentOutline(), rest);

        // Opened again while it shrinks: it grows from where it is.
        island->open(std::nullopt);
        ASSERT_TRUE(settled());
        island->send(IslandInteraction::Event::of(K::dismissed));
        if (!midway(0.2, 0.8)) continue;
        const IslandOutline shrinking = root->currentOutline();
        island->open(std::nullopt);
        EXPECT_NEAR(root->currentOutline().height, shrinking.height, 0.5);
        EXPECT_GT(root->currentOutline().height, rest.height + 1);
        caught = true;
    }
    EXPECT_TRUE(caught) << "no morph was caught midway";
}

// Shutting down while the closed page still fades out: the page goes with the island's views,
// and nothing reaches the island about that once its teardown has begun.
TEST_F(IslandMorphTest, ShuttingDownWhileThePageFadesOutIsQuiet) {
    island->open(std::nullopt);
    ASSERT_TRUE(settled());
    island->send(IslandInteraction::Event::of(K::dismissed));
    QPointer<QWidget> leaving = root->findChild<QWidget*>(QStringLiteral("islandExpanded-leaving"));
    ASSERT_FALSE(leaving.isNull());
    bool tearingDown = false;
    int lateChanges = 0;
    QObject::connect(island->panel(), &QObject::destroyed, [&] { tearingDown = true; });
    QObject::connect(root, &IslandRootView::areaChanged, [&] { lateChanges += tearingDown; });
    controller.reset();
    island = nullptr;
    root = nullptr;
    EXPECT_TRUE(tearingDown);
    EXPECT_TRUE(leaving.isNull());
    EXPECT_EQ(lateChanges, 0);
}

// The open island's page arrives a moment after the outline starts to grow and fades in;
// the compact row leaves at once. Closing fades the page out before it goes, and the row
// comes back; nothing is left drawn through a fade once it is over.
TEST_F(IslandMorphTest, ContentFadesInLateAndOutQuickly) {
    island->open(std::nullopt);
    auto* page = root->findChild<QWidget*>(QStringLiteral("islandExpanded"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(IslandBlurFade::amountOf(page), 1.0) << "the page should wait while the outline grows";
    EXPECT_TRUE(test::waitUntil([&] { return root->compactRowAmount() >= 1; }));
    double seen = 1;
    EXPECT_TRUE(test::waitUntil([&] {
        if (auto a = IslandBlurFade::amountOf(page); a && *a > 0 && *a < 1) seen = std::min(seen, *a);
        return !IslandBlurFade::amountOf(page);
    })) << "the page is still drawn through its fade";
    EXPECT_LT(seen, 1.0) << "the page appeared without fading in";

    island->send(IslandInteraction::Event::of(K::dismissed));
    QPointer<QWidget> leaving = root->findChild<QWidget*>(QStringLiteral("islandExpanded-leaving"));
    ASSERT_FALSE(leaving.isNull()) << "the page vanished at once";
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("islandExpanded")), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return leaving.isNull(); })) << "the closed page was never removed";
    EXPECT_TRUE(test::waitUntil([&] { return root->compactRowAmount() <= 0; }));
}

// With reduced motion the outline still moves, in a short plain ease, and the page only
// fades in, without waiting for it.
TEST_F(IslandMorphTest, ReducedMotionEasesTheOutlineAndFadesThePage) {
    Motion::setReduceMotion(true);
    island->open(std::nullopt);
    auto* page = root->findChild<QWidget*>(QStringLiteral("islandExpanded"));
    ASSERT_NE(page, nullptr);
    EXPECT_LT(island->model().progress(), 1.0) << "the outline jumped open";
    EXPECT_TRUE(settled());
    EXPECT_TRUE(test::waitUntil([&] { return !IslandBlurFade::amountOf(page); }));
}

// The window is only as deep as what the island draws: the pill at rest (with the bubble when
// there is one); opening grows it before the outline starts to move, closing shrinks it once the
// outline is back; what the island draws never leaves the window, and neither the window's top
// left corner nor what it shows moves on the screen (the window manager moves a window late).
TEST_F(IslandMorphTest, TheWindowIsAsDeepAsWhatTheIslandDraws) {
    const IslandGeometry& g = island->model().geometry();
    const IslandOutline rest = g.outline(P::rest, false, 0, std::nullopt);
    const QPoint origin = rootOrigin();
    const QRect pill = windowFrame();
    EXPECT_GE(pill.width(), rest.width + 2 * rest.shoulder);
    EXPECT_LE(pill.height(), rest.height + 2);
    EXPECT_TRUE(pill.contains(onScreen(root->drawnArea())));

    island->open(std::nullopt);
    EXPECT_TRUE(windowFrame().contains(onScreen(root->settledArea())))
        << "the window did not grow before the island opened";
    EXPECT_EQ(rootOrigin(), origin);
    ASSERT_TRUE(settled());
    const QRect open = windowFrame();
    EXPECT_GT(open.height(), 150);
    EXPECT_EQ(open.topLeft(), pill.topLeft());

    island->send(IslandInteraction::Event::of(K::dismissed));
    int outside = 0, moved = 0;
    EXPECT_TRUE(test::waitUntil([&] {
        if (!windowFrame().contains(onScreen(root->drawnArea()))) ++outside;
        if (windowFrame().topLeft() != pill.topLeft()) ++moved;
        return root->isSettled() && windowFrame() == pill;
    })) << "the window did not shrink back to the pill";
    EXPECT_EQ(outside, 0) << "the window shrank before the outline had";
    EXPECT_EQ(moved, 0) << "the window's top left corner moved";
    EXPECT_EQ(rootOrigin(), origin);

    // Two activities: the window takes in the bubble beside the pill.
    hub->flash(IslandActivityKind::charging, 600);
    hub->flash(IslandActivityKind::downloaded, 600);
    EXPECT_TRUE(test::waitUntil([&] { return root->isSettled() && root->bubbleAmount() >= 1; }));
    ASSERT_TRUE(root->bubbleRect());
    EXPECT_TRUE(windowFrame().contains(onScreen(*root->bubbleRect())));
    EXPECT_EQ(windowFrame().topLeft(), pill.topLeft());
    EXPECT_LT(windowFrame().height(), 60);
    EXPECT_EQ(rootOrigin(), origin);
}

// The bubble beside the resting island grows from 0.6 of its size about its centre as it fades
// in, and goes the same way when the island opens; the compact row fades over when its
// activity changes.
TEST_F(IslandMorphTest, TheBubbleScalesAndFadesAndTheRowFadesToANewActivity) {
    hub->flash(IslandActivityKind::charging, 5);
    hub->setRecording(IslandRecording{QDateTime::currentDateTimeUtc(), {}, std::nullopt});
    ASSERT_EQ(hub->arrangement().secondary, IslandActivityKind::recording);
    // Opaque black pixels of the bubble's square as drawn now.
    auto inked = [&] {
        const QRect square = root->bubbleRect()->toAlignedRect();
        const QImage picture = root->grab(square).toImage();
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += qAlpha(picture.pixel(x, y)) > 200 && qGray(picture.pixel(x, y)) < 40;
        return n;
    };
    // Frame by frame: a look every few milliseconds of a busy machine can miss the whole way in.
    std::optional<int> midway;
    {
        FrameClock frames;
        EXPECT_TRUE(frames.stepUntil([&] {
            const double a = root->bubbleAmount();
            if (!midway && a > 0.05 && a < 0.6 && root->bubbleRect()) midway = inked();
            return a >= 1;
        }));
    }
    ASSERT_TRUE(midway) << "the bubble appeared without scaling in";
    const int full = inked();
    EXPECT_LT(*midway, full * 0.8) << "the bubble was not drawn smaller on its way in";
    EXPECT_GT(root->activityFade(), 0.99);

    island->open(std::nullopt);
    EXPECT_GT(root->bubbleAmount(), 0.9) << "the bubble vanished at once";
    ASSERT_TRUE(root->bubbleRect());
    EXPECT_TRUE(test::waitUntil([&] { return !root->bubbleRect(); })) << "the bubble stayed";
    island->send(IslandInteraction::Event::of(K::dismissed));
    EXPECT_TRUE(test::waitUntil([&] { return root->isSettled() && root->bubbleAmount() >= 1; }));

    // The charger's flash ends: the recording moves into the ears, fading over.
    clock.advance(6000);
    ASSERT_EQ(hub->arrangement().primary, IslandActivityKind::recording);
    EXPECT_LT(root->activityFade(), 0.5) << "the row jumped to the new activity";
    EXPECT_FALSE(root->movingRect()) << "only the dot repaints while the whole row fades";
    EXPECT_TRUE(test::waitUntil([&] { return root->activityFade() >= 1 && root->movingRect(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !root->bubbleRect() && root->isSettled(); }));
}

// With motion reduced the bubble and the row still fade, quickly, rather than jump.
TEST_F(IslandMorphTest, ReducedMotionFadesTheBubbleQuickly) {
    Motion::setReduceMotion(true);
    hub->flash(IslandActivityKind::charging, 600);
    hub->flash(IslandActivityKind::downloaded, 600);
    EXPECT_LT(root->bubbleAmount(), 1.0) << "the bubble jumped in";
    EXPECT_LT(root->activityFade(), 1.0) << "the row jumped in";
    EXPECT_TRUE(test::waitUntil([&] { return root->bubbleAmount() >= 1 && root->activityFade() >= 1; }));
    EXPECT_TRUE(root->isSettled());
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

// A page picked in the rail grows or shrinks the open island to its height; a page asked for
// by a command is there at once.
TEST(IslandWindowModel, APickedPageSpringsToItsHeightAndACommandedOneIsThereAtOnce) {
    Motion::setReduceMotion(false);
    IslandWindowModel model(QStringLiteral("main"), IslandGeometry{});
    model.setPresentation(IslandPresentation::expanded);
    model.noteContentHeight(100, IslandSection::nowPlaying);
    model.noteContentHeight(260, IslandSection::calendar);
    EXPECT_EQ(model.shownContentHeight(), 100.0);
    model.setSection(IslandSection::calendar);
    EXPECT_LT(model.shownContentHeight().value_or(0), 260) << "the height jumped";
    EXPECT_TRUE(test::waitUntil([&] { return model.shownContentHeight() == 260.0; }));
    model.setSection(IslandSection::nowPlaying, std::nullopt);
    EXPECT_EQ(model.shownContentHeight(), 100.0);
}

// The compact row draws the artwork tile where the row ends while the outline may still be
// growing towards it: the tile stays inside the outline the row is clipped to, with or without
// a picture.
TEST(IslandArtworkView, TheTileStaysInsideTheClipItIsDrawnIn) {
    QImage artwork(8, 8, QImage::Format_ARGB32_Premultiplied);
    artwork.fill(Qt::red);
    for (const QImage& picture : {QImage(), artwork}) {
        SCOPED_TRACE(picture.isNull() ? "without a picture" : "with a picture");
        QImage canvas(40, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            QPainterPath outline;
            outline.addRect(QRectF(20, 0, 20, 20));
            p.setClipPath(outline);
            IslandArtworkView::paint(p, QRectF(10, 0, 20, 20), picture, std::nullopt, 5);
            // What the caller draws after it is still clipped as before.
            p.fillRect(QRectF(0, 0, 40, 2), Qt::blue);
        }
        int outside = 0, inside = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (qAlpha(canvas.pixel(x, y)) > 0) ++(x < 20 ? outside : inside);
        EXPECT_EQ(outside, 0) << "painted beside the outline";
        EXPECT_GT(inside, 100) << "the tile was not painted at all";
    }
}

}  // namespace
}  // namespace quillmar
