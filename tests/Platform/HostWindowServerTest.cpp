#include "Core/EventTap.h"
#include "Core/FrontmostApp.h"
#include "Core/Preferences.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowDragging.h"
#include "Features/WindowLayout/WindowManager.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/HostWindowServer.h"
#include "Platform/Workspace/Workspace.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <cmath>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace quillmar {
namespace {

using L = WindowManager::Layout;
using namespace Qt::StringLiterals;

/// A private X server with openbox and one xterm window, so that moving, raising and
/// grabbing cannot disturb the tests that share the session's display.
class HostWindowServerTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        for (const char* tool : {"Xvfb", "openbox", "xterm", "xdotool", "xprop", "wmctrl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_oldDisplay = qgetenv("DISPLAY");
        m_display = test::startPrivateX(m_xvfb);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        qputenv("DISPLAY", m_display.toUtf8());
        ASSERT_TRUE(test::startWindowManager(m_wm, test::displayEnvironment(m_display), {}, true))
            << "openbox never managed the screen";
        // The process-wide tap and frontmost-app tracker live beyond this test's X
        // server: they must stay on the simulated facilities.
        EventTap::shared();
        FrontmostApp::shared();
        services = Platform::hostServices(std::make_shared<SimMachine>());
        ASSERT_TRUE(std::dynamic_pointer_cast<Platform::HostWindowServer>(services.windowServer));
        Platform::install(services);

        m_title = u"quillmar-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
        m_xterm.start(u"xterm"_s, {u"-T"_s, m_title, u"-geometry"_s, u"80x24+200+150"_s});
        ASSERT_TRUE(test::waitUntil([&] { return (window = findWindow()) != 0; }, 10000))
            << "no xterm window";
        const auto info = WindowServer::info(window);
        ASSERT_TRUE(info);
        pid = info->pid;
        app = std::make_shared<Platform::RunningApplication>(pid, u"org.xterm"_s, u"XTerm"_s,
                                                             Platform::ActivationPolicy::regular);
        FrontmostApp::shared().setLast(app);
        preferences = std::make_unique<Preferences>(defaults());
        manager.setPreferences(preferences.get());
        services.windowServer->activate(window);
        ASSERT_TRUE(test::waitUntil([&] { return WindowManager::focusedWindow() != nullptr; }, 5000));
    }
    void TearDown() override {
        FrontmostApp::shared().setLast(nullptr);
        WindowDragging::shared().configure(false, false);
        WindowDragging::shared().setWindowManager(nullptr);
        WindowDragging::shared().mover().drain();
        Platform::install(Platform::simulatedServices(std::make_shared<SimMachine>()));
        services = {};
        for (QProcess* p : {&m_xterm, &m_wm, &m_xvfb})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) p->kill(), p->waitForFinished();
            }
        if (!m_oldDisplay.isNull()) qputenv("DISPLAY", m_oldDisplay);
        QuillmarTest::TearDown();
    }

    static QString run(const QString& tool, const QStringList& args) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(test::scaled(10000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    uint32_t findWindow() {
        for (const auto& w : WindowServer::list(true))
            if (w.title == m_title) return w.id;
        return 0;
    }
    QRectF frame() { return WindowServer::info(window).value_or(Platform::WindowInfo{}).frame(); }
    /// The window as xdotool reports it: the position of its frame and the size of its
    /// client area.
    QRectF xdotoolGeometry() {
        const QString out = run(u"xdotool"_s, {u"getwindowgeometry"_s, QString::number(window)});
        const auto pos = QRegularExpression(u"Position: (-?\\d+),(-?\\d+)"_s).match(out);
        const auto size = QRegularExpression(u"Geometry: (\\d+)x(\\d+)"_s).match(out);
        if (!pos.hasMatch() || !size.hasMatch()) return {};
        return QRectF(pos.captured(1).toInt(), pos.captured(2).toInt(), size.captured(1).toInt(),
                      size.captured(2).toInt());
    }
    QPointF clientOrigin() {
        const QString out = run(u"xwininfo"_s, {u"-id"_s, QString::number(window)});
        const auto x = QRegularExpression(u"Absolute upper-left X:\\s+(-?\\d+)"_s).match(out);
        const auto y = QRegularExpression(u"Absolute upper-left Y:\\s+(-?\\d+)"_s).match(out);
        return QPointF(x.captured(1).toInt(), y.captured(1).toInt());
    }
    QMarginsF extents() {
        const QString out = run(u"xprop"_s, {u"-id"_s, QString::number(window), u"_NET_FRAME_EXTENTS"_s});
        const auto m = QRegularExpression(u"= (\\d+), (\\d+), (\\d+), (\\d+)"_s).match(out);
        if (!m.hasMatch()) return {};
        return QMarginsF(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
                         m.captured(4).toInt());
    }
    bool maximizedState() {
        return run(u"xprop"_s, {u"-id"_s, QString::number(window), u"_NET_WM_STATE"_s})
            .contains(u"_NET_WM_STATE_MAXIMIZED_HORZ"_s);
    }
    /// Waits until the frame holds still, then returns it (top-left origin).
    QRectF settled() {
        QRectF last = frame();
        int same = 0;
        test::waitUntil(
            [&] {
                const QRectF now = frame();
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 20;
            },
            5000);
        return last;
    }
    bool xdotool(const QStringList& args) {
        QProcess p;
        p.start(u"xdotool"_s, args);
        return p.waitForFinished(test::scaled(10000)) && p.exitCode() == 0;
    }

    Platform::Services services;
    uint32_t window = 0;
    int32_t pid = 0;
    Platform::AppRef app;
    std::unique_ptr<Preferences> preferences;
    WindowManager manager;

private:
    QByteArray m_oldDisplay;
    QString m_display;
    QString m_title;
    QProcess m_xvfb, m_wm, m_xterm;
};

TEST_F(HostWindowServerTest, EveryLayoutLandsWhereTheWindowManagerReportsIt) {
    const auto screens = WindowManager::screens();
    ASSERT_FALSE(screens.empty());
    const QRectF visible = screens.front().visibleFrame;
    for (L layout : WindowManager::allLayouts()) {
        const QRectF before = WindowManager::toAppKit(settled());
        ASSERT_EQ(manager.apply(layout), std::nullopt) << WindowManager::rawValue(layout).toStdString();
        const QRectF expected =
            WindowManager::toAppKit(WindowManager::frame(layout, visible, before, 0).toAlignedRect());
        const QRectF got = settled();
        // The terminal sizes itself in whole character cells, so its frame may fall
        // short of the target by less than one cell; it never starts elsewhere.
        EXPECT_NEAR(got.x(), expected.x(), 1) << WindowManager::rawValue(layout).toStdString();
        EXPECT_NEAR(got.y(), expected.y(), 1) << WindowManager::rawValue(layout).toStdString();
        EXPECT_LE(got.width(), expected.width() + 1);
        EXPECT_GT(got.width(), expected.width() - 16);
        EXPECT_LE(got.height(), expected.height() + 1);
        EXPECT_GT(got.height(), expected.height() - 24);
        // What we read back is what the tools say: the client's size from xdotool, its
        // place on the screen from xwininfo (xdotool counts a reparented window's
        // decoration into its position), and the decoration the window manager set.
        const QMarginsF e = extents();
        const QRectF client(clientOrigin(), xdotoolGeometry().size());
        EXPECT_EQ(got, client.marginsAdded(e)) << WindowManager::rawValue(layout).toStdString();
    }
}

TEST_F(HostWindowServerTest, DesktopsSwitchAsFarAsThereAreDesktops) {
    auto current = [&] {
        const QStringList lines = run(u"wmctrl"_s, {u"-d"_s}).split(u'\n', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].section(u' ', 1, -1, QString::SectionSkipEmpty).startsWith(u'*')) return int(i);
        return -1;
    };
    const qsizetype count = run(u"wmctrl"_s, {u"-d"_s}).count(u'\n');
    if (count < 2) GTEST_SKIP() << "the window manager offers one desktop";
    Platform::WindowServer& windows = *services.windowServer;
    EXPECT_TRUE(windows.canSwitchSpaces());
    ASSERT_TRUE(test::waitUntil([&] { return current() == 0; }));
    EXPECT_FALSE(windows.switchSpace(-1)) << "nothing left of the first desktop";
    ASSERT_TRUE(windows.switchSpace(1));
    EXPECT_TRUE(test::waitUntil([&] { return current() == 1; }));
    ASSERT_TRUE(windows.switchSpace(-1));
    EXPECT_TRUE(test::waitUntil([&] { return current() == 0; }));
}

TEST_F(HostWindowServerTest, MaximiseTogglesThroughTheWindowStateAndRestores) {
    const QRectF before = settled();
    auto element = AX::window(pid, window, std::nullopt, 0.35);
    ASSERT_TRUE(element);
    ASSERT_TRUE(manager.toggleMaximize(element, true));
    ASSERT_TRUE(test::waitUntil([&] { return maximizedState(); }, 5000));
    EXPECT_EQ(settled(), WindowManager::toAppKit(WindowManager::screens().front().visibleFrame));
    ASSERT_TRUE(manager.toggleMaximize(element, true));
    ASSERT_TRUE(test::waitUntil([&] { return !maximizedState(); }, 5000));
    EXPECT_EQ(settled(), before);
    EXPECT_TRUE(manager.history().empty());
}

TEST_F(HostWindowServerTest, AChordDragMadeWithXdotoolMovesTheWindow) {
    WindowDragging::shared().setWindowManager(&manager);
    WindowsPreferences::shared().snapEdges.set(false);
    WindowDragging::shared().configure(false, true);
    const QRectF before = settled();
    const QPointF start = before.center();
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(int(start.x())), QString::number(int(start.y()))}));
    ASSERT_TRUE(xdotool({u"keydown"_s, u"ctrl+alt"_s, u"mousedown"_s, u"1"_s}));
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(int(start.x()) + 10 * step),
                             QString::number(int(start.y()) + 5 * step)}));
        test::waitUntil([] { return false; }, 20);  // let the gesture follow each step
    }
    ASSERT_TRUE(xdotool({u"mouseup"_s, u"1"_s, u"keyup"_s, u"ctrl+alt"_s}));
    ASSERT_TRUE(
        test::waitUntil([&] { return frame().topLeft() == before.topLeft() + QPointF(100, 50); }, 5000))
        << "frame " << frame().x() << "," << frame().y();
    EXPECT_EQ(frame().size(), before.size());
}

// A Tk window names no process (no _NET_WM_PID): it is listed with process 0 and its class,
// and with it focused a layout moves it, not the terminal whose application was in front.
TEST_F(HostWindowServerTest, AWindowWithoutAProcessIsListedAndLaidOut) {
    if (QStandardPaths::findExecutable(u"wish"_s).isEmpty()) GTEST_SKIP() << "wish is not installed";
    QTemporaryDir dir;
    const QString title = u"tk-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString script = dir.filePath(u"window.tcl"_s);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("wm title . %1\nwm geometry . 400x300+600+300\nentry .e\npack .e\nfocus .e\n")
                   .arg(title)
                   .toUtf8());
    file.close();
    QProcess wish;
    wish.start(u"wish"_s, {script});
    uint32_t tk = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& w : WindowServer::list(true))
                if (w.title == title) tk = w.id;
            return tk != 0;
        },
        10000))
        << "no Tk window";
    ASSERT_FALSE(run(u"xprop"_s, {u"-id"_s, QString::number(tk), u"_NET_WM_PID"_s}).contains(u"= "_s));
    const auto info = WindowServer::info(tk);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pid, 0);
    EXPECT_FALSE(info->windowClass.isEmpty());

    const QRectF terminal = settled();
    services.windowServer->activate(tk);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto focused = WindowManager::focusedWindow();
            return focused && focused->windowNumber() == tk;
        },
        5000));
    ASSERT_EQ(manager.apply(L::leftHalf), std::nullopt);
    const QRectF visible = WindowManager::screens().front().visibleFrame;
    const QRectF expected = WindowManager::toAppKit(WindowManager::frame(L::leftHalf, visible, {}, 0));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QRectF now = WindowServer::info(tk).value_or(Platform::WindowInfo{}).frame();
            return std::abs(now.x() - expected.x()) <= 1 && std::abs(now.y() - expected.y()) <= 1 &&
                   std::abs(now.width() - expected.width()) <= 1 &&
                   std::abs(now.height() - expected.height()) <= 1;
        },
        5000))
        << "the Tk window is at " << WindowServer::info(tk)->frame().x() << ","
        << WindowServer::info(tk)->frame().y();
    EXPECT_EQ(settled(), terminal);
    wish.kill();
    wish.waitForFinished();
}

TEST_F(HostWindowServerTest, AFramedWindowIsListedWithItsClientAreaAndHitByItsFrame) {
    const QRectF outer = settled();
    const QMarginsF decoration = extents();
    ASSERT_GT(decoration.top(), 4) << "openbox draws a title bar";
    const auto info = WindowServer::info(window);
    ASSERT_TRUE(info);
    // The record is the client area where the server has it, the frame lies around it.
    const QRectF client(clientOrigin(), xdotoolGeometry().size());
    EXPECT_EQ(info->bounds, client);
    EXPECT_EQ(info->frameExtents, decoration);
    EXPECT_EQ(info->frame(), outer);
    EXPECT_EQ(outer, client.marginsAdded(decoration));
    bool listed = false;
    for (const auto& w : WindowServer::list(true))
        if (w.id == window) listed = w == *info;
    EXPECT_TRUE(listed);
    // A press on the title bar is on the window; one just above its frame is not.
    auto& server = *services.windowServer;
    EXPECT_EQ(server.windowNumberAt(QPointF(client.center().x(), outer.top() + decoration.top() / 2)),
              window);
    EXPECT_EQ(server.windowNumberAt(client.center()), window);
    EXPECT_NE(server.windowNumberAt(QPointF(client.center().x(), outer.top() - 2)), window);

    // A dock-type window of another program over the title bar hides it while it takes
    // clicks there, and not once its input region lets the pointer through.
    const QPointF title(client.center().x(), outer.top() + decoration.top() / 2);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    const Window overlay = XCreateSimpleWindow(x, DefaultRootWindow(x), int(title.x()) - 60, int(outer.top()),
                                               120, 120, 0, 0, 0);
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    auto setType = [&](const char* name) {
        Atom value = XInternAtom(x, name, False);
        XChangeProperty(x, overlay, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
        XSync(x, False);
    };
    setType("_NET_WM_WINDOW_TYPE_DOCK");
    XSizeHints where{};
    where.flags = USPosition | PPosition;
    XSetWMNormalHints(x, overlay, &where);
    XMapWindow(x, overlay);
    XSync(x, False);
    using Platform::HitTest;
    EXPECT_TRUE(test::waitUntil([&] { return server.windowNumberAt(title) == uint32_t(overlay); }, 5000));
    EXPECT_EQ(server.windowNumberAt(title, HitTest::throughOwnFloating), uint32_t(overlay));
    // Ours and painted there, floating or not: it stops the search (focusing what lies
    // behind would take the keyboard from it).
    long own = long(QCoreApplication::applicationPid());
    XChangeProperty(x, overlay, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&own), 1);
    XSync(x, False);
    EXPECT_EQ(server.windowNumberAt(title, HitTest::throughOwnFloating), uint32_t(overlay));
    setType("_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(server.windowNumberAt(title, HitTest::throughOwnFloating), uint32_t(overlay));
    setType("_NET_WM_WINDOW_TYPE_DOCK");
    // Ours and fully transparent: looked through on request only.
    unsigned long clear = 0;
    const Atom opacity = XInternAtom(x, "_NET_WM_WINDOW_OPACITY", False);
    XChangeProperty(x, overlay, opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&clear), 1);
    XSync(x, False);
    EXPECT_EQ(server.windowNumberAt(title, HitTest::throughOwnFloating), window);
    EXPECT_EQ(server.windowNumberAt(title), uint32_t(overlay));
    XDeleteProperty(x, overlay, opacity);
    // Cut to an outline that leaves the point out: the pointer passes there, for everyone.
    XRectangle corner{0, 0, 10, 10};
    XShapeCombineRectangles(x, overlay, ShapeBounding, 0, 0, &corner, 1, ShapeSet, Unsorted);
    XSync(x, False);
    EXPECT_EQ(server.windowNumberAt(title), window);
    XShapeCombineMask(x, overlay, ShapeBounding, 0, 0, 0, ShapeSet);
    XSync(x, False);
    EXPECT_EQ(server.windowNumberAt(title, HitTest::throughOwnFloating), uint32_t(overlay));
    // Ours, taking no keyboard: a panel-sized one stops the search, a strip is looked through.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(x, overlay, &hints);
    XSync(x, False);
    EXPECT_EQ(server.windowNumberAt(title, HitTest::throughOwnFloating), uint32_t(overlay));
    XResizeWindow(x, overlay, 120, 30);
    XSync(x, False);
    EXPECT_TRUE(test::waitUntil(
        [&] { return server.windowNumberAt(title, HitTest::throughOwnFloating) == window; }, 5000));
    EXPECT_EQ(server.windowNumberAt(title), uint32_t(overlay));
    XShapeCombineRectangles(x, overlay, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSync(x, False);
    EXPECT_TRUE(test::waitUntil([&] { return server.windowNumberAt(title) == window; }, 5000));
    XDestroyWindow(x, overlay);
    XCloseDisplay(x);
}

TEST_F(HostWindowServerTest, ALegacyTitleInCompoundTextIsDecoded) {
    // A client that sets only WM_NAME, as COMPOUND_TEXT: Latin-1 first, then the
    // Cyrillic half of ISO 8859-5 after its escape sequence.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    const Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 200, 100, 0, 0, 0);
    long processId = 4242;
    XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&processId), 1);
    const QByteArray name("Caf\xe9 \x1b-L\xbf\xe0\xd8\xd2\xd5\xe2");
    XChangeProperty(x, w, XA_WM_NAME, XInternAtom(x, "COMPOUND_TEXT", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.constData()), int(name.size()));
    XSync(x, False);
    const auto info = services.windowServer->info(uint32_t(w));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title.value_or(u"(none)"_s), u"Café Привет"_s);
    XDestroyWindow(x, w);
    XCloseDisplay(x);
}

TEST_F(HostWindowServerTest, ATitleDragToTheLeftEdgeSnapsToTheLeftHalf) {
    WindowDragging::shared().setWindowManager(&manager);
    WindowsPreferences::shared().snapEdges.set(true);
    WindowDragging::shared().configure(true, false);
    const QRectF before = settled();
    const QMarginsF decoration = extents();
    ASSERT_GT(decoration.top(), 4) << "openbox draws a title bar";
    QPointF p(before.x() + 60, before.y() + decoration.top() / 2);
    ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(int(p.x())), QString::number(int(p.y()))}));
    ASSERT_TRUE(xdotool({u"mousedown"_s, u"1"_s}));
    EXPECT_TRUE(test::waitUntil([] { return WindowDragging::shared().hasTitleDrag(); }, 3000))
        << "no raw press";
    // Small steps with pauses: the window manager moves the window behind the pointer.
    while (p.x() > 3) {
        p.rx() = std::max(3.0, p.x() - 12);
        p.ry() += 4;
        ASSERT_TRUE(xdotool({u"mousemove"_s, QString::number(int(p.x())), QString::number(int(p.y()))}));
        test::waitUntil([] { return false; }, 60);
        EXPECT_TRUE(WindowDragging::shared().hasTitleDrag())
            << "dropped at " << p.x() << " frame " << frame().x();
    }
    ASSERT_TRUE(test::waitUntil([] { return WindowDragging::shared().currentZone() == L::leftHalf; }, 3000));
    ASSERT_TRUE(xdotool({u"mouseup"_s, u"1"_s}));
    const QRectF visible = WindowManager::screens().front().visibleFrame;
    const QRectF expected = WindowManager::toAppKit(WindowManager::frame(L::leftHalf, visible, visible, 0));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QRectF f = frame();
            return std::abs(f.x() - expected.x()) <= 1 && std::abs(f.y() - expected.y()) <= 1 &&
                   f.width() > expected.width() - 16 && f.width() <= expected.width() + 1;
        },
        5000))
        << "frame " << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
}

}  // namespace
}  // namespace quillmar
