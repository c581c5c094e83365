#include "Platform/Workspace/HostWorkspace.h"
#include "Platform/X11/X11Connection.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <set>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::AppRef;
using Platform::HostWorkspace;

/// The host workspace against the test display's window manager and real client
/// windows; `wmctrl` and `xprop` tell what the desktop itself sees.
class HostWorkspaceTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
        for (const char* tool : {"xterm", "xclock", "wmctrl", "xprop"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
        if (!tool("xprop", {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                 .contains(QLatin1String("window id")))
            GTEST_SKIP() << "no window manager on the display (scripts/test starts one)";
        test::waitUntil([&] { return (workspace = HostWorkspace::open()) != nullptr; }, 3000);
        ASSERT_TRUE(workspace);
        ASSERT_TRUE(workspace->canManageWindows());
    }
    void TearDown() override {
        for (auto& client : clients) {
            client->kill();
            client->waitForFinished(3000);
        }
        QuillmarTest::TearDown();
    }

    static QString tool(const char* program, const QStringList& arguments) {
        QProcess p;
        p.start(QString::fromLatin1(program), arguments);
        p.waitForFinished(test::scaled(10000));
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    /// The processes of the windows the window manager lists.
    static std::set<int64_t> wmctrlPids() {
        std::set<int64_t> pids;
        for (const QString& line : tool("wmctrl", {QStringLiteral("-lp")}).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
            if (columns.size() > 2 && columns.at(2) != QLatin1String("0"))
                pids.insert(columns.at(2).toLongLong());
        }
        return pids;
    }
    static QString activeWindow() {
        static const QRegularExpression id(QStringLiteral("window id # (0x[0-9a-f]+)"));
        return id.match(tool("xprop", {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}))
            .captured(1);
    }
    static int64_t windowPid(const QString& window) {
        if (window.isEmpty()) return 0;
        static const QRegularExpression pid(QStringLiteral("= (\\d+)"));
        return pid.match(tool("xprop", {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID")}))
            .captured(1)
            .toLongLong();
    }
    /// Every window of `pid` minimised, as the window manager records it.
    bool minimisedPerXprop(const AppRef& app) {
        const auto windows = workspace->windows(app);
        if (windows.empty()) return false;
        for (auto w : windows)
            if (!tool("xprop", {QStringLiteral("-id"), QString::number(w), QStringLiteral("_NET_WM_STATE")})
                     .contains(QLatin1String("_NET_WM_STATE_HIDDEN")))
                return false;
        return true;
    }

    QProcess& start(const QString& program, const QStringList& arguments = {}) {
        clients.push_back(std::make_unique<QProcess>());
        QProcess& p = *clients.back();
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForStarted(test::scaled(5000))) << program.toStdString();
        return p;
    }
    /// The application for `process` once its window is managed.
    AppRef appOf(const QProcess& process) {
        AppRef app;
        test::waitUntil([&] { return (app = workspace->application(process.processId())) != nullptr; },
                        10000);
        return app;
    }

    std::shared_ptr<HostWorkspace> workspace;
    std::vector<std::unique_ptr<QProcess>> clients;
};

TEST_F(HostWorkspaceTest, ListAndFrontmostMatchTheWindowManager) {
    QProcess& term = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("workspace list")});
    QProcess& clock = start(QStringLiteral("xclock"));
    const AppRef termApp = appOf(term), clockApp = appOf(clock);
    ASSERT_TRUE(termApp && clockApp);

    // Both sides settle: a window of an earlier test may still be on its way out.
    auto listed = [&] {
        std::set<int64_t> pids;
        for (const AppRef& app : workspace->runningApplications())
            if (app->processIdentifier() != workspace->currentProcessIdentifier())
                pids.insert(app->processIdentifier());
        return pids;
    };
    EXPECT_TRUE(test::waitUntil([&] { return listed() == wmctrlPids(); }));
    EXPECT_EQ(listed(), wmctrlPids());
    EXPECT_TRUE(listed().count(term.processId()) && listed().count(clock.processId()));
    // Ourselves, as a menu-bar application, first.
    EXPECT_EQ(workspace->runningApplications().front()->activationPolicy(),
              Platform::ActivationPolicy::accessory);

    // Named after the desktop entry where one matches, else after the window class.
    EXPECT_EQ(termApp->localizedName(), QStringLiteral("XTerm"));
    EXPECT_EQ(termApp->bundleIdentifier(), QStringLiteral("debian-xterm"));
    EXPECT_EQ(clockApp->localizedName(), QStringLiteral("XClock"));
    EXPECT_EQ(termApp->activationPolicy(), Platform::ActivationPolicy::regular);
    // Terminals are known, so that pastes into them take the chord they understand.
    EXPECT_TRUE(workspace->isTerminal(termApp));
    EXPECT_FALSE(workspace->isTerminal(clockApp));

    // The frontmost application is the one whose window the desktop has active.
    ASSERT_TRUE(test::waitUntil([&] {
        const AppRef front = workspace->frontmostApplication();
        return front && front->processIdentifier() == windowPid(activeWindow());
    })) << "frontmost "
        << (workspace->frontmostApplication() ? workspace->frontmostApplication()->processIdentifier() : 0)
        << ", active window " << activeWindow().toStdString() << " of " << windowPid(activeWindow());
}

TEST_F(HostWorkspaceTest, AnApplicationKnowsTheFileItRuns) {
    // A copy of the terminal in a folder of its own, as an application installed there.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("Viewer/viewer-term"));
    QDir().mkpath(folder.filePath(QStringLiteral("Viewer")));
    ASSERT_TRUE(QFile::copy(
        QFileInfo(QStandardPaths::findExecutable(QStringLiteral("xterm"))).canonicalFilePath(), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
    QProcess& term = start(copy, {QStringLiteral("-T"), QStringLiteral("located")});
    const AppRef app = appOf(term);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundlePath(), QFileInfo(copy).canonicalFilePath());
}

TEST_F(HostWorkspaceTest, ActivateHideAndUnhideActOnTheRightWindow) {
    QProcess& a = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("workspace a")});
    QProcess& b = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("workspace b")});
    const AppRef appA = appOf(a), appB = appOf(b);
    ASSERT_TRUE(appA && appB);

    std::vector<int64_t> activated, hidden, unhidden;
    QObject::connect(workspace.get(), &Platform::Workspace::didActivateApplication, workspace.get(),
                     [&](const AppRef& app) { activated.push_back(app ? app->processIdentifier() : 0); });
    QObject::connect(workspace.get(), &Platform::Workspace::didHideApplication, workspace.get(),
                     [&](const AppRef& app) { hidden.push_back(app->processIdentifier()); });
    QObject::connect(workspace.get(), &Platform::Workspace::didUnhideApplication, workspace.get(),
                     [&](const AppRef& app) { unhidden.push_back(app->processIdentifier()); });

    // Settled first: a newly mapped window takes the focus on its own.
    ASSERT_TRUE(test::waitUntil([&] {
        const AppRef front = workspace->frontmostApplication();
        return front && front->processIdentifier() == windowPid(activeWindow());
    }));
    const AppRef other = workspace->frontmostApplication() == appA ? appB : appA;
    const AppRef front = other == appA ? appB : appA;
    for (const AppRef& target : {other, front, other}) {
        ASSERT_TRUE(workspace->activate(target));
        ASSERT_TRUE(test::waitUntil([&] {
            return windowPid(activeWindow()) == target->processIdentifier() &&
                   workspace->frontmostApplication() == target;
        })) << "activating "
            << target->processIdentifier();
        ASSERT_FALSE(activated.empty());
        EXPECT_EQ(activated.back(), target->processIdentifier());
    }

    ASSERT_TRUE(workspace->hide(appB));
    ASSERT_TRUE(test::waitUntil([&] { return minimisedPerXprop(appB) && appB->isHidden(); }));
    EXPECT_EQ(hidden, std::vector<int64_t>{appB->processIdentifier()});
    EXPECT_FALSE(appA->isHidden());
    EXPECT_FALSE(minimisedPerXprop(appA));

    ASSERT_TRUE(workspace->unhide(appB));
    ASSERT_TRUE(test::waitUntil([&] { return !minimisedPerXprop(appB) && !appB->isHidden(); }));
    EXPECT_EQ(unhidden, std::vector<int64_t>{appB->processIdentifier()});

    // Activating a hidden application brings its window back in front.
    ASSERT_TRUE(workspace->hide(appA));
    ASSERT_TRUE(test::waitUntil([&] { return appA->isHidden(); }));
    ASSERT_TRUE(workspace->activate(appA));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !appA->isHidden() && windowPid(activeWindow()) == appA->processIdentifier(); }));
}

// A decision about a click taken a moment after it asks what was in front and which windows were
// minimised when the button went down, on the server's clock, whatever changed since.
TEST_F(HostWorkspaceTest, WhatWasInFrontAndMinimisedAtAMomentIsRemembered) {
    QProcess& a = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("history a")});
    QProcess& b = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("history b")});
    const AppRef appA = appOf(a), appB = appOf(b);
    ASSERT_TRUE(appA && appB);
    const auto clock = Platform::X11::Connection::open();
    ASSERT_TRUE(clock);
    // The server's clock counts milliseconds: a moment is one that what happened before and what
    // happens after are both stamped apart from.
    const auto pass = [&](uint32_t from) {
        test::waitUntil([&] { return uint32_t(clock->serverTime()) != from; });
    };
    const auto moment = [&] {
        pass(uint32_t(clock->serverTime()));
        const uint32_t now = uint32_t(clock->serverTime());
        pass(now);
        return now;
    };
    const auto settle = [&](const AppRef& app) {
        return workspace->activate(app) && test::waitUntil([&] {
                   return windowPid(activeWindow()) == app->processIdentifier() &&
                          workspace->frontmostApplication() == app;
               });
    };
    ASSERT_TRUE(settle(appB));
    ASSERT_TRUE(settle(appA));
    const uint32_t aInFront = moment();
    ASSERT_TRUE(settle(appB));
    const uint32_t bInFront = moment();
    ASSERT_EQ(workspace->windows(appB).size(), 1u);
    const uint64_t window = workspace->windows(appB).front();
    ASSERT_TRUE(workspace->hide(appB));
    ASSERT_TRUE(test::waitUntil([&] { return appB->isHidden(); }));
    const uint32_t bHidden = moment();
    ASSERT_TRUE(workspace->unhide(appB));
    ASSERT_TRUE(test::waitUntil([&] { return !appB->isHidden(); }));
    const uint32_t bBack = moment();

    EXPECT_EQ(workspace->frontmostApplicationAt(aInFront), appA);
    EXPECT_EQ(workspace->frontmostApplicationAt(bInFront), appB);
    EXPECT_EQ(workspace->frontmostApplicationAt(0), workspace->frontmostApplication());
    EXPECT_EQ(workspace->wasMinimizedAt(window, bInFront), false);
    EXPECT_EQ(workspace->wasMinimizedAt(window, bHidden), true);
    EXPECT_EQ(workspace->wasMinimizedAt(window, bBack), false);
    EXPECT_EQ(workspace->wasMinimizedAt(window, 0), std::nullopt);
    EXPECT_EQ(workspace->wasMinimizedAt(1, bBack), std::nullopt) << "no such window";
}

TEST_F(HostWorkspaceTest, ActivatingForInputAnswersOnceTheKeyboardIsThere) {
    QProcess& a = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("input a")});
    QProcess& b = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("input b")});
    const AppRef appA = appOf(a), appB = appOf(b);
    ASSERT_TRUE(appA && appB);
    ASSERT_TRUE(test::waitUntil([&] {
        const AppRef front = workspace->frontmostApplication();
        return front && front->processIdentifier() == windowPid(activeWindow()) &&
               workspace->holdsKeyboard(front);
    }));
    const AppRef front = workspace->frontmostApplication();
    const AppRef other = front == appA ? appB : appA;
    EXPECT_FALSE(workspace->holdsKeyboard(other));

    std::vector<bool> answers;
    workspace->activateForInput(other, 8000, [&](bool focused) { answers.push_back(focused); });
    EXPECT_TRUE(answers.empty());  // never from inside the call
    ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }, 10000));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(workspace->holdsKeyboard(other));
    EXPECT_FALSE(workspace->holdsKeyboard(front));
    // The window manager announces the active window on its own time, after the focus moved.
    EXPECT_TRUE(test::waitUntil([&] { return windowPid(activeWindow()) == other->processIdentifier(); }))
        << windowPid(activeWindow());

    // One that has the keyboard already answers at once; one that quit, no.
    workspace->activateForInput(other, 8000, [&](bool focused) { answers.push_back(focused); });
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }, 1000));
    EXPECT_TRUE(answers.back());
    QProcess& quitter = other == appA ? a : b;
    quitter.kill();
    ASSERT_TRUE(test::waitUntil([&] { return other->isTerminated(); }, 10000));
    workspace->activateForInput(other, 8000, [&](bool focused) { answers.push_back(focused); });
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; }, 1000));
    EXPECT_FALSE(answers.back());
}

// The window manager announcing no active window after another program's window takes that
// window as the target only once it went out of sight. Read late, "that window, one of ours,
// none" looks like "that window, none", and the window is still where the text should go.
TEST_F(HostWorkspaceTest, TheTargetOutlivesNoActiveWindowUntilItGoesOutOfSight) {
    QProcess& term = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("target")});
    const AppRef app = appOf(term);
    ASSERT_TRUE(app);
    const auto windows = workspace->windows(app);
    ASSERT_EQ(windows.size(), 1u);
    const uint64_t window = windows.front();
    ASSERT_TRUE(test::waitUntil([&] {
        if (workspace->lastInputTarget().window == window) return true;
        tool("wmctrl", {u"-i"_s, u"-a"_s, u"0x%1"_s.arg(window, 0, 16)});
        return false;
    }));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // What the window manager writes when the keyboard is in no window.
    const auto announceNone = [&] {
        const unsigned long none = 0;
        XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&none), 1);
        XSync(display, False);
        workspace->catchUp();
    };
    announceNone();
    EXPECT_EQ(workspace->lastInputTarget().window, window) << "a window still in sight was forgotten";

    tool("xdotool", {u"windowminimize"_s, QString::number(window)});
    ASSERT_TRUE(test::waitUntil([&] { return app->isHidden(); }));
    announceNone();
    EXPECT_TRUE(test::waitUntil([&] { return workspace->lastInputTarget().isEmpty(); }))
        << "a minimised window stayed the target";
    XCloseDisplay(display);
}

// A window that names no process is nobody we know: the application in front before
// is not taken for it.
TEST_F(HostWorkspaceTest, AWindowWithoutAProcessLeavesNoApplicationInFront) {
    QProcess& term = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("named")});
    const AppRef app = appOf(term);
    ASSERT_TRUE(app);
    ASSERT_TRUE(test::waitUntil([&] { return workspace->frontmostApplication() == app; }));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 50, 200, 100, 0, 0, 0);
    XStoreName(display, window, "no process");
    XMapWindow(display, window);
    XSync(display, False);
    const QString id = u"0x%1"_s.arg(window, 0, 16);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (activeWindow() == id) return true;
            tool("wmctrl", {u"-i"_s, u"-a"_s, id});
            return false;
        },
        10000));
    EXPECT_TRUE(test::waitUntil([&] { return workspace->frontmostApplication() == nullptr; }));
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

TEST_F(HostWorkspaceTest, QuitReachesOnlyTheProcessItWasGivenFor) {
    QProcess& a = start(QStringLiteral("xclock"));
    QProcess& b = start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("workspace quit b")});
    const AppRef appA = appOf(a), appB = appOf(b);
    ASSERT_TRUE(appA && appB);
    std::vector<AppRef> terminated;
    QObject::connect(workspace.get(), &Platform::Workspace::didTerminateApplication, workspace.get(),
                     [&](const AppRef& app) { terminated.push_back(app); });

    // An ordinary quit closes the application's windows as their close buttons would, and
    // the program ends by itself, with no signal.
    ASSERT_TRUE(workspace->terminate(appA));
    ASSERT_TRUE(a.waitForFinished(test::scaled(5000)));
    EXPECT_EQ(a.exitStatus(), QProcess::NormalExit);
    ASSERT_TRUE(test::waitUntil([&] { return appA->isTerminated(); }));
    EXPECT_EQ(terminated, std::vector<AppRef>{appA});
    EXPECT_FALSE(workspace->application(a.processId()));
    EXPECT_EQ(b.state(), QProcess::Running);
    EXPECT_FALSE(workspace->terminate(appA)) << "a quit application gets nothing";

    // Killed behind our back, and asked before the workspace noticed: the request
    // goes to the ended process (which no later process can be) and fails.
    b.kill();
    ASSERT_TRUE(b.waitForFinished(test::scaled(5000)));
    EXPECT_FALSE(workspace->terminate(appB));
    EXPECT_FALSE(workspace->forceTerminate(appB));

    QProcess& c = start(QStringLiteral("xclock"));
    const AppRef appC = appOf(c);
    ASSERT_TRUE(appC);
    EXPECT_TRUE(appB->isTerminated());
    EXPECT_FALSE(workspace->terminate(appB));
    // A reference the workspace never handed out, even with a live process's number,
    // reaches nobody.
    const auto stranger = std::make_shared<Platform::RunningApplication>(
        c.processId(), QStringLiteral("XClock"), QStringLiteral("XClock"),
        Platform::ActivationPolicy::regular);
    EXPECT_FALSE(workspace->forceTerminate(stranger));
    EXPECT_FALSE(c.waitForFinished(300));
    EXPECT_EQ(c.state(), QProcess::Running);

    ASSERT_TRUE(workspace->forceTerminate(appC));
    ASSERT_TRUE(c.waitForFinished(test::scaled(5000)));
    ASSERT_TRUE(test::waitUntil([&] { return appC->isTerminated(); }));
}

TEST_F(HostWorkspaceTest, OpeningNeverWaitsAndAFailedOpenerIsReported) {
    // Stand-in openers on a private PATH; each touches "done" when it has answered.
    QTemporaryDir bin;
    const QString done = bin.filePath(u"done"_s);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());  // the real openers stay out of reach
    QSignalSpy failures(workspace.get(), &Platform::Workspace::openFailed);
    const QUrl url(u"https://example.org/page"_s);

    struct Case {
        QString opener;  // "gio" or "xdg-open"
        QString body;
        bool fails;
    };
    const Case cases[] = {
        {u"gio"_s, u"sleep 2; touch \"$DONE\"; exit 0"_s, false},  // slow but fine: nobody waits
        {u"gio"_s, u"touch \"$DONE\"; echo 'gio: no handler' >&2; exit 2"_s, true},
        {u"xdg-open"_s, u"touch \"$DONE\"; exit 3"_s, true},    // nothing is set up to open it
        {u"xdg-open"_s, u"touch \"$DONE\"; sleep 3"_s, false},  // stays with the program it started
    };
    qputenv("DONE", done.toUtf8());
    for (const Case& c : cases) {
        for (const char* name : {"gio", "xdg-open"}) QFile::remove(bin.filePath(QString::fromLatin1(name)));
        QFile::remove(done);
        const QString file = bin.filePath(c.opener);
        test::writeText(file, u"#!/bin/sh\nPATH=/usr/bin:/bin\n"_s + c.body + u'\n');
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        failures.clear();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(workspace->openURL(url)) << c.body.toStdString();
        EXPECT_LT(clock.elapsed(), 1000) << "the interface thread waited for " << c.body.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(done); }, 10000)) << c.body.toStdString();
        if (c.fails) {
            ASSERT_TRUE(test::waitUntil([&] { return failures.size() == 1; })) << c.body.toStdString();
            EXPECT_EQ(failures[0][0].toUrl(), url);
            EXPECT_FALSE(failures[0][1].toString().isEmpty());
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(failures.isEmpty()) << c.body.toStdString();
        }
    }
    // Without any opener nothing is even tried.
    QFile::remove(bin.filePath(u"xdg-open"_s));
    EXPECT_FALSE(workspace->openURL(url));
    qputenv("PATH", path);
    qunsetenv("DONE");
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

/// The workspace of a Wayland session: no window manager to read, the desktop's openers,
/// desktop entries and Trash all the same. Needs no display.
class HostWorkspaceWithoutWindowsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        m_path = qgetenv("PATH");
        m_dataHome = qgetenv("XDG_DATA_HOME");
        QDir().mkpath(dir.filePath(u"bin"_s));
        QDir().mkpath(dir.filePath(u"share/applications"_s));
        qputenv("PATH", dir.filePath(u"bin"_s).toUtf8() + ':' + m_path);
        qputenv("XDG_DATA_HOME", dir.filePath(u"share"_s).toUtf8());
    }
    void TearDown() override {
        qputenv("PATH", m_path);
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
        QuillmarTest::TearDown();
    }
    QTemporaryDir dir;

private:
    QByteArray m_path, m_dataHome;
};

TEST_F(HostWorkspaceWithoutWindowsTest, AnApplicationIsLocatedInTheFolderItsProgramLivesIn) {
    // One program in a folder of its own, reached through a launcher link on the path; one
    // that lives among everybody's programs; one whose program is gone.
    QDir().mkpath(dir.filePath(u"Tool"_s));
    const QString program = dir.filePath(u"Tool/tool-real"_s);
    test::writeText(program, u"#!/bin/sh\n"_s);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::link(program, dir.filePath(u"bin/tool"_s)));
    const QString shared = QStandardPaths::findExecutable(u"sh"_s);
    ASSERT_FALSE(shared.isEmpty());
    const QString entries = dir.filePath(u"share/applications/"_s);
    test::writeText(entries + u"org.example.Tool.desktop"_s,
                    u"[Desktop Entry]\nType=Application\nName=Tool\nExec=tool %u\n"_s);
    test::writeText(entries + u"org.example.Shell.desktop"_s,
                    u"[Desktop Entry]\nType=Application\nName=Shell\nExec="_s + shared + u"\n"_s);
    test::writeText(entries + u"org.example.Gone.desktop"_s,
                    u"[Desktop Entry]\nType=Application\nName=Gone\nExec=no-such-program-here\n"_s);

    const auto workspace = Platform::HostWorkspace::openWithoutWindows();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->applicationLocation(u"org.example.Tool"_s),
              QFileInfo(dir.filePath(u"Tool"_s)).canonicalFilePath());
    EXPECT_EQ(workspace->applicationLocation(u"org.example.Shell"_s), std::nullopt);
    EXPECT_EQ(workspace->applicationLocation(u"org.example.Gone"_s), std::nullopt);
    EXPECT_EQ(workspace->applicationLocation(u"org.example.NotInstalled"_s), std::nullopt);
}

TEST_F(HostWorkspaceWithoutWindowsTest, OpensAndTrashesForRealButClaimsNoOtherWindows) {
    // An opener that records what it was given, as the desktop's handler would receive it.
    const QString opened = dir.filePath(u"opened"_s);
    const QString gio = dir.filePath(u"bin/gio"_s);
    test::writeText(gio, u"#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> '"_s + opened + u"'\n"_s);
    QFile::setPermissions(gio, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::writeText(dir.filePath(u"share/applications/reader.desktop"_s),
                    u"[Desktop Entry]\nType=Application\nName=Page Reader\nExec=true %u\n"_s);
    const QString doomed = dir.filePath(u"doomed.txt"_s);
    test::writeText(doomed, u"x"_s);

    const auto workspace = Platform::HostWorkspace::openWithoutWindows();
    ASSERT_TRUE(workspace);

    EXPECT_TRUE(workspace->openURL(QUrl(u"https://example.org/a b"_s)));
    EXPECT_TRUE(workspace->openURL(QUrl::fromLocalFile(doomed)));
    EXPECT_TRUE(test::waitUntil([&] { return test::readText(opened).count(u'\n') == 2; }))
        << test::readText(opened).toStdString();
    // The two openers run side by side, so either may write first.
    QStringList lines = test::readText(opened).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, QStringList({u"open "_s + QUrl::fromLocalFile(doomed).toString(QUrl::FullyEncoded),
                                  u"open https://example.org/a%20b"_s}));

    const auto installed = workspace->installedApplication(u"reader"_s);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->name, u"Page Reader"_s);
    EXPECT_EQ(workspace->installedApplicationNamed(u"page reader"_s), u"reader"_s);

    QString error;
    ASSERT_TRUE(workspace->recycle(doomed, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(doomed));
    EXPECT_TRUE(QFile::exists(dir.filePath(u"share/Trash/files/doomed.txt"_s)));

    // Only itself is known: nothing in front, no window to name, nothing brought forward.
    const auto apps = workspace->runningApplications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps.front()->processIdentifier(), QCoreApplication::applicationPid());
    EXPECT_FALSE(workspace->frontmostApplication());
    EXPECT_FALSE(workspace->canManageWindows());
    // And it says why, rather than that no other program runs.
    EXPECT_EQ(workspace->applicationListUnavailableReason(),
              u"This desktop offers no window list to other programs."_s);
    EXPECT_TRUE(workspace->lastInputTarget().isEmpty());
    EXPECT_FALSE(workspace->activate(apps.front()));
    std::optional<bool> focused;
    workspace->activateForInput(Platform::InputTarget(apps.front()), 1000, [&](bool ok) { focused = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return focused.has_value(); }));
    EXPECT_FALSE(*focused);
}

}  // namespace
}  // namespace quillmar
