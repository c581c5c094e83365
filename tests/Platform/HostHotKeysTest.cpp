#include "Core/HotKeyCenter.h"
#include "Platform/Events/HostEvents.h"
#include "Platform/HotKeys/HostHotKeys.h"
#include "Platform/HotKeys/HostKeyboardHold.h"
#include "Platform/X11/XDisplay.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <thread>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillmar {
namespace {

using SA = ShortcutAction;

/// Real hot keys on the session's X11 display, pressed by a separate client. The tests
/// run in parallel processes on one display, so each uses combinations of its own.
class HostHotKeysTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
        // A server without -noreset refuses connections for a moment after its last client left.
        test::waitUntil([&] { return (hotKeys = Platform::HostHotKeys::open()) != nullptr; }, 3000);
        ASSERT_TRUE(hotKeys) << "DISPLAY is set but cannot be opened";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    }
    static bool xdotool(const QStringList& keys) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
        return p.waitForFinished(test::scaled(10000)) && p.exitCode() == 0;
    }
    std::shared_ptr<Platform::HostHotKeys> hotKeys;
};

TEST_F(HostHotKeysTest, PressReachesItsActionWhateverTheLocks) {
    HotKeyCenter center(hotKeys);
    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    center.registerHotKeys({{SA::colorPicker, *defaultShortcut(SA::colorPicker)},  // ⌃⌥P
                            {SA::leftHalf, *defaultShortcut(SA::leftHalf)}});      // ⌃⌥←
    ASSERT_EQ(center.actions().size(), 2u);

    ASSERT_TRUE(xdotool({QStringLiteral("ctrl+alt+p")}));
    ASSERT_TRUE(test::waitUntil([&] { return performed.size() == 1; }));
    EXPECT_EQ(performed[0], SA::colorPicker);

    // With Caps Lock and Num Lock on, the same combination still counts.
    ASSERT_TRUE(
        xdotool({QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock"), QStringLiteral("ctrl+alt+Left"),
                 QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}));
    ASSERT_TRUE(test::waitUntil([&] { return performed.size() == 2; }));
    EXPECT_EQ(performed[1], SA::leftHalf);

    // Suspended: the key is still grabbed and the press arrives, but does nothing.
    int arrived = 0;
    const int observer = hotKeys->installPressHandler([&](Platform::HotKeyID) {
        ++arrived;
        return false;  // only watching: the center still gets it
    });
    const auto ctrlAltP = QStringLiteral("ctrl+alt+p"), ctrlAltLeft = QStringLiteral("ctrl+alt+Left");
    center.setSuspended(true);
    ASSERT_TRUE(xdotool({ctrlAltP}));
    ASSERT_TRUE(test::waitUntil([&] { return arrived == 1; }));
    EXPECT_EQ(performed.size(), 2u);
    center.setSuspended(false);
    hotKeys->removePressHandler(observer);

    // Unregistered combinations go elsewhere.
    center.registerHotKeys({{SA::leftHalf, *defaultShortcut(SA::leftHalf)}});
    ASSERT_TRUE(xdotool({ctrlAltP, ctrlAltLeft}));
    // The display delivers in order: once the second press is here, the first was not ours.
    ASSERT_TRUE(test::waitUntil([&] { return performed.size() >= 3; }));
    EXPECT_EQ(performed, (std::vector<SA>{SA::colorPicker, SA::leftHalf, SA::leftHalf}));
}

TEST_F(HostHotKeysTest, CombinationHeldByAnotherClientIsRefused) {
    auto other = Platform::HostHotKeys::open();
    ASSERT_TRUE(other);
    const auto s = *defaultShortcut(SA::micMute);  // ⌃⌥M
    ASSERT_TRUE(other->registerHotKey(s.keyCode, s.modifiers, {1, 1}));

    HotKeyCenter center(hotKeys);
    center.registerHotKeys({{SA::togglePanel, *defaultShortcut(SA::togglePanel)}, {SA::micMute, s}});
    EXPECT_EQ(center.actions(), (std::map<uint32_t, SA>{{1, SA::togglePanel}}));

    other.reset();  // the other client lets go: now it can be ours
    center.registerHotKeys({{SA::togglePanel, *defaultShortcut(SA::togglePanel)}, {SA::micMute, s}});
    EXPECT_EQ(center.actions().size(), 2u);
}

TEST_F(HostHotKeysTest, PostedKeyWithFlagsPressesTheHotKey) {
    auto events = Platform::HostEvents::open();
    ASSERT_TRUE(events);
    // X11 lets a client watch other programs' keys but never filter them.
    EXPECT_FALSE(events->createTap(Platform::TapLocation::session, Platform::TapPlacement::headInsert,
                                   Platform::TapOptions::defaultFilter, 1 << 10,
                                   [](uint32_t, const Platform::EventRef& e) { return e; }));
    HotKeyCenter center(hotKeys);
    std::vector<SA> performed;
    center.setHandler([&](SA a) { performed.push_back(a); });
    center.registerHotKeys({{SA::captureScreen, *defaultShortcut(SA::captureScreen)}});  // ⌃⌥S

    for (bool down : {true, false}) {
        auto e = events->createKeyboardEvent(1, down);
        ASSERT_TRUE(e);
        e->flags = Platform::EventFlags::control | Platform::EventFlags::option;
        events->post(e, Platform::TapLocation::hid);
    }
    ASSERT_TRUE(test::waitUntil([&] { return performed.size() == 1; }));
    EXPECT_EQ(performed[0], SA::captureScreen);
}

/// Typing posts characters through a spare key whose mapping changes for each of them:
/// the combinations stay grabbed through such changes and still arrive after them.
TEST_F(HostHotKeysTest, AKeymapChangeElsewhereLeavesTheGrabsInPlace) {
    int pressed = 0;
    const int handler = hotKeys->installPressHandler([&](Platform::HotKeyID id) {
        if (id.signature != 0x4b4d4150) return false;
        ++pressed;
        return true;
    });
    constexpr uint32_t kControlShift = 0x1000 | 0x200;
    ASSERT_TRUE(hotKeys->registerHotKey(111, kControlShift, {0x4b4d4150, 12}));  // F12

    // Typing a character no key types lends it a spare key for a moment, as here.
    const auto xmodmap = [](const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("xmodmap"), arguments);
        return p.waitForFinished(test::scaled(10000)) ? QString::fromUtf8(p.readAllStandardOutput())
                                                      : QString();
    };
    QString spare;
    for (const QString& line : xmodmap({QStringLiteral("-pke")}).split(u'\n'))
        if (line.trimmed().endsWith(u'=')) spare = line.section(u'=', 0, 0).trimmed();  // "keycode 255"
    ASSERT_FALSE(spare.isEmpty()) << "the keymap has no free key";
    xmodmap({QStringLiteral("-e"), spare + QStringLiteral(" = oe")});
    xmodmap({QStringLiteral("-e"), spare + QStringLiteral(" =")});
    ASSERT_TRUE(xdotool({QStringLiteral("ctrl+shift+F12")}));
    ASSERT_TRUE(test::waitUntil([&] { return pressed == 1; }));
    hotKeys->removePressHandler(handler);
}

/// Keys the keymap names otherwise (the stock one calls F14 and F15 XF86Launch5
/// and XF86Launch6) are grabbed at the key that is there.
TEST_F(HostHotKeysTest, FunctionKeysTheKeymapNamesOtherwiseAreGrabbed) {
    std::vector<uint32_t> pressed;
    const int handler = hotKeys->installPressHandler([&](Platform::HotKeyID id) {
        if (id.signature != 0x46313435) return false;
        pressed.push_back(id.id);
        return true;
    });
    constexpr uint32_t kControlShift = 0x1000 | 0x200;
    ASSERT_TRUE(hotKeys->registerHotKey(107, kControlShift, {0x46313435, 14}));  // F14
    ASSERT_TRUE(hotKeys->registerHotKey(113, kControlShift, {0x46313435, 15}));  // F15
    ASSERT_TRUE(
        xdotool({QStringLiteral("ctrl+shift+XF86Launch6"), QStringLiteral("ctrl+shift+XF86Launch5")}));
    ASSERT_TRUE(test::waitUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (std::vector<uint32_t>{15, 14}));
    hotKeys->removePressHandler(handler);
}

// A hot key that holds the keyboard, on a private display: a second client types into its
// own focused window, as a person would into the window in front.
class HostHotKeysFreezeTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (const QString missing = test::missingTool({QStringLiteral("Xvfb")}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        server = std::make_unique<test::PrivateDisplay>();
        ASSERT_FALSE(server->name().isEmpty()) << "no private X server";
        hotKeys = Platform::HostHotKeys::open();
        ASSERT_TRUE(hotKeys);
        if (!Platform::X11::serialisesCalls(hotKeys->display()))
            GTEST_SKIP() << "Xlib's calls are not locked on this system";
        hotKeys->keyboardHold()->setReplay(
            [this](const std::vector<std::pair<unsigned int, bool>>& keys) {
                replayed.insert(replayed.end(), keys.begin(), keys.end());
            },
            [] {});
        const Shortcut shortcut = *defaultShortcut(SA::colorPicker);  // ⌃⌥P
        const auto ref = hotKeys->registerHotKey(shortcut.keyCode, shortcut.modifiers, {1, 1});
        ASSERT_TRUE(ref);
        hotKeys->installPressHandler([this](Platform::HotKeyID) { return ++presses > 0; });
        hotKeys->setHoldsKeyboard(*ref, true);
        other = XOpenDisplay(server->name().toLocal8Bit().constData());
        ASSERT_TRUE(other);
        window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(other, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(other, window);
        XEvent mapped;
        XWindowEvent(other, window, StructureNotifyMask, &mapped);
        XSetInputFocus(other, window, RevertToParent, CurrentTime);
        XSync(other, False);
    }
    void TearDown() override {
        if (other) XCloseDisplay(other);
        hotKeys.reset();
        server.reset();
        QuillmarTest::TearDown();
    }
    void fake(KeySym sym, bool down) {
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, sym), down, CurrentTime);
    }
    /// Whether the focused window got a press of `sym` until now.
    bool windowGot(KeySym sym) {
        XSync(other, False);
        bool got = false;
        XEvent event;
        while (XCheckWindowEvent(other, window, KeyPressMask, &event))
            got = got || event.xkey.keycode == XKeysymToKeycode(other, sym);
        return got;
    }
    /// The main thread busy for `ms`: it reads nothing and runs no timer.
    static void stall(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    std::unique_ptr<test::PrivateDisplay> server;
    std::shared_ptr<Platform::HostHotKeys> hotKeys;
    _XDisplay* other = nullptr;
    unsigned long window = 0;
    std::vector<std::pair<unsigned int, bool>> replayed;
    int presses = 0;
};

// A key typed right after the hot key, while the main thread is busy and has not read the
// press yet, is the hot key's hold's, not the window's that had the keyboard (our command bar
// just closed, whose key would be lost); a main thread busy past the limit leaves the keyboard
// to the window all the same.
TEST_F(HostHotKeysFreezeTest, AKeyRightAfterAHotKeyWaitsForItsHoldWhileThePressIsUnread) {
    for (const bool pastTheLimit : {false, true}) {
        SCOPED_TRACE(pastTheLimit ? "busy past the limit" : "busy a moment");
        replayed.clear();
        const int before = presses;
        for (const KeySym sym : {XK_Control_L, XK_Alt_L, XK_p}) fake(sym, true);
        for (const KeySym sym : {XK_p, XK_Alt_L, XK_Control_L}) fake(sym, false);
        fake(XK_a, true);
        fake(XK_a, false);
        XSync(other, False);
        QElapsedTimer busy;
        busy.start();
        if (!pastTheLimit) {
            stall(300);
            EXPECT_FALSE(windowGot(XK_a)) << "the key reached the window before the hot key was read";
            const unsigned int a = XKeysymToKeycode(other, XK_a);
            // Read now: its hold takes the key, and types it again as its ticket ends unused.
            ASSERT_TRUE(test::waitUntil([&] { return presses > before && !replayed.empty(); }));
            EXPECT_EQ(replayed, (std::vector<std::pair<unsigned int, bool>>{{a, true}, {a, false}}));
            EXPECT_FALSE(windowGot(XK_a));
            continue;
        }
        bool got = false;
        while (!got && busy.elapsed() < 3 * Platform::HostHotKeys::kFreezeLimitMs) {
            stall(20);
            got = windowGot(XK_a);
        }
        EXPECT_TRUE(got) << "the keyboard stayed frozen while the main thread was busy";
        EXPECT_GE(busy.elapsed(), Platform::HostHotKeys::kFreezeLimitMs - 50) << "let go before its limit";
        // Read at last, the press still acts; the key went by already.
        ASSERT_TRUE(test::waitUntil([&] { return presses > before; }));
        EXPECT_TRUE(replayed.empty());
    }
}

// A hot key whose hold let go of the keyboard while it was still down (its action done) has its
// release go to the focused window: its next press is a press all the same, never taken for the
// key repeating, round after round.
TEST_F(HostHotKeysFreezeTest, APressAfterAReleaseThatWentElsewhereActs) {
    const unsigned int p = XKeysymToKeycode(other, XK_p);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        for (const KeySym sym : {XK_Control_L, XK_Alt_L, XK_p}) fake(sym, true);
        XSync(other, False);
        ASSERT_TRUE(
            test::waitUntil([&] { return presses == round && !hotKeys->keyboardHold()->isHolding(); }));
        for (const KeySym sym : {XK_p, XK_Alt_L, XK_Control_L}) fake(sym, false);
        XSync(other, False);
        // The release reached the window, not us.
        bool released = false;
        ASSERT_TRUE(test::waitUntil([&] {
            XEvent event;
            while (XCheckWindowEvent(other, window, KeyReleaseMask, &event))
                released = released || event.xkey.keycode == p;
            return released;
        }));
    }
}

}  // namespace
}  // namespace quillmar
