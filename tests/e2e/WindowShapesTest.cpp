#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <algorithm>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// One translucent window and how a person brings it up and sends it away.
struct Floating {
    QString name;
    std::function<void(e2e::Session&)> open;
    std::function<void(e2e::Session&)> close;  ///< none: it goes by itself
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
        {u"panel"_s, press(u"ctrl+alt+space"_s), press(u"Escape"_s)},
        {u"command-bar"_s, press(u"alt+space"_s), press(u"Escape"_s)},
        {u"quick-panel"_s, press(u"ctrl+super+v"_s), press(u"Escape"_s)},
        {u"clipboard-picker"_s, press(u"ctrl+alt+v"_s), press(u"Escape"_s)},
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
        s.launch(u"xterm"_s, {u"-T"_s, u"white"_s, u"-bg"_s, u"white"_s, u"-fg"_s, u"white"_s, u"-geometry"_s,
                              u"400x120+0+0"_s});
        const QString white = s.waitForWindow(u"white"_s);
        ASSERT_FALSE(white.isEmpty());
        ASSERT_TRUE(s.activate(white));

        for (const Floating& f : windows) {
            SCOPED_TRACE(f.name.toStdString());
            const QStringList before = s.appWindows();
            const QStringList shown = open(s, f);
            ASSERT_FALSE(shown.isEmpty()) << "it did not open";
            const QImage screen = s.screenshot();
            s.keep(screen, u"shape-"_s + f.name + u'-' + appearance);
            for (const QString& w : shown) {
                const QRect g = s.geometry(w);
                // The margins and corners, where a window that is not cut shows black.
                const int inset = std::min({24, g.width() / 4, g.height() / 4});
                EXPECT_EQ(e2e::pixels::blackOutside(screen, g, g.adjusted(inset, inset, -inset, -inset)), 0)
                    << "black pixels around window " << w.toStdString() << " at " << g.x() << "," << g.y()
                    << " " << g.width() << "x" << g.height();
            }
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
