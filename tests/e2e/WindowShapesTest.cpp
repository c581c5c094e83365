#include "Core/DefaultsStore.h"
#include "Core/ShortcutStore.h"
#include "e2e/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// One translucent window and how a person brings it up and sends it away.
struct Floating {
    QString name;
    std::function<void(e2e::Session&)> open;
    std::function<void(e2e::Session&)> close;  ///< none: it goes by itself
    /// For a round window: the radius about its middle within which it paints; 0 for the others.
    int disc = 0;
    /// For a window with rounded corners whose rim is checked for dark specks: their radius.
    int corner = 0;
    /// How far inside the window those corners lie (a margin of room around its surface).
    int cornerInset = 0;
};

std::function<void(e2e::Session&)> press(const QString& chord) {
    return [chord](e2e::Session& s) { s.key(chord); };
}

/// The application's visible windows that are not in `before`.
QStringList newWindows(e2e::Session& s, const QStringList& before) {
    QStringList out;
    for (const QString& w : s.appWindows())
        if (!before.contains(w)) out << w;
    return out;
}

/// The floating windows, each as a person brings it up.
std::vector<Floating> floatingWindows() {
    return {
        {u"panel"_s, press(u"ctrl+alt+space"_s), press(u"Escape"_s), 0, 14},
        {u"command-bar"_s, press(u"alt+space"_s), press(u"Escape"_s), 0, 22},
        {u"quick-panel"_s, press(u"ctrl+super+v"_s), press(u"Escape"_s), 0, 22},
        {u"clipboard-picker"_s, press(u"ctrl+alt+v"_s), press(u"Escape"_s), 0, 22},
        {u"status-menu"_s, [](e2e::Session& s) { s.clickStatusItem(3); }, press(u"Escape"_s)},
        // A narrower message right after a wider one, in the same window: "Microphone on"
        // after "Microphone muted", so before the single HUD mutes the microphone.
        {u"hud-twice"_s,
         [](e2e::Session& s) {
             const QStringList before = s.appWindows();
             s.key(u"ctrl+alt+m"_s);
             QStringList shown;
             if (!e2e::Session::waitUntil([&] { return !(shown = newWindows(s, before)).isEmpty(); }, 3000))
                 return;
             const int wide = s.geometry(shown.first()).width();
             // The shortcut may be taken a moment late: pressed again until the message changes.
             s.keyUntil(
                 u"ctrl+alt+m"_s, [&] { return s.geometry(shown.first()).width() != wide; }, 6000);
         },
         {}},
        {u"hud"_s, press(u"ctrl+alt+m"_s), {}},
        // Held Alt keeps the switcher's panel up over the windows.
        {u"switcher"_s,
         [](e2e::Session& s) {
             s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
             s.run(u"xdotool"_s, {u"key"_s, u"Tab"_s});
         },
         [](e2e::Session& s) {
             s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
         }},
    };
}

/// Opens `f` (the window manager may still hold the keyboard a moment after the last window:
/// a few tries) and returns the application's windows it brought up.
QStringList open(e2e::Session& s, const Floating& f) {
    const QStringList before = s.appWindows();
    QStringList shown;
    for (int tries = 0; tries < 3 && shown.isEmpty(); ++tries) {
        f.open(s);
        e2e::Session::waitUntil([&] { return !(shown = newWindows(s, before)).isEmpty(); }, 8000);
    }
    return shown;
}

/// Whether the windows of ours in `shown` paint black in their margins and rounded corners
/// (where a window that is not cut to its shape shows black without a compositor).
void expectNoBlackAround(e2e::Session& s, const QImage& screen, const QStringList& shown) {
    for (const QString& w : shown) {
        const QRect g = s.geometry(w);
        const int inset = std::min({24, g.width() / 4, g.height() / 4});
        EXPECT_EQ(e2e::pixels::blackOutside(screen, g, g.adjusted(inset, inset, -inset, -inset)), 0)
            << "black pixels around window " << w.toStdString() << " at " << g.x() << "," << g.y() << " "
            << g.width() << "x" << g.height();
    }
}

/// Pure black pixels of window `g` outside the disc of `radius` about its middle: the rim of a
/// round window, which a test of its corners alone misses.
int blackOutsideDisc(const QImage& screen, const QRect& g, int radius) {
    const QPointF mid = QRectF(g).center();
    int n = 0;
    const QRect r = g.intersected(screen.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (std::hypot(x + 0.5 - mid.x(), y + 0.5 - mid.y()) > radius &&
                (screen.pixel(x, y) & 0xffffff) == 0)
                ++n;
    return n;
}

/// Pixels along the rounded corners (of `radius`) of window `g` darker than the window's own
/// edge can be over a white window: without a compositor, a corner pixel the cut keeps but the
/// window leaves partly clear shows its colour mixed with black, a dark speck. Light windows have
/// no edge darker than a light grey; dark ones none darker than their tone.
int darkSpecksAtCorners(const QImage& screen, const QRect& g, int radius, bool dark) {
    const int floor = dark ? 26 : 190;
    int n = 0;
    const QPointF centres[] = {QPointF(g.left() + radius, g.top() + radius),
                               QPointF(g.right() + 1 - radius, g.top() + radius),
                               QPointF(g.left() + radius, g.bottom() + 1 - radius),
                               QPointF(g.right() + 1 - radius, g.bottom() + 1 - radius)};
    for (const QPointF& c : centres) {
        const QRect square = QRect(QPoint(c.x() < g.center().x() ? g.left() : g.right() - radius,
                                          c.y() < g.center().y() ? g.top() : g.bottom() - radius),
                                   QSize(radius + 1, radius + 1))
                                 .intersected(screen.rect());
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                if (std::hypot(x + 0.5 - c.x(), y + 0.5 - c.y()) > radius - 4 &&
                    qGray(screen.pixel(x, y)) < floor)
                    ++n;
    }
    return n;
}

/// Whether `f`'s rounded corners show dark specks, once it has faded in whole (a window still
/// fading shows its tone mixed with black everywhere).
void expectNoSpecks(e2e::Session& s, const Floating& f, const QStringList& shown, bool dark) {
    if (!f.corner) return;
    for (const QString& w : shown) {
        int specks = 0;
        QImage last;
        EXPECT_TRUE(e2e::Session::waitUntil([&] {
            last = s.screenshot();
            const QRect surface =
                s.geometry(w).adjusted(f.cornerInset, f.cornerInset, -f.cornerInset, -f.cornerInset);
            return (specks = darkSpecksAtCorners(last, surface, f.corner, dark)) == 0;
        })) << specks
            << " dark specks along the rounded corners of " << w.toStdString();
        if (specks) s.keep(last, u"specks-"_s + f.name + (dark ? u"-dark"_s : u"-light"_s));
    }
}

/// A tool run from the command bar by its name (the bar closes as the tool opens).
std::function<void(e2e::Session&)> runTool(const QString& name) {
    return [name](e2e::Session& s) {
        s.key(u"alt+space"_s);
        if (s.waitForWindow(e2e::kCommandBarWindow, 5000).isEmpty()) return;
        s.type(name);
        e2e::Session::waitUntil([] { return false; }, 400);  // the results follow the typing
        s.key(u"Return"_s);
        e2e::Session::waitUntil([&] { return s.window(e2e::kCommandBarWindow).isEmpty(); }, 5000);
    };
}

}  // namespace

// Without a compositor, what a translucent window leaves unpainted shows as black unless the
// window is cut to its shape. Over a white terminal, no window of the application shows black
// in its margins and rounded corners, light or dark. The screenshots are kept for a person to
// look at.
TEST(E2EWindowShapes, NoBlackCornersOverAWhiteWindowWithoutACompositor) {
    const std::vector<Floating> windows = floatingWindows();
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        s.copy(u"a copy for the picker"_s);
        // A white window under everything, as large as the screen.
        const QString white = s.openWhiteBackdrop();
        ASSERT_FALSE(white.isEmpty());
        ASSERT_TRUE(s.activate(white));

        for (const Floating& f : windows) {
            SCOPED_TRACE(f.name.toStdString());
            const QStringList before = s.appWindows();
            const QStringList shown = open(s, f);
            ASSERT_FALSE(shown.isEmpty()) << "it did not open";
            const QImage screen = s.screenshot();
            s.keep(screen, u"shape-"_s + f.name + u'-' + appearance);
            expectNoBlackAround(s, screen, shown);
            expectNoSpecks(s, f, shown, appearance == u"dark"_s);
            if (f.close) f.close(s);
            EXPECT_TRUE(e2e::Session::waitUntil([&] { return newWindows(s, before).isEmpty(); }, 8000))
                << "it did not go away";
            s.activate(white);
        }
    }
}

// Floating windows are no windows of their own to a task bar or pager: each time one is shown,
// also the second time (a window manager forgets a window's states when it is hidden), it
// asks to be left out of both.
TEST(E2EWindowShapes, FloatingWindowsStayOutOfTaskListsAndPagers) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    s.copy(u"a copy for the picker"_s);
    const QString other = s.openTerminal(u"other"_s).window;
    ASSERT_FALSE(other.isEmpty());
    for (const Floating& f : floatingWindows()) {
        // A menu is no managed window: task lists never see it.
        if (f.name == u"status-menu"_s) continue;
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(f.name.toStdString() + " shown " + std::to_string(time) + " time(s)");
            const QStringList before = s.appWindows();
            const QStringList shown = open(s, f);
            ASSERT_FALSE(shown.isEmpty()) << "it did not open";
            for (const QString& w : shown) {
                const QString state = s.property(w, u"_NET_WM_STATE"_s);
                EXPECT_TRUE(state.contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s) &&
                            state.contains(u"_NET_WM_STATE_SKIP_PAGER"_s))
                    << w.toStdString() << ": " << state.toStdString();
            }
            if (f.close) f.close(s);
            EXPECT_TRUE(e2e::Session::waitUntil([&] { return newWindows(s, before).isEmpty(); }, 8000))
                << "it did not go away";
            s.activate(other);
        }
    }
}

// The other floating windows, each as a person brings it up, light and dark, over a white
// window without a compositor: the notice at the start, the radial wheel, the brightness
// bar, the mixer, the recent captures and the snap overlay of a title drag paint no black
// outside their shape.
TEST(E2EWindowShapes, TheOtherFloatingWindowsPaintNoBlackOutsideTheirShape) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        s.setFeature(FeatureID::radialMenu, true);
        s.setFeature(FeatureID::volumeMixer, true);
        s.setFeature(FeatureID::dragSnap, true);
        ShortcutStore(s.settings()).set(Shortcut{13, 0x1000 | 0x800, u"W"_s}, ShortcutAction::radialMenu);
        s.settings().set(u"radialMenu.mode"_s, u"press"_s);
        s.settings().set(u"displays.keys.enabled"_s, true);
        s.run(u"setxkbmap"_s, {u"-rules"_s, u"evdev"_s, u"-model"_s, u"pc105"_s, u"-layout"_s, u"us"_s});
        // A damaged history brings the notice window at the start.
        const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
        QDir().mkpath(QFileInfo(history).path());
        {
            QFile f(history);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("]]] not a history {{{");
        }
        ASSERT_FALSE(s.openWhiteBackdrop().isEmpty());
        ASSERT_TRUE(s.startApp());
        const QString notice = s.waitForWindow(u"Quillmar"_s, 15000);
        ASSERT_FALSE(notice.isEmpty()) << "no notice window";
        {
            SCOPED_TRACE("notice");
            const QImage screen = s.screenshot();
            s.keep(screen, u"shape-notice-"_s + appearance);
            expectNoBlackAround(s, screen, {notice});
            s.activate(notice);
            s.key(u"Return"_s);
            EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.window(u"Quillmar"_s) != notice; }, 8000));
        }
        const QString white = s.window(u"white"_s);
        const e2e::Terminal term = s.openTerminal(u"dragged"_s);
        ASSERT_FALSE(term.window.isEmpty());
        const QMargins decoration = s.frameExtents(term.window);
        const QRect area = s.workArea();

        const std::vector<Floating> windows{
            // Pressed once the wheel opens, pressed again it closes. The wheel of the default
            // size has a radius of 148.
            {u"radial"_s, press(u"ctrl+alt+w"_s), press(u"ctrl+alt+w"_s), 144},
            {u"brightness"_s, press(u"XF86MonBrightnessDown"_s), {}},
            {u"mixer"_s, runTool(u"Volume mixer"_s), press(u"Escape"_s), 0, 22},
            {u"recents"_s, runTool(u"Recent captures"_s), press(u"Escape"_s), 0, 22, 12},
            // The overlay shows while the title is held at the screen's left edge.
            {u"snap-overlay"_s,
             [&](e2e::Session& s) {
                 const QRect frame = s.frameGeometry(term.window);
                 const QPoint grab(frame.center().x(), frame.top() + decoration.top() / 2);
                 s.movePointer(grab);
                 s.run(u"xdotool"_s, {u"mousedown"_s, u"1"_s});
                 // Two pixels in: the very edge would have the window manager turn the desktop.
                 const QPoint to(2, area.center().y());
                 const int steps = std::max(1, int(std::hypot(to.x() - grab.x(), to.y() - grab.y()) / 34));
                 for (int i = 1; i <= steps; ++i) s.movePointer(grab + (to - grab) * i / steps);
                 s.movePointer(to + QPoint(0, 1));
                 s.movePointer(to);
             },
             [](e2e::Session& s) {
                 s.run(u"xdotool"_s, {u"mouseup"_s, u"1"_s});
             }},
        };
        for (const Floating& f : windows) {
            SCOPED_TRACE(f.name.toStdString());
            s.activate(f.name == u"snap-overlay"_s ? term.window : white);
            const QStringList before = s.appWindows();
            const QStringList shown = open(s, f);
            ASSERT_FALSE(shown.isEmpty()) << "it did not open";
            const QImage screen = s.screenshot();
            s.keep(screen, u"shape-"_s + f.name + u'-' + appearance);
            expectNoBlackAround(s, screen, shown);
            expectNoSpecks(s, f, shown, appearance == u"dark"_s);
            // Its rim, once it has grown to its full size.
            if (f.disc)
                for (const QString& w : shown) {
                    int black = 0;
                    EXPECT_TRUE(e2e::Session::waitUntil([&] {
                        return (black = blackOutsideDisc(s.screenshot(), s.geometry(w), f.disc)) == 0;
                    })) << black
                        << " black pixels around the rim of " << w.toStdString();
                }
            if (f.close) f.close(s);
            EXPECT_TRUE(e2e::Session::waitUntil([&] { return newWindows(s, before).isEmpty(); }, 8000))
                << "it did not go away";
        }
    }
}
