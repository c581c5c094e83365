#include "Core/FeatureID.h"
#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>

#include <cmath>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Whether `frame` fills `target` as a window manager places a terminal there: the edges
/// that the layout fixes match, and the size falls short by less than one character cell
/// (the terminal's size steps).
bool fills(const QRect& frame, const QRect& target) {
    constexpr int kCell = 30;
    return std::abs(frame.left() - target.left()) <= 1 && std::abs(frame.top() - target.top()) <= 1 &&
           frame.right() <= target.right() + 1 && frame.right() > target.right() - kCell &&
           frame.bottom() <= target.bottom() + 1 && frame.bottom() > target.bottom() - kCell;
}

std::string describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace

// The layout shortcuts move the focused terminal into the work area's halves and fill it.
TEST(E2ELayouts, ShortcutsMoveTheFocusedTerminal) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"layout target"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QRect area = s.workArea();
    ASSERT_FALSE(area.isEmpty());
    const QRect before = s.frameGeometry(term.window);

    const struct {
        QString chord;
        QRect target;
    } layouts[] = {
        {u"ctrl+alt+Left"_s, QRect(area.left(), area.top(), area.width() / 2, area.height())},
        {u"ctrl+alt+Right"_s,
         QRect(area.left() + area.width() / 2, area.top(), area.width() / 2, area.height())},
        {u"ctrl+alt+Return"_s, area},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.chord.toStdString());
        ASSERT_TRUE(s.activate(term.window));
        EXPECT_TRUE(s.keyUntil(l.chord, [&] { return fills(s.frameGeometry(term.window), l.target); }))
            << "the terminal is at " << describe(s.frameGeometry(term.window)) << ", not in "
            << describe(l.target) << " (it started at " << describe(before) << ")";
    }
}

// A Tk window names no process; with it focused beside a terminal, the layout shortcuts move
// the Tk window, the one the user sees focused, and leave the terminal where it was.
TEST(E2ELayouts, ShortcutsMoveAFocusedTkWindowNotTheTerminalBeside) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"target"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QString tk = s.openTkWindow(u"tkfield"_s);
    ASSERT_FALSE(tk.isEmpty());
    ASSERT_TRUE(s.property(tk, u"_NET_WM_PID"_s).contains(u"not found"_s))
        << "the Tk window names a process: " << s.property(tk, u"_NET_WM_PID"_s).toStdString();
    const QRect area = s.workArea();
    ASSERT_FALSE(area.isEmpty());
    const QRect terminalBefore = s.frameGeometry(term.window);

    const struct {
        QString chord;
        QRect target;
    } layouts[] = {
        {u"ctrl+alt+Left"_s, QRect(area.left(), area.top(), area.width() / 2, area.height())},
        {u"ctrl+alt+Right"_s,
         QRect(area.left() + area.width() / 2, area.top(), area.width() / 2, area.height())},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.chord.toStdString());
        ASSERT_TRUE(s.activate(tk));
        EXPECT_TRUE(s.keyUntil(l.chord, [&] { return fills(s.frameGeometry(tk), l.target); }))
            << "the Tk window is at " << describe(s.frameGeometry(tk)) << ", not in " << describe(l.target);
        EXPECT_EQ(s.frameGeometry(term.window), terminalBefore)
            << "the terminal moved to " << describe(s.frameGeometry(term.window));
        EXPECT_EQ(s.activeWindow(), tk);
    }
}

// A quick drag of the terminal by its title bar to the screen's left edge, in the big steps
// of a fast hand, snaps it into the left half; dragging it away by the title again gives it
// back the size it had before.
TEST(E2ELayouts, AFastTitleDragToTheEdgeSnapsAndDraggingAwayRestores) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dragSnap, true);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"drag target"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QRect area = s.workArea();
    const QRect before = s.frameGeometry(term.window);
    const QMargins decoration = s.frameExtents(term.window);
    ASSERT_GT(decoration.top(), 0) << "the window manager drew no title bar";

    // Presses the title bar at `grab`, moves in 34-pixel steps to `to`, releases.
    auto titleDrag = [&](QPoint grab, QPoint to) {
        s.movePointer(grab);
        s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
        const QPoint way = to - grab;
        const int steps = std::max(1, int(std::ceil(std::hypot(way.x(), way.y()) / 34.0)));
        for (int i = 1; i <= steps; ++i) s.movePointer(grab + way * i / steps);
        s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
    };
    const QRect left(area.left(), area.top(), area.width() / 2, area.height());
    // Tried up to three times, as a person would when the desktop was still settling.
    bool snappedLeft = false;
    for (int attempt = 0; attempt < 3 && !snappedLeft; ++attempt) {
        const QRect now = s.frameGeometry(term.window);
        titleDrag(QPoint(now.center().x(), now.top() + decoration.top() / 2), QPoint(0, area.center().y()));
        snappedLeft = s.waitUntil([&] { return fills(s.frameGeometry(term.window), left); }, 5000);
    }
    EXPECT_TRUE(snappedLeft) << "the terminal is at " << describe(s.frameGeometry(term.window)) << ", not in "
                             << describe(left);

    // A person drags it away once it holds still; a drag the window manager missed altogether
    // (the window did not move) is tried again, as a person would.
    QRect snapped = s.frameGeometry(term.window);
    QElapsedTimer still;
    still.start();
    s.waitUntil([&] {
        const QRect now = s.frameGeometry(term.window);
        if (now != snapped) {
            snapped = now;
            still.restart();
        }
        return still.elapsed() > 400;
    });
    for (int attempt = 0; attempt < 3; ++attempt) {
        titleDrag(QPoint(snapped.center().x(), snapped.top() + decoration.top() / 2), area.center());
        if (s.waitUntil([&] { return s.frameGeometry(term.window).topLeft() != snapped.topLeft(); }, 5000))
            break;
    }
    EXPECT_TRUE(s.waitUntil([&] {
        const QRect now = s.frameGeometry(term.window);
        return std::abs(now.width() - before.width()) <= 1 && std::abs(now.height() - before.height()) <= 1;
    })) << "the terminal kept "
        << describe(s.frameGeometry(term.window)) << " instead of the size of " << describe(before);
}
