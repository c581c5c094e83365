#include "Platform/Input/InputTargetCache.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QProcess>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;
using Targets = Platform::DeviceStream::Targets;

/// A private X server with openbox and real terminals, so that focus, stacking and
/// the pointer belong to this test alone.
class HostInputTargetCacheTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (const QString missing =
                test::missingTool({u"Xvfb"_s, u"openbox"_s, u"xterm"_s, u"xdotool"_s, u"xprop"_s});
            !missing.isEmpty())
            GTEST_SKIP() << qPrintable(missing) << " is not installed";
        display = test::startPrivateX(m_xvfb, u"1440x900x24"_s);
        ASSERT_FALSE(display.isEmpty());
        env = test::displayEnvironment(display);
        ASSERT_TRUE(test::startWindowManager(m_wm, env, root()));
        x = XOpenDisplay(display.toUtf8().constData());
        ASSERT_TRUE(x);
    }
    void TearDown() override {
        if (x) XCloseDisplay(x);
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) stop(**it);
        stop(m_wm);
        stop(m_xvfb);
        QuillmarTest::TearDown();
    }
    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(3000)) p.kill(), p.waitForFinished();
    }
    /// A terminal titled `title` at `geometry` (columns x rows + left + top); its window.
    uint64_t terminal(const QString& title, const QString& geometry, int64_t* pid) {
        auto& p = *m_processes.emplace_back(std::make_unique<QProcess>());
        p.setProcessEnvironment(env);
        p.start(u"xterm"_s, {u"-T"_s, title, u"-geometry"_s, geometry});
        QString id;
        test::waitUntil([&] { return !(id = test::windowNamed(env, title)).isEmpty(); }, 15000);
        *pid = p.processId();
        return id.toULongLong();
    }
    /// Moves the pointer as a mouse does (raw motion, not a warp).
    void movePointer(int px, int py) {
        XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
        XSync(x, False);
    }
    bool tool(const QString& name, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(name, args);
        return p.waitForFinished(test::scaled(10000)) && p.exitCode() == 0;
    }

    QString display;
    QProcessEnvironment env;
    Display* x = nullptr;
    QProcess m_xvfb, m_wm;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(HostInputTargetCacheTest, FollowsFocusPointerMappingStackingAndProcessNumbers) {
    int64_t leftPid = 0, rightPid = 0, coverPid = 0;
    const uint64_t left = terminal(u"targets-left"_s, u"60x20+40+60"_s, &leftPid);
    const uint64_t right = terminal(u"targets-right"_s, u"60x20+760+60"_s, &rightPid);
    ASSERT_NE(left, 0u);
    ASSERT_NE(right, 0u);
    Platform::InputTargetCache cache;
    ASSERT_TRUE(cache.start(display.toUtf8()));
    auto targetsAre = [&](const std::function<bool(const Targets&)>& expected) {
        return test::waitUntil([&] { return expected(cache.targets()); }, 10000);
    };

    // Focus, as the window manager announces it.
    for (const auto& [window, pid] : {std::pair{left, leftPid}, std::pair{right, rightPid}}) {
        ASSERT_TRUE(tool(u"xdotool"_s, {u"windowactivate"_s, QString::number(window)}));
        EXPECT_TRUE(targetsAre([&, w = window, p = pid](const Targets& t) {
            return t.focusedWindow == w && t.focusedPid == p;
        })) << window;
    }

    // The pointer: its place (y up from the screen's lower edge) and the window under it.
    struct Place {
        QPoint at;
        uint64_t window;
        int64_t pid;
    };
    for (const Place& p : {Place{{200, 150}, left, leftPid}, Place{{900, 200}, right, rightPid},
                           Place{{700, 800}, 0, 0}, Place{{210, 160}, left, leftPid}}) {
        movePointer(p.at.x(), p.at.y());
        EXPECT_TRUE(targetsAre([&](const Targets& t) {
            return t.located && t.position == QPointF(p.at.x(), 900 - p.at.y()) &&
                   t.pointerWindow == p.window && t.pointerPid == p.pid;
        })) << p.at.x()
            << "," << p.at.y();
    }

    // A window unmapped and mapped again under a pointer that does not move.
    ASSERT_TRUE(tool(u"xdotool"_s, {u"windowunmap"_s, QString::number(left)}));
    EXPECT_TRUE(targetsAre([](const Targets& t) { return t.pointerWindow == 0; }));
    ASSERT_TRUE(tool(u"xdotool"_s, {u"windowmap"_s, QString::number(left)}));
    EXPECT_TRUE(
        targetsAre([&](const Targets& t) { return t.pointerWindow == left && t.pointerPid == leftPid; }));

    // A new window over it, then the old one raised above it again.
    const uint64_t cover = terminal(u"targets-cover"_s, u"40x10+100+80"_s, &coverPid);
    ASSERT_NE(cover, 0u);
    EXPECT_TRUE(
        targetsAre([&](const Targets& t) { return t.pointerWindow == cover && t.pointerPid == coverPid; }));
    ASSERT_TRUE(tool(u"xdotool"_s, {u"windowactivate"_s, QString::number(left)}));
    EXPECT_TRUE(targetsAre([&](const Targets& t) {
        return t.pointerWindow == left && t.focusedWindow == left && t.focusedPid == leftPid;
    }));

    // The client changes the process it names; a window that goes leaves nothing behind.
    ASSERT_TRUE(tool(u"xprop"_s, {u"-id"_s, QString::number(left), u"-f"_s, u"_NET_WM_PID"_s, u"32c"_s,
                                  u"-set"_s, u"_NET_WM_PID"_s, u"4242"_s}));
    EXPECT_TRUE(targetsAre([&](const Targets& t) { return t.pointerPid == 4242 && t.focusedPid == 4242; }));
    stop(*m_processes[0]);
    EXPECT_TRUE(
        targetsAre([&](const Targets& t) { return t.pointerWindow == cover && t.focusedWindow != left; }));
}

}  // namespace
}  // namespace quillmar
