#include "Core/HUD.h"
#include "Features/Tools/Cleaning/CleaningMode.h"
#include "Platform/InputLock/HostInputLock.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <QProcess>
#include <QStandardPaths>

#include <X11/Xlib.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// A plain X11 window of the test's own that takes the input focus and
/// counts the key presses it receives.
class KeyWindow {
public:
    KeyWindow() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~KeyWindow() {
        if (!m_display) return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool valid() const { return m_display != nullptr; }
    bool focus() {
        if (!test::waitUntil([&] { return pump(), m_mapped; }, 3000)) return false;
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
        return true;
    }
    /// Reads what arrived; returns the key presses counted so far.
    int pump() {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == KeyPress) ++m_keys;
            if (e.type == MapNotify) m_mapped = true;
        }
        return m_keys;
    }

private:
    Display* m_display;
    Window m_window = 0;
    int m_keys = 0;
    bool m_mapped = false;
};

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(u"xdotool"_s, args);
    return p.waitForFinished(test::scaled(5000)) && p.exitCode() == 0;
}

class HostInputLockTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
        ASSERT_FALSE(QStandardPaths::findExecutable(u"xdotool"_s).isEmpty());
        ASSERT_TRUE(window.valid());
        ASSERT_TRUE(window.focus());
        // The window gets keys before anything is locked, or the test proves nothing.
        ASSERT_TRUE(xdotool({u"key"_s, u"a"_s}));
        ASSERT_TRUE(test::waitUntil([&] { return window.pump() == 1; }, 3000));
    }
    KeyWindow window;
};

}  // namespace

TEST_F(HostInputLockTest, LockedKeysReachNobodyAndASecondGrabIsRefused) {
    auto lock = Platform::HostInputLock::open();
    ASSERT_TRUE(lock);
    ASSERT_FALSE(lock->lock(false));
    ASSERT_TRUE(xdotool({u"key"_s, u"b"_s}));
    ASSERT_TRUE(xdotool({u"keydown"_s, u"Super_L"_s, u"Super_R"_s}));
    EXPECT_TRUE(test::waitUntil([&] { return lock->keysDown() == std::set<uint32_t>{54, 55}; }, 3000));
    ASSERT_TRUE(xdotool({u"keyup"_s, u"Super_L"_s, u"Super_R"_s}));
    EXPECT_EQ(window.pump(), 1);

    auto other = Platform::HostInputLock::open();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->lock(false), u"Another app is holding the keyboard"_s);

    lock->unlock();
    ASSERT_TRUE(xdotool({u"key"_s, u"c"_s}));
    EXPECT_TRUE(test::waitUntil([&] { return window.pump() == 2; }, 3000));
}

TEST_F(HostInputLockTest, CleaningModeLocksAndTheUnlockCombinationReleasesIt) {
    auto services = Platform::services();
    services.inputLock = Platform::HostInputLock::open();
    ASSERT_TRUE(services.inputLock);
    Platform::install(services);
    HUD::shared().isEnabled = [] { return true; };
    CleaningMode mode;
    mode.showsOverlay = false;
    mode.start();
    ASSERT_TRUE(test::waitUntil([&] { return mode.phase() == CleaningMode::Phase::locked; }, 3000));
    ASSERT_TRUE(xdotool({u"key"_s, u"d"_s}));
    EXPECT_EQ(window.pump(), 1);

    ASSERT_TRUE(xdotool({u"keydown"_s, u"Super_L"_s, u"Super_R"_s}));
    EXPECT_TRUE(test::waitUntil([&] { return mode.phase() == CleaningMode::Phase::releasing; }, 6000));
    ASSERT_TRUE(xdotool({u"keyup"_s, u"Super_L"_s, u"Super_R"_s}));
    EXPECT_TRUE(test::waitUntil([&] { return mode.phase() == CleaningMode::Phase::off; }, 3000));
    EXPECT_EQ(HUD::shared().message(), u"Keyboard unlocked"_s);
    ASSERT_TRUE(xdotool({u"key"_s, u"e"_s}));
    EXPECT_TRUE(test::waitUntil([&] { return window.pump() == 2; }, 3000));
}
