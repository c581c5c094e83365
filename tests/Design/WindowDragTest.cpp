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
    /// A mouse event at `global` (screen coordinates); `held`: whether the left button is down.
    static QMouseEvent at(QEvent::Type type, QPoint global, bool held) {
        return QMouseEvent(type, QPointF(10, 10), QPointF(global),
                           type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                           held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    }

    std::unique_ptr<QWidget> window;
    QPoint start;
};

// What arrives of a drag, step by step or in one burst (a press then the release, nothing
// between), and where the window ends; a threshold keeps clicks still but loses no distance.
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
        {"a burst past the threshold", 6, {}, {250, 190}, {-60, -20}},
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
