#include "Core/FeatureStore.h"
#include "Features/Input/Engine/KeyPosting.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/InputShared.h"
#include "Features/Input/System/FocusFollowsMouse.h"
#include "Features/Input/System/SuperKeyController.h"
#include "Platform/Input/HostInputDevices.h"
#include "Platform/Input/HostInputHardware.h"
#include "Platform/Input/HostKeyMappings.h"
#include "Platform/Input/PointerSettingsFollower.h"
#include "Platform/Input/X11Input.h"
#include "Platform/Platform.h"
#include "support/GuardOwner.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status  // Xlib names a type so; the tests mean the controller's status

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;

TEST(GuardOwner, HoldsAGuardUntilKilled) { test::holdGuardIfAsked(); }

/// A private X server (and, for the window tests, openbox), so that keymaps, groups and
/// the focus never change on a display other tests share.
/// What the restore programs of a few keyboards take after their guard's owner died.
constexpr int kRestoresMs = 20000;

class InputHostTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (const QString missing = test::missingTool({u"Xvfb"_s, u"setxkbmap"_s}); !missing.isEmpty())
            GTEST_SKIP() << qPrintable(missing) << " is not installed";
        m_oldDisplay = qgetenv("DISPLAY");
        display = test::startPrivateX(m_xvfb);
        ASSERT_FALSE(display.isEmpty());
        qputenv("DISPLAY", display.toUtf8());
        env = test::displayEnvironment(display);
        x = XOpenDisplay(nullptr);
        ASSERT_TRUE(x);
    }
    void TearDown() override {
        Platform::install(Platform::simulatedServices(std::make_shared<SimMachine>()));
        if (x) XCloseDisplay(x);
        for (QProcess* p : {&m_xterm2, &m_xterm1, &m_wm, &m_xvfb})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) p->kill(), p->waitForFinished();
            }
        qputenv("DISPLAY", m_oldDisplay);
        QuillmarTest::TearDown();
    }
    /// Moves the pointer as a mouse does (a warp, as xdotool makes, is no movement
    /// of the hand and starts nothing).
    void movePointer(int px, int py) {
        XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
        XSync(x, False);
    }
    QString tool(const QString& name, const QStringList& args) {
        return test::runTool(env, name, args).trimmed();
    }

    QString display;
    QProcessEnvironment env;
    Display* x = nullptr;
    QProcess m_xvfb, m_wm, m_xterm1, m_xterm2;
    QByteArray m_oldDisplay;
};

constexpr int kCapsKeycode = 66;  // KEY_CAPSLOCK + 8
constexpr int kAKeycode = 38;     // KEY_A + 8

TEST_F(InputHostTest, TheSuperKeyMappingIsPutBackAfterAKillAndOtherKeyboardsKeepTheirs) {
    ASSERT_TRUE(QFileInfo(QStringLiteral(QUILLMAR_RESTORE_TOOL)).isExecutable());
    auto mappings = Platform::HostKeyMappings::open();
    ASSERT_TRUE(mappings);
    auto services = Platform::services();
    services.keyMappings = mappings;
    Platform::install(services);

    const auto keyboards = Platform::X11Input::keyboards(x);
    ASSERT_GE(keyboards.size(), 2u) << "the server's keyboard and its XTest keyboard";
    // The user's own change on one keyboard: A types b there.
    const int other = keyboards.back().id;
    Platform::X11Input::KeyDefinition b{{{u"ONE_LEVEL"_s, {XK_b}}}, 0};
    ASSERT_TRUE(Platform::X11Input::writeKey(x, other, kAKeycode, b));
    const auto capsBefore = Platform::X11Input::readKey(x, keyboards.front().id, kCapsKeycode);
    ASSERT_TRUE(capsBefore);
    ASSERT_EQ(capsBefore->groups.front().symbols.front(), (unsigned long)XK_Caps_Lock);

    RestoreGuard::Commands restore;
    {
        SuperKeyController controller(defaults());
        controller.update(SuperKeySource::capsLock);
        ASSERT_TRUE(test::waitUntil([&] {
            controller.drain();
            return controller.status() == SuperKeyController::Status::active;
        }));
        for (const auto& k : keyboards)
            EXPECT_EQ(Platform::X11Input::firstSymbol(x, k.id, kCapsKeycode), (unsigned long)XK_F18);
        EXPECT_EQ(Platform::X11Input::readKey(x, keyboards.front().id, kCapsKeycode)->modifiers, 0u);
        ASSERT_TRUE(controller.guard());
        restore = controller.guard()->commands();
        // The controller goes without a word: its mapping stays, as when the application dies.
    }
    ASSERT_EQ(restore.size(), keyboards.size());
    ASSERT_TRUE(test::killOwnerOf(restore));
    // The guard starts the restore program once per keyboard, one after another: a loaded
    // machine takes seconds for each start.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const auto& k : keyboards)
                if (Platform::X11Input::firstSymbol(x, k.id, kCapsKeycode) != XK_Caps_Lock) return false;
            return true;
        },
        kRestoresMs));
    EXPECT_EQ(*Platform::X11Input::readKey(x, keyboards.front().id, kCapsKeycode), *capsBefore);
    EXPECT_EQ(Platform::X11Input::firstSymbol(x, other, kAKeycode), (unsigned long)XK_b);
}

// A keyboard that comes after the mapping was installed gets it when its key arrives
// unmapped, and the guard is armed again so that it too gets its own key back.
TEST_F(InputHostTest, AKeyboardMappedLaterIsPutBackAfterAKillToo) {
    auto mappings = Platform::HostKeyMappings::open();
    ASSERT_TRUE(mappings);
    auto services = Platform::services();
    services.keyMappings = mappings;
    Platform::install(services);
    const size_t before = Platform::X11Input::keyboards(x).size();

    RestoreGuard::Commands restore;
    {
        SuperKeyController controller(defaults());
        controller.update(SuperKeySource::capsLock);
        ASSERT_TRUE(test::waitUntil([&] {
            controller.drain();
            return controller.status() == SuperKeyController::Status::active;
        }));
        ASSERT_TRUE(controller.guard());
        ASSERT_EQ(controller.guard()->commands().size(), before);

        // A keyboard plugged in now: a new master brings a keyboard of its own, with
        // the server's keymap.
        XIAddMasterInfo add{XIAddMaster, const_cast<char*>("Later"), True, True};
        ASSERT_EQ(XIChangeHierarchy(x, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1), Success);
        XSync(x, False);
        ASSERT_TRUE(test::waitUntil([&] { return Platform::X11Input::keyboards(x).size() > before; }));
        const auto keyboards = Platform::X11Input::keyboards(x);
        const int later = keyboards.back().id;
        ASSERT_EQ(Platform::X11Input::firstSymbol(x, later, kCapsKeycode), (unsigned long)XK_Caps_Lock);

        controller.keyboardLostMapping();
        ASSERT_TRUE(test::waitUntil([&] {
            controller.drain();
            return controller.guard() && controller.guard()->commands().size() == keyboards.size();
        })) << "the guard still covers only the keyboards of the first installation";
        EXPECT_EQ(Platform::X11Input::firstSymbol(x, later, kCapsKeycode), (unsigned long)XK_F18);
        restore = controller.guard()->commands();
    }
    ASSERT_TRUE(test::killOwnerOf(restore));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const auto& k : Platform::X11Input::keyboards(x))
                if (Platform::X11Input::firstSymbol(x, k.id, kCapsKeycode) != XK_Caps_Lock) return false;
            return true;
        },
        kRestoresMs));
}

// A device that comes later (as the virtual ones do) takes the user's keymap and the
// user's driver settings of another device, instead of the server's defaults.
TEST_F(InputHostTest, ANewDeviceTakesTheUsersKeymapAndPointerSettings) {
    const auto keyboards = Platform::X11Input::keyboards(x);
    const auto pointers = Platform::X11Input::pointers(x);
    ASSERT_FALSE(keyboards.empty());
    ASSERT_FALSE(pointers.empty());
    XIAddMasterInfo add{XIAddMaster, const_cast<char*>("Later"), True, True};
    ASSERT_EQ(XIChangeHierarchy(x, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1), Success);
    XSync(x, False);
    ASSERT_TRUE(test::waitUntil([&] {
        return Platform::X11Input::keyboards(x).size() > keyboards.size() &&
               Platform::X11Input::pointers(x).size() > pointers.size();
    }));
    const int keyboard = Platform::X11Input::keyboards(x).back().id;
    const int pointer = Platform::X11Input::pointers(x).back().id;

    // The user's layout: A types b on the keyboard they use.
    Platform::X11Input::KeyDefinition b{{{u"ONE_LEVEL"_s, {XK_b}}}, 0};
    ASSERT_TRUE(Platform::X11Input::writeKey(x, keyboards.front().id, kAKeycode, b));
    ASSERT_EQ(Platform::X11Input::firstSymbol(x, keyboard, kAKeycode), (unsigned long)XK_a);
    EXPECT_TRUE(Platform::X11Input::copyKeymap(x, keyboards.front().id, keyboard));
    EXPECT_EQ(Platform::X11Input::firstSymbol(x, keyboard, kAKeycode), (unsigned long)XK_b);

    // Xvfb's devices have no driver settings: both get libinput's as its driver makes them
    // (8-bit integers, and a FLOAT), the user's on the device they use.
    const auto define = [&](int device, const char* name, bool real, double value) {
        const Atom atom = XInternAtom(x, name, False);
        if (real) {
            float f = float(value);
            XIChangeProperty(x, device, atom, XInternAtom(x, "FLOAT", False), 32, XIPropModeReplace,
                             reinterpret_cast<unsigned char*>(&f), 1);
        } else {
            unsigned char c = (unsigned char)value;
            XIChangeProperty(x, device, atom, XA_INTEGER, 8, XIPropModeReplace, &c, 1);
        }
        XSync(x, False);
    };
    const int mouse = pointers.front().id;
    define(mouse, "libinput Natural Scrolling Enabled", false, 1);
    define(mouse, "libinput Accel Speed", true, -0.5);
    define(pointer, "libinput Natural Scrolling Enabled", false, 0);
    define(pointer, "libinput Accel Speed", true, 0);
    EXPECT_EQ(Platform::X11Input::copyPointerSettings(x, mouse, pointer), 2);
    EXPECT_EQ(Platform::X11Input::property(x, pointer, "libinput Natural Scrolling Enabled"),
              (std::vector<double>{1}));
    EXPECT_EQ(Platform::X11Input::property(x, pointer, "libinput Accel Speed"), (std::vector<double>{-0.5}));
}

// The user changes the mouse's settings while the virtual pointer stands in for it: each
// change reaches the virtual pointer; a touch surface's, another program's pointer's, and
// settings that are no driver setting of a mouse do not.
TEST_F(InputHostTest, LaterChangesOfTheMousesSettingsReachTheVirtualPointer) {
    // Xvfb's pointers stand in: the XTest pointer as the user's mouse (with a device node,
    // as the kernel's devices have), a second master's as ours, a third's as a touch surface.
    const int before = int(Platform::X11Input::pointers(x).size());
    for (const char* master : {"Quillmar virtual", "Touch"}) {
        XIAddMasterInfo add{XIAddMaster, const_cast<char*>(master), True, True};
        ASSERT_EQ(XIChangeHierarchy(x, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1), Success);
    }
    XSync(x, False);
    ASSERT_TRUE(test::waitUntil([&] { return int(Platform::X11Input::pointers(x).size()) == before + 2; }));
    const auto idOf = [&](const QString& name) {
        for (const auto& d : Platform::X11Input::pointers(x))
            if (d.name == name) return d.id;
        return 0;
    };
    const int mouse = idOf(u"Virtual core XTEST pointer"_s), ours = idOf(u"Quillmar virtual XTEST pointer"_s),
              touch = idOf(u"Touch XTEST pointer"_s);
    ASSERT_TRUE(mouse && ours && touch);
    const auto setFloat = [&](int device, const char* name, float value) {
        XIChangeProperty(x, device, XInternAtom(x, name, False), XInternAtom(x, "FLOAT", False), 32,
                         XIPropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
        XSync(x, False);
    };
    const auto setByte = [&](int device, const char* name, unsigned char value) {
        XIChangeProperty(x, device, XInternAtom(x, name, False), XA_INTEGER, 8, XIPropModeReplace, &value, 1);
        XSync(x, False);
    };
    const auto setNode = [&](int device, const char* node) {
        XIChangeProperty(x, device, XInternAtom(x, "Device Node", False), XA_STRING, 8, XIPropModeReplace,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(node)), int(std::strlen(node)));
        XSync(x, False);
    };
    setNode(mouse, "/dev/input/event7");
    setNode(touch, "/dev/input/event8");
    setByte(touch, "libinput Tapping Enabled", 1);
    for (int d : {mouse, ours, touch}) {
        setFloat(d, "libinput Accel Speed", 0);
        setByte(d, "libinput Natural Scrolling Enabled", 0);
        setByte(d, "libinput Left Handed Enabled", 0);
    }
    const auto value = [&](int device, const char* name) {
        return Platform::X11Input::property(x, device, name).value_or(std::vector<double>{}).at(0);
    };

    Platform::PointerSettingsFollower follower;
    ASSERT_TRUE(follower.start(display.toUtf8()));
    follower.follow(ours);

    setFloat(mouse, "libinput Accel Speed", -0.5f);
    EXPECT_TRUE(test::waitUntil([&] { return value(ours, "libinput Accel Speed") == -0.5; }));
    setByte(mouse, "libinput Natural Scrolling Enabled", 1);
    EXPECT_TRUE(test::waitUntil([&] { return value(ours, "libinput Natural Scrolling Enabled") == 1; }));

    // What must not be copied, then one change that must: once that one arrived, the others
    // (told before it) were seen and passed over.
    setByte(touch, "libinput Left Handed Enabled", 1);
    setByte(mouse, "Some Other Setting", 1);
    setByte(ours, "libinput Natural Scrolling Enabled", 0);
    setFloat(mouse, "libinput Accel Speed", 0.75f);
    EXPECT_TRUE(test::waitUntil([&] { return value(ours, "libinput Accel Speed") == 0.75; }));
    EXPECT_EQ(value(ours, "libinput Left Handed Enabled"), 0) << "a touch surface keeps its own settings";
    EXPECT_FALSE(Platform::X11Input::property(x, ours, "Some Other Setting"));
    EXPECT_EQ(value(mouse, "libinput Natural Scrolling Enabled"), 1)
        << "our own change went back to the mouse";
}

TEST_F(InputHostTest, InputSourcesAreTheKeyboardGroups) {
    tool(u"setxkbmap"_s, {u"-layout"_s, u"us,de"_s});
    auto keyboard = Platform::HostKeyboardState::open();
    ASSERT_TRUE(keyboard);
    auto services = Platform::services();
    services.keyboardState = keyboard;
    Platform::install(services);
    const auto sources = keyboard->inputSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].id, u"de"_s);
    EXPECT_EQ(keyboard->currentInputSource(), u"us"_s);
    InputSources::selectNext();
    EXPECT_TRUE(test::waitUntil([&] { return keyboard->currentInputSource() == u"de"_s; }));
    EXPECT_EQ(keyboard->translate(0x10, false), u"z"_s) << "the Y key types z in the German group";
    InputSources::selectNext();
    EXPECT_TRUE(test::waitUntil([&] { return keyboard->currentInputSource() == u"us"_s; }));
    EXPECT_EQ(InputSources::label(0x10), u"Y"_s);
    EXPECT_EQ(InputSources::label(49), u"Space"_s);

    ASSERT_TRUE(keyboard->setCapsLock(true));
    EXPECT_TRUE(test::waitUntil([&] { return keyboard->capsLock() == true; }));
    CapsLock::toggle();
    EXPECT_TRUE(test::waitUntil([&] { return keyboard->capsLock() == false; }));
}

// Another client holding the keyboard (a screen locker) is secure input, named after the
// window that appeared with it; giving the keyboard back ends it.
TEST_F(InputHostTest, AnotherClientsKeyboardGrabIsSecureInputNamedAfterItsWindow) {
    auto keyboard = Platform::HostKeyboardState::open();
    ASSERT_TRUE(keyboard);
    keyboard->watchSecureInput(true);
    EXPECT_FALSE(keyboard->isSecureInputOn());

    // The monitor's own look at the keyboard (a grab it lets go at once) may still be on its way.
    ASSERT_TRUE(test::waitUntil([&] {
        return XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
               GrabSuccess;
    }));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window locker = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 200, 100, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    const QByteArray title = "Unlock the screen";
    XChangeProperty(x, locker, XInternAtom(x, "_NET_WM_NAME", False), XInternAtom(x, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.constData()),
                    int(title.size()));
    XMapRaised(x, locker);
    XSync(x, False);
    EXPECT_TRUE(test::waitUntil([&] { return keyboard->isSecureInputOn(); }));
    EXPECT_EQ(keyboard->secureInputHolderName(), u"Unlock the screen"_s);

    XUngrabKeyboard(x, CurrentTime);
    XUnmapWindow(x, locker);
    XSync(x, False);
    EXPECT_TRUE(test::waitUntil([&] { return !keyboard->isSecureInputOn(); }));
    keyboard->watchSecureInput(false);
}

// A pointing device that comes or goes on the server is announced.
TEST_F(InputHostTest, PointingDevicesThatComeAndGoAreAnnounced) {
    auto pointers = Platform::HostPointerDevices::open();
    ASSERT_TRUE(pointers);
    int announced = 0;
    QObject::connect(pointers.get(), &Platform::PointerDevices::devicesChanged, [&] { ++announced; });
    pointers->watch(true);
    XIAddMasterInfo add{XIAddMaster, const_cast<char*>("Second seat"), True, True};
    ASSERT_EQ(XIChangeHierarchy(x, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1), Success);
    XSync(x, False);
    EXPECT_TRUE(test::waitUntil([&] { return announced > 0; }));
    pointers->watch(false);
}

TEST_F(InputHostTest, FocusFollowsThePointerBetweenTwoTerminals) {
    if (const QString missing = test::missingTool({u"openbox"_s, u"xterm"_s, u"xdotool"_s});
        !missing.isEmpty())
        GTEST_SKIP() << qPrintable(missing) << " is not installed";
    ASSERT_TRUE(test::startWindowManager(m_wm, env, root()));
    m_xterm1.setProcessEnvironment(env);
    m_xterm2.setProcessEnvironment(env);
    m_xterm1.start(u"xterm"_s, {u"-T"_s, u"ffm-left"_s, u"-geometry"_s, u"60x20+40+60"_s});
    m_xterm2.start(u"xterm"_s, {u"-T"_s, u"ffm-right"_s, u"-geometry"_s, u"60x20+700+60"_s});
    QString left, right;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            left = test::windowNamed(env, u"ffm-left"_s);
            right = test::windowNamed(env, u"ffm-right"_s);
            return !left.isEmpty() && !right.isEmpty();
        },
        15000));
    auto services = Platform::hostServices(std::make_shared<SimMachine>());
    Platform::install(services);
    InputPreferences prefs(defaults());
    prefs.focusDelay.set(0.1);
    FocusFollowsMouse focus(prefs);
    focus.configure(true, {});
    ASSERT_TRUE(focus.isEnabled());

    for (const auto& [target, x0] : {std::pair{right, 900}, std::pair{left, 200}}) {
        // The pointer watch starts on a thread of its own and may miss the first moves: the
        // pointer moves on a little every half second, resting in between, as a hand does.
        QElapsedTimer sinceMove;
        int step = 0;
        EXPECT_TRUE(test::waitUntil(
            [&, t = target, x0 = x0] {
                if (!sinceMove.isValid() || sinceMove.elapsed() >= 500) {
                    movePointer(x0 + step % 2 * 5, 200 + step % 2 * 5);
                    ++step;
                    sinceMove.start();
                }
                return tool(u"xdotool"_s, {u"getactivewindow"_s}) == t;
            },
            8000))
            << qPrintable(target);
    }
    // Excluded applications keep the keyboard where it is.
    focus.configure(true, {int64_t(m_xterm2.processId())});
    movePointer(900, 200);
    movePointer(905, 210);
    const int before = focus.focusCount();
    test::waitUntil([&] { return !focus.isTiming(); }, 2000);
    focus.drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(focus.focusCount(), before);
    EXPECT_EQ(tool(u"xdotool"_s, {u"getactivewindow"_s}), left);
    focus.configure(false, {});
}

TEST_F(InputHostTest, AGrabbedDeviceIsReadBackRewrittenThroughUinput) {
    if (::access("/dev/uinput", W_OK) != 0) GTEST_SKIP() << "this kernel offers no /dev/uinput to write";
    // A mouse of our own making stands in for the hardware.
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, "Quillmar test wheel mouse");
    libevdev_enable_event_type(dev, EV_REL);
    for (unsigned c : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES})
        libevdev_enable_event_code(dev, EV_REL, c, nullptr);
    libevdev_enable_event_type(dev, EV_KEY);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_uinput* mouse = nullptr;
    ASSERT_EQ(libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &mouse), 0);
    libevdev_free(dev);
    auto stream = Platform::HostInputDevices::open(nullptr);
    ASSERT_TRUE(stream->canTap()) << qPrintable(stream->unavailableReason());
    auto services = Platform::services();
    services.inputEvents = stream;
    Platform::install(services);
    FeatureStore store(defaults());
    store.set(FeatureID::mouseScroll, true);
    InputCoordinator::shared().apply(store);
    // Our virtual pointer appears as a device of its own; read what it writes.
    libevdev* out = nullptr;
    int outFd = -1;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const QString& n : QDir(u"/dev/input"_s).entryList({u"event*"_s}, QDir::System)) {
                const int fd =
                    ::open(QFile::encodeName(u"/dev/input/"_s + n).constData(), O_RDONLY | O_NONBLOCK);
                if (fd < 0) continue;
                libevdev* d = nullptr;
                if (libevdev_new_from_fd(fd, &d) == 0 &&
                    QByteArray(libevdev_get_name(d)) == "Quillmar virtual pointer") {
                    out = d;
                    outFd = fd;
                    return true;
                }
                if (d) libevdev_free(d);
                ::close(fd);
            }
            return false;
        },
        5000));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto devices = stream->devices();
        return std::any_of(devices.begin(), devices.end(), [&](const auto& d) {
            return d.name == u"Quillmar test wheel mouse"_s && stream->isGrabbed(d.id);
        });
    }));
    libevdev_uinput_write_event(mouse, EV_REL, REL_WHEEL_HI_RES, -120);
    libevdev_uinput_write_event(mouse, EV_REL, REL_WHEEL, -1);
    libevdev_uinput_write_event(mouse, EV_SYN, SYN_REPORT, 0);
    int wheel = 0;
    EXPECT_TRUE(test::waitUntil([&] {
        input_event e;
        while (libevdev_next_event(out, LIBEVDEV_READ_FLAG_NORMAL, &e) == LIBEVDEV_READ_STATUS_SUCCESS)
            if (e.type == EV_REL && e.code == REL_WHEEL) wheel += e.value;
        return wheel != 0;
    }));
    EXPECT_EQ(wheel, 1) << "reversed";
    InputCoordinator::shared().shutdown();
    libevdev_free(out);
    ::close(outFd);
    libevdev_uinput_destroy(mouse);
}

}  // namespace
}  // namespace quillmar
