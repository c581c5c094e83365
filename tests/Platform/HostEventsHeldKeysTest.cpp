#include "Platform/Events/HostEvents.h"
#include "Platform/HotKeys/HostKeyboardGrab.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <unistd.h>
#include <algorithm>
#include <memory>
#include <vector>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;

/// Keys posted while another client (as a person's keyboard would) holds modifiers, on a
/// private display of the test's own: a focused window of ours receives what was posted.
class HostEventsHeldKeysTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (const QString missing = test::missingTool({u"Xvfb"_s, u"xdotool"_s}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        display = std::make_unique<test::PrivateDisplay>();
        ASSERT_FALSE(display->name().isEmpty()) << "no private X server";
        x = XOpenDisplay(display->name().toLocal8Bit().constData());
        ASSERT_TRUE(x);
        window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 200, 0, 0, 0);
        XSelectInput(x, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(x, window);
        ASSERT_TRUE(test::waitUntil([&] {
            XEvent e;
            return XCheckTypedWindowEvent(x, window, MapNotify, &e);
        }));
        XSetInputFocus(x, window, RevertToParent, CurrentTime);
        XSync(x, False);
        events = Platform::HostEvents::open();
        ASSERT_TRUE(events);
    }
    void TearDown() override {
        events.reset();
        if (x) XCloseDisplay(x);
        display.reset();
        QuillmarTest::TearDown();
    }

    struct Press {
        KeySym sym;
        unsigned int state;
    };
    /// The presses of other keys than modifiers the window received, up to one of `last`.
    std::vector<Press> presses(KeySym last) {
        std::vector<Press> out;
        test::waitUntil([&] {
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                if (e.type != KeyPress) continue;
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                if (!IsModifierKey(sym)) out.push_back({sym, e.xkey.state});
            }
            return !out.empty() && out.back().sym == last;
        });
        return out;
    }
    /// The modifier keys the server holds down now.
    std::vector<KeySym> modifiersDown() {
        char keys[32] = {};
        XQueryKeymap(x, keys);
        std::vector<KeySym> down;
        for (KeySym sym : {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_Super_L}) {
            const KeyCode key = XKeysymToKeycode(x, sym);
            if (key && (keys[key / 8] & (1 << (key % 8)))) down.push_back(sym);
        }
        return down;
    }
    void post(const QString& text) {
        for (bool down : {true, false}) {
            Platform::EventRef e = events->createKeyboardEvent(0, down);
            e->characters = text;
            events->post(e, Platform::TapLocation::hid);
        }
    }
    void post(uint16_t keyCode, uint64_t flags, bool down) {
        Platform::EventRef e = events->createKeyboardEvent(keyCode, down);
        ASSERT_TRUE(e);
        e->flags = flags;
        events->post(e, Platform::TapLocation::hid);
    }

    std::unique_ptr<test::PrivateDisplay> display;
    Display* x = nullptr;
    Window window = 0;
    std::shared_ptr<Platform::HostEvents> events;
};

TEST_F(HostEventsHeldKeysTest, HeldModifiersJoinNeitherTypedTextNorAChord) {
    struct Case {
        const char* name;
        QStringList held;  ///< held by another client while we post
    };
    const Case cases[] = {
        {"Alt", {u"alt"_s}},
        {"Alt and Shift", {u"alt"_s, u"shift"_s}},
        {"Control, which the chord presses itself", {u"ctrl"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& key : c.held) ASSERT_TRUE(display->run(u"xdotool"_s, {u"keydown"_s, key}));
        ASSERT_FALSE(modifiersDown().empty());

        // Typed text, a space among it (Alt+Space is somebody's shortcut), then Ctrl+V in
        // two posts, as the paste chord goes.
        post(u"a b"_s);
        post(9, Platform::EventFlags::control, true);
        post(9, Platform::EventFlags::control, false);
        std::vector<std::pair<KeySym, unsigned int>> seen;
        for (const Press& p : presses(XK_v))
            seen.emplace_back(p.sym, p.state & (ShiftMask | ControlMask | Mod1Mask));
        EXPECT_EQ(seen, (std::vector<std::pair<KeySym, unsigned int>>{
                            {XK_a, 0}, {XK_space, 0}, {XK_b, 0}, {XK_v, ControlMask}}));

        // The holder (another program, through XTest) still holds its keys: they are down
        // again once the posting is over, and its own key-up lets go of them.
        std::vector<KeySym> held;
        for (const QString& key : c.held)
            held.push_back(key == u"alt"_s ? XK_Alt_L : key == u"shift"_s ? XK_Shift_L : XK_Control_L);
        std::sort(held.begin(), held.end());
        EXPECT_TRUE(test::waitUntil([&] {
            std::vector<KeySym> down = modifiersDown();
            std::sort(down.begin(), down.end());
            return down == held;
        })) << modifiersDown().size()
            << " modifiers down";
        for (const QString& key : c.held) ASSERT_TRUE(display->run(u"xdotool"_s, {u"keyup"_s, key}));
        EXPECT_TRUE(test::waitUntil([&] { return modifiersDown().empty(); }));
        // A modifier pressed afterwards still goes down (no press of ours left behind on
        // XTest's device to swallow it) and joins the keys as it should.
        ASSERT_TRUE(display->run(u"xdotool"_s, {u"key"_s, u"alt+x"_s}));
        const std::vector<Press> after = presses(XK_x);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.back().sym, XK_x);
        EXPECT_EQ(after.back().state & Mod1Mask, unsigned(Mod1Mask));
        EXPECT_TRUE(test::waitUntil([&] { return modifiersDown().empty(); }));
    }
}

// A chord's flags go with its key-down alone, and the keys set aside for it are down again
// right after: a key another client presses before the chord's key-up (the user's Alt+Space)
// carries exactly the modifiers held for it.
TEST_F(HostEventsHeldKeysTest, AKeyPressedBeforeAChordsKeyUpCarriesItsOwnModifiers) {
    auto state = [&](KeySym last) {
        std::vector<std::pair<KeySym, unsigned int>> seen;
        for (const Press& p : presses(last))
            seen.emplace_back(p.sym, p.state & (ShiftMask | ControlMask | Mod1Mask));
        return seen;
    };
    post(9, Platform::EventFlags::control, true);
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"key"_s, u"alt+space"_s}));
    post(9, Platform::EventFlags::control, false);
    EXPECT_EQ(state(XK_space),
              (std::vector<std::pair<KeySym, unsigned int>>{{XK_v, ControlMask}, {XK_space, Mod1Mask}}));
    EXPECT_TRUE(test::waitUntil([&] { return modifiersDown().empty(); }));

    // Alt already held when the chord goes down is set aside for it, then held again. Alt is
    // down before the set-aside reaches the server too: waiting for it to be down is waiting
    // for the give-back only once the server has seen the chord.
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"keydown"_s, u"alt"_s}));
    post(9, Platform::EventFlags::control, true);
    events->syncPosted();
    EXPECT_TRUE(test::waitUntil([&] { return modifiersDown() == std::vector<KeySym>{XK_Alt_L}; }));
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"key"_s, u"space"_s}));
    post(9, Platform::EventFlags::control, false);
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"keyup"_s, u"alt"_s}));
    EXPECT_EQ(state(XK_space),
              (std::vector<std::pair<KeySym, unsigned int>>{{XK_v, ControlMask}, {XK_space, Mod1Mask}}));
    EXPECT_TRUE(test::waitUntil([&] { return modifiersDown().empty(); }));
}

// A modifier the holder lets go of while it is set aside (the user's Alt of a hot key, let go
// while a snippet is typed) stays up: given back, it would join the next keys typed (Ctrl+Return
// arriving as Ctrl+Alt+Return) and stay down. One let go and pressed again is down once.
TEST_F(HostEventsHeldKeysTest, AModifierLetGoWhileSetAsideStaysUp) {
    struct Case {
        const char* name;
        QString key;
        KeySym sym;
        unsigned int mask;
        bool chord;             ///< the paste chord is posted rather than text
        QStringList meanwhile;  ///< what the holder does while the key is set aside
        bool downAfter;
    };
    const Case cases[] = {
        {"Alt let go during typed text", u"alt"_s, XK_Alt_L, Mod1Mask, false, {u"keyup"_s, u"alt"_s}, false},
        {"Shift let go during typed text",
         u"shift"_s,
         XK_Shift_L,
         ShiftMask,
         false,
         {u"keyup"_s, u"shift"_s},
         false},
        {"Control let go during the chord, which presses it itself",
         u"ctrl"_s,
         XK_Control_L,
         ControlMask,
         true,
         {u"keyup"_s, u"ctrl"_s},
         false},
        {"Alt let go and pressed again",
         u"alt"_s,
         XK_Alt_L,
         Mod1Mask,
         false,
         {u"keyup"_s, u"alt"_s, u"keydown"_s, u"alt"_s},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(display->run(u"xdotool"_s, {u"keydown"_s, c.key}));
        ASSERT_EQ(modifiersDown(), std::vector<KeySym>{c.sym});
        if (c.chord) {
            post(9, Platform::EventFlags::control, true);
            post(9, Platform::EventFlags::control, false);
        } else {
            post(u"a b"_s);
        }
        // The event loop has not turned yet: the key is still set aside.
        ASSERT_TRUE(display->run(u"xdotool"_s, c.meanwhile));
        QCoreApplication::processEvents();  // the posting's run is over: what is held comes back
        events->syncPosted();
        EXPECT_EQ(modifiersDown(), c.downAfter ? std::vector<KeySym>{c.sym} : std::vector<KeySym>{});

        ASSERT_TRUE(display->run(u"xdotool"_s, {u"key"_s, u"x"_s}));
        const std::vector<Press> seen = presses(XK_x);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().state & c.mask, c.downAfter ? c.mask : 0U) << "the next key's modifiers";
        if (c.downAfter) {
            ASSERT_TRUE(display->run(u"xdotool"_s, {u"keyup"_s, c.key}));
        }
        EXPECT_TRUE(test::waitUntil([&] { return modifiersDown().empty(); })) << "a modifier stayed down";
    }
}

// A chord a keyboard grab types while a program's Alt is set aside for our text (all keys are
// up then) goes out as our keys do: its Alt release is ours, not the program's letting go, and
// the Alt the program still holds comes back for its next key.
TEST_F(HostEventsHeldKeysTest, AChordTypedThroughAGrabLeavesASetAsideKeyToItsHolder) {
    const auto grab = Platform::HostKeyboardGrab::open(events);
    ASSERT_TRUE(grab);
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"keydown"_s, u"alt"_s}));
    post(u"a"_s);
    ASSERT_TRUE(grab->typeWhenKeysUp({7 /* X */, Platform::EventFlags::option}));
    QCoreApplication::processEvents();  // the posting's run is over: what is held comes back
    events->syncPosted();
    EXPECT_EQ(modifiersDown(), std::vector<KeySym>{XK_Alt_L}) << "the program's Alt was taken for let go";
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"key"_s, u"y"_s, u"keyup"_s, u"alt"_s}));
    const std::vector<Press> seen = presses(XK_y);
    ASSERT_GE(seen.size(), 2U);
    EXPECT_EQ(seen[seen.size() - 2].sym, XK_x);
    EXPECT_EQ(seen.back().state & Mod1Mask, Mod1Mask) << "the program's next key came without its Alt";
    EXPECT_TRUE(test::waitUntil([&] { return modifiersDown().empty(); })) << "a modifier stayed down";
}

// A key the user still holds while we type (their next key, not yet let go) is in our text all
// the same: pressed again on top of theirs it would be a repeat, which the server drops where
// keys do not repeat.
TEST_F(HostEventsHeldKeysTest, AKeyStillHeldIsTypedAllTheSame) {
    XKeyboardControl control{};
    control.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(x, KBAutoRepeatMode, &control);
    XSync(x, False);
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"keydown"_s, u"space"_s}));
    post(u"a b"_s);
    ASSERT_TRUE(display->run(u"xdotool"_s, {u"keyup"_s, u"space"_s}));
    std::vector<KeySym> seen;
    for (const Press& p : presses(XK_b)) seen.push_back(p.sym);
    EXPECT_EQ(seen, (std::vector<KeySym>{XK_space, XK_a, XK_space, XK_b}));
    EXPECT_TRUE(test::waitUntil([&] {
        char keys[32] = {};
        XQueryKeymap(x, keys);
        return std::all_of(std::begin(keys), std::end(keys), [](char c) { return c == 0; });
    })) << "a key was left down";
}

// A character typed through a borrowed key keeps its symbol there for the target's whole wait,
// also when this thread was held up since the keys went (the rest of a batch with the server
// held): the target, held up as well, reads the keymap only once it handles the press.
TEST_F(HostEventsHeldKeysTest, ABorrowedKeyOutlastsAStallOfThePostingThread) {
    const KeySym tsu = 0x10030C4;  // the Unicode keysym of U+30C4
    post(u"\u30C4"_s);
    KeyCode borrowed = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == KeyPress) borrowed = KeyCode(e.xkey.keycode);
        }
        return borrowed != 0;
    }));
    const auto symbolOf = [&](KeyCode key) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(x, key, 1, &per);
        const KeySym sym = syms && per > 0 ? syms[0] : NoSymbol;
        if (syms) XFree(syms);
        return sym;
    };
    ASSERT_EQ(symbolOf(borrowed), tsu);
    // The stall: no event and no timer of this thread runs for longer than the wait.
    usleep((Platform::HostEvents::kBorrowHoldMs + 400) * 1000);
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 100) QCoreApplication::processEvents();
    EXPECT_EQ(symbolOf(borrowed), tsu) << "the key was given back as soon as the thread ran again";
    EXPECT_TRUE(test::waitUntil([&] { return symbolOf(borrowed) == NoSymbol; },
                                3 * Platform::HostEvents::kBorrowHoldMs))
        << "the borrowed key kept its symbol";
}

}  // namespace
}  // namespace quillmar
