#include "Design/WindowDrag.h"
#include "DesignFixture.h"

#include <QMouseEvent>
#include <QWidget>

using namespace quillmar;

namespace {

class WindowDragTest : public test::DesignTest {
protected:
    void SetUp() override {
        test::DesignTest::SetUp();
        window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        window->setGeometry(300, 200, 240, 160);
        window->setMinimumSize(100, 80);
        window->show();
        start = window->pos();
    }
    void TearDown() override {
        window.reset();
        test::DesignTest::TearDown();
    }
    /// A mouse event with its event time (none when 0, as for a synthesized event).
    struct Timed : QMouseEvent {
        Timed(QEvent::Type type, QPoint global, bool held, quint64 ms)
            : QMouseEvent(type, QPointF(10, 10), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier) {
            setTimestamp(ms);
        }
    };
    /// A mouse event at `global` (screen coordinates); `held`: whether the left button is down;
    /// `ms`: its time.
    static Timed at(QEvent::Type type, QPoint global, bool held, quint64 ms = 0) {
        return Timed(type, global, held, ms);
    }

    std::unique_ptr<QWidget> window;
    QPoint start;
};

// What arrives of a drag, step by step or in one burst, and where the window ends; a threshold
// keeps clicks still but loses no distance. A press then its release with no motion between is a
// click, also when the release comes from far away: the window manager held the click back
// while the pointer was sent on.
TEST_F(WindowDragTest, TheWindowEndsWhereThePointerLetGo) {
    const QPoint press(310, 210);
    const struct {
        const char* what;
        int threshold;
        std::vector<QPoint> moves;
        QPoint release;
        QPoint moved;
    } cases[] = {
        {"in steps", 0, {{330, 220}, {360, 240}, {410, 260}}, {410, 260}, {100, 50}},
        {"a release with no move before it", 0, {}, {110, 310}, {-200, 100}},
        {"a release away from the last move", 0, {{320, 215}}, {460, 130}, {150, -80}},
        {"a click", 0, {}, press, {0, 0}},
        {"a jiggle under the threshold", 6, {{313, 212}}, {313, 212}, {0, 0}},
        {"past the threshold", 6, {{313, 212}, {390, 250}}, {390, 250}, {80, 40}},
        {"a burst past the threshold", 6, {{250, 190}}, {250, 190}, {-60, -20}},
        {"a press and its release alone", 6, {}, {610, -140}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->move(start);
        WindowDrag drag(window.get(), c.threshold);
        drag.press(at(QEvent::MouseButtonPress, press, true));
        EXPECT_TRUE(drag.held());
        for (const QPoint& p : c.moves) EXPECT_TRUE(drag.follow(at(QEvent::MouseMove, p, true)));
        EXPECT_EQ(drag.release(at(QEvent::MouseButtonRelease, c.release, false)), !c.moved.isNull());
        EXPECT_FALSE(drag.held());
        EXPECT_EQ(window->pos(), start + c.moved);
        // Let go, the window no longer follows the pointer.
        EXPECT_FALSE(drag.follow(at(QEvent::MouseMove, c.release + QPoint(40, 40), false)));
        EXPECT_EQ(window->pos(), start + c.moved);
    }
}

// A click whose release the window manager held back while the pointer was sent on: the jump
// comes stamped the click's own moment with the button still down, then the release from there.
// The window stays; motion a moment later, with the button held, is a drag.
TEST_F(WindowDragTest, AClickThePointerJumpedAwayFromMovesNothing) {
    const quint64 t = 59320156;
    const qint64 soon = WindowDrag::kShortestDragMs;
    for (const int threshold : {0, 10}) {
        SCOPED_TRACE(threshold);
        window->move(start);
        WindowDrag drag(window.get(), threshold);
        drag.press(at(QEvent::MouseButtonPress, {550, 400}, true, t));
        EXPECT_TRUE(drag.follow(at(QEvent::MouseMove, {850, 50}, true, t + 1)));
        EXPECT_FALSE(drag.release(at(QEvent::MouseButtonRelease, {850, 50}, false, t + 1)));
        EXPECT_EQ(window->pos(), start);

        // A drag: motion a moment later, with the button held.
        drag.press(at(QEvent::MouseButtonPress, {550, 400}, true, t + 900));
        EXPECT_TRUE(drag.follow(at(QEvent::MouseMove, {560, 420}, true, t + 900 + soon)));
        EXPECT_TRUE(drag.release(at(QEvent::MouseButtonRelease, {600, 430}, false, t + 950)));
        EXPECT_EQ(window->pos(), start + QPoint(50, 30));

        // Quick motion, but the release comes later: a quick drag that ends where it let go.
        window->move(start);
        drag.press(at(QEvent::MouseButtonPress, {550, 400}, true, t + 2000));
        EXPECT_TRUE(drag.follow(at(QEvent::MouseMove, {650, 380}, true, t + 2001)));
        EXPECT_TRUE(drag.release(at(QEvent::MouseButtonRelease, {650, 380}, false, t + 2000 + soon)));
        EXPECT_EQ(window->pos(), start + QPoint(100, -20));
    }
}

// A release that never came (the pointer moves with no button held) ends the drag where it is.
TEST_F(WindowDragTest, AMoveWithoutTheButtonEndsTheDrag) {
    WindowDrag drag(window.get());
    drag.press(at(QEvent::MouseButtonPress, {310, 210}, true));
    drag.follow(at(QEvent::MouseMove, {330, 230}, true));
    EXPECT_FALSE(drag.follow(at(QEvent::MouseMove, {500, 500}, false)));
    EXPECT_FALSE(drag.held());
    EXPECT_EQ(window->pos(), start + QPoint(20, 20));
}

// Pulled by its edges the window changes size, the opposite edges stay, and it keeps within
// its least and greatest size.
TEST_F(WindowDragTest, EdgesResizeWithinTheWindowsSizes) {
    const QRect frame(300, 200, 240, 160);
    const QSize least(100, 80), most(400, 300);
    const struct {
        Qt::Edges edges;
        QPoint by;
        QRect expected;
    } cases[] = {
        {{}, {30, -20}, QRect(330, 180, 240, 160)},
        {Qt::RightEdge | Qt::BottomEdge, {40, 30}, QRect(300, 200, 280, 190)},
        {Qt::LeftEdge, {-50, 99}, QRect(250, 200, 290, 160)},
        {Qt::LeftEdge, {200, 0}, QRect(440, 200, 100, 160)},  // no narrower than the least
        {Qt::TopEdge, {0, -500}, QRect(300, 60, 240, 300)},   // no taller than the greatest
        {Qt::TopEdge | Qt::RightEdge, {-500, 100}, QRect(300, 280, 100, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.edges) << " by " << c.by.x() << "," << c.by.y());
        EXPECT_EQ(WindowDrag::draggedFrame(frame, c.by, c.edges, least, most), c.expected);
    }
    // The same through the pointer, on the window's own sizes.
    WindowDrag drag(window.get());
    drag.press(at(QEvent::MouseButtonPress, {539, 359}, true), Qt::RightEdge | Qt::BottomEdge);
    EXPECT_TRUE(drag.release(at(QEvent::MouseButtonRelease, {380, 300}, false)));
    EXPECT_EQ(window->geometry(), QRect(300, 200, 100, 101));
}

}  // namespace
