#include "Base/SerialQueue.h"
#include "Core/EventTap.h"
#include "Core/FeatureStore.h"
#include "Core/FrontmostApp.h"
#include "Features/QuitApps/QuitProtection.h"
#include "Features/WindowLayout/SwitcherController.h"
#include "Features/WindowLayout/ThumbnailStore.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Platform/HotKeys/KeyboardGrab.h"
#include "Platform/Platform.h"
#include "Platform/WindowServer/HostWindowServer.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <csignal>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;

/// A private X server with openbox (without its own key bindings) and three xterm
/// windows, driven with xdotool.
class SwitcherHostTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        for (const char* tool : {"Xvfb", "openbox", "xterm", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_oldDisplay = qgetenv("DISPLAY");
        qint64 pid = 0;
        m_display = test::startDetachedPrivateX(m_dir.path(), &pid);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        qputenv("DISPLAY", m_display.toUtf8());
        const QString config = test::openboxConfigWithoutKeys(m_dir.path());
        ASSERT_FALSE(config.isEmpty());
        // Detached like the server, for the same reason; its output is not this process's.
        QProcess openbox;
        openbox.setProgram(u"openbox"_s);
        openbox.setArguments({u"--sm-disable"_s, u"--config-file"_s, config});
        openbox.setStandardOutputFile(QProcess::nullDevice());
        openbox.setStandardErrorFile(QProcess::nullDevice());
        ASSERT_TRUE(openbox.startDetached());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return run(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s);
            },
            10000));
        EventTap::shared();
        FrontmostApp::shared().setLast(nullptr);
        services = Platform::hostServices(std::make_shared<SimMachine>());
        ASSERT_TRUE(std::dynamic_pointer_cast<Platform::HostWindowServer>(services.windowServer));
        Platform::install(services);

        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(6);
        for (int i = 0; i < 3; ++i) {
            titles << u"sw-%1-%2"_s.arg(tag).arg(i);
            auto* p = new QProcess;
            p->start(u"xterm"_s, {u"-T"_s, titles.back(), u"-geometry"_s,
                                  u"60x15+%1+%2"_s.arg(100 + 200 * i).arg(100 + 80 * i)});
            m_xterms.push_back(p);
            ASSERT_TRUE(test::waitUntil([&] { return windowTitled(titles.back()) != 0; }, 10000));
            // Each new window takes the focus; wait until it has it, so that recency is known.
            const uint32_t id = windowTitled(titles.back());
            ASSERT_TRUE(test::waitUntil([&] { return activeWindow() == id; }, 5000));
        }
        SwitcherController::shared().setEnabled(true);
    }
    void TearDown() override {
        SwitcherController::shared().setEnabled(false);
        // Captures and catalogue reads talk to this X server: let them finish first.
        test::waitUntil([] { return !ThumbnailStore::shared().isBusy(); }, 10000);
        QThreadPool::globalInstance()->waitForDone(10000);
        windowActionsQueue().drain();
        Platform::install(Platform::simulatedServices(std::make_shared<SimMachine>()));
        services = {};
        for (QProcess* p : m_xterms) {
            if (p->state() != QProcess::NotRunning) p->kill(), p->waitForFinished(3000);
            delete p;
        }
        // Threads of the host services keep X connections until the process ends, and Xlib
        // exits the process when its server goes away: the private server and its window
        // manager are ended by the test reaper once the process is gone.
        if (!m_oldDisplay.isNull()) qputenv("DISPLAY", m_oldDisplay);
        QuillmarTest::TearDown();
    }

    static QString run(const QString& tool, const QStringList& args) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(test::scaled(10000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    uint32_t windowTitled(const QString& title) {
        for (const auto& w : WindowServer::list(false))
            if (w.title == title) return w.id;
        return 0;
    }
    /// The focused window as xprop reports it.
    uint32_t activeWindow() {
        const QString out = run(u"xprop"_s, {u"-root"_s, u"_NET_ACTIVE_WINDOW"_s});
        const auto m = QRegularExpression(u"window id # (0x[0-9a-f]+)"_s).match(out);
        return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
    }
    void xdotool(const QStringList& args) { run(u"xdotool"_s, args); }
    /// Starts a Tk window titled `title` (Tk names no process on its windows) and waits until
    /// it has the focus; its number, 0 when it did not come.
    uint32_t openTkWindow(const QString& title) {
        const QString script = m_dir.filePath(title + u".tcl"_s);
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(u"wm title . %1\nwm geometry . 400x300+500+300\nentry .e\npack .e\nfocus .e\n"_s.arg(title)
                       .toUtf8());
        file.close();
        auto* p = new QProcess;
        p->start(u"wish"_s, {script});
        m_xterms.push_back(p);
        if (!test::waitUntil([&] { return windowTitled(title) != 0; }, 10000)) return 0;
        const uint32_t id = windowTitled(title);
        xdotool({u"windowactivate"_s, QString::number(id)});
        return test::waitUntil([&] { return activeWindow() == id; }, 5000) ? id : 0;
    }
    std::vector<QString> listedTitles() {
        std::vector<QString> out;
        for (const auto& item : SwitcherLogic::flatten(SwitcherController::shared().model().groups()))
            out.push_back(item.title);
        return out;
    }

    Platform::Services services;
    QStringList titles;
    QTemporaryDir m_dir;

private:
    QByteArray m_oldDisplay;
    QString m_display;
    std::vector<QProcess*> m_xterms;
};

TEST_F(SwitcherHostTest, ChordListsWindowsTabMovesReleaseFocusesAndWCloses) {
    auto& switcher = SwitcherController::shared();
    xdotool({u"keydown"_s, u"alt"_s, u"key"_s, u"Tab"_s});
    ASSERT_TRUE(test::waitUntil([&] { return switcher.sessionActive() && switcher.isReady(); }, 5000))
        << switcher.triggerProblem().toStdString() << " enabled " << switcher.isEnabled() << " active "
        << switcher.sessionActive();
    ASSERT_TRUE(test::waitUntil([&] { return switcher.model().isPresented(); }, 5000));
    // One xterm process per window: every window is its own application, most recent first.
    const auto listed = listedTitles();
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(std::vector<QString>(listed.begin(), listed.begin() + 3),
              (std::vector<QString>{titles[2], titles[1], titles[0]}));
    EXPECT_EQ(switcher.model().selectedItem()->title, titles[1]);
    xdotool({u"key"_s, u"Tab"_s});
    ASSERT_TRUE(test::waitUntil([&] { return switcher.model().selectedItem()->title == titles[0]; }, 5000));
    xdotool({u"keyup"_s, u"alt"_s});
    ASSERT_TRUE(test::waitUntil([&] { return !switcher.sessionActive(); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return activeWindow() == windowTitled(titles[0]); }, 5000));

    // Open again, go to the window of titles[1] and close it with W.
    xdotool({u"keydown"_s, u"alt"_s, u"key"_s, u"Tab"_s});
    ASSERT_TRUE(test::waitUntil([&] { return switcher.isReady(); }, 5000));
    const QString victim = switcher.model().selectedItem()->title;
    const uint32_t victimID = windowTitled(victim);
    xdotool({u"key"_s, u"w"_s});
    EXPECT_TRUE(test::waitUntil([&] { return windowTitled(victim) == 0; }, 5000));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto t = listedTitles();
            return std::find(t.begin(), t.end(), victim) == t.end();
        },
        5000));
    EXPECT_EQ(WindowServer::info(victimID), std::nullopt);
    xdotool({u"key"_s, u"Escape"_s, u"keyup"_s, u"alt"_s});
    EXPECT_TRUE(test::waitUntil([&] { return !switcher.sessionActive(); }, 5000));
}

// A Tk window names no process: the switcher lists it as the program of its window class,
// in front while it has the keyboard (so the chord selects the terminal used before), with
// an icon, and W closes it.
TEST_F(SwitcherHostTest, AWindowWithoutAProcessIsListedInFrontAndClosesWithW) {
    if (QStandardPaths::findExecutable(u"wish"_s).isEmpty()) GTEST_SKIP() << "wish is not installed";
    const QString title = u"tk-"_s + QUuid::createUuid().toString(QUuid::Id128).left(6);
    const uint32_t tk = openTkWindow(title);
    ASSERT_NE(tk, 0u) << "no focused Tk window";
    ASSERT_EQ(WindowServer::info(tk)->pid, 0);

    auto& switcher = SwitcherController::shared();
    xdotool({u"keydown"_s, u"alt"_s, u"key"_s, u"Tab"_s});
    ASSERT_TRUE(test::waitUntil([&] { return switcher.sessionActive() && switcher.isReady(); }, 5000));
    const auto& groups = switcher.model().groups();
    ASSERT_FALSE(groups.empty());
    EXPECT_LT(groups.front().pid, 0);
    EXPECT_EQ(groups.front().appName, WindowServer::info(tk)->windowClass);
    EXPECT_EQ(groups.front().items.front().title, title);
    EXPECT_TRUE(switcher.model().icons().count(groups.front().pid));
    EXPECT_EQ(switcher.model().selectedItem()->title, titles[2]);

    xdotool({u"key"_s, u"Left"_s});
    ASSERT_TRUE(test::waitUntil([&] { return switcher.model().selectedItem()->title == title; }, 5000));
    xdotool({u"key"_s, u"w"_s});
    EXPECT_TRUE(test::waitUntil([&] { return windowTitled(title) == 0; }, 5000)) << "the Tk window stayed";
    xdotool({u"key"_s, u"Escape"_s, u"keyup"_s, u"alt"_s});
    EXPECT_TRUE(test::waitUntil([&] { return !switcher.sessionActive(); }, 5000));
}

TEST_F(SwitcherHostTest, ThumbnailsAreCapturedFromTheWindows) {
    std::vector<WindowEntry> entries;
    for (const QString& t : titles) {
        WindowEntry e;
        e.id = windowTitled(t);
        entries.push_back(e);
    }
    auto& store = ThumbnailStore::shared();
    store.setAllowed([] { return true; });
    store.request(entries, 640);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            for (const auto& e : entries)
                if (!store.images().count(e.id)) return false;
            return true;
        },
        8000));
    store.setAllowed({});
    ASSERT_TRUE(store.images().count(entries[0].id));
    EXPECT_GT(store.images().at(entries[0].id).width(), 100);
}

// The guard takes the chord synchronously: what it lets through reaches the focused window
// as the user's own press, and a confirmed quit reaches the program as its own Ctrl+Q once
// the keys are up, so the program quits its own way (here an xterm that logs its bytes).
TEST_F(SwitcherHostTest, GuardedQuitLetsOtherChordsThroughAndConfirmsWithTheProgramsOwnChord) {
    const QString log = m_dir.filePath(u"keys"_s);
    const QString title = u"logger-"_s + titles[0];
    QProcess logger;
    logger.start(u"xterm"_s, {u"-T"_s, title, u"-e"_s, u"sh"_s, u"-c"_s,
                              u"stty raw -echo -ixon; exec cat > \"$1\""_s, u"sh"_s, log});
    ASSERT_TRUE(test::waitUntil([&] { return windowTitled(title) != 0 && QFile::exists(log); }, 10000));
    const uint32_t target = windowTitled(title);
    ASSERT_TRUE(test::waitUntil([&] { return activeWindow() == target; }, 5000));
    const auto bytes = [&] { return QFile(log).open(QIODevice::ReadOnly) ? test::readText(log) : QString(); };

    QuitProtection protection;
    protection.quitEnabled = true;
    protection.updateRegistration();
    QStringList reminders;
    protection.hooks().cancel = [&](const std::optional<QString>& m) {
        if (m) reminders << *m;
    };
    // With Shift the chord is not guarded: the xterm gets it (Ctrl+Shift+Q types 0x11).
    xdotool({u"key"_s, u"ctrl+shift+q"_s});
    ASSERT_TRUE(test::waitUntil([&] { return bytes() == u"\x11"_s; }, 5000)) << bytes().toStdString();
    // A quick press starts the hold and its release cancels it: nothing reaches the program.
    xdotool({u"key"_s, u"ctrl+q"_s});
    ASSERT_TRUE(test::waitUntil([&] { return reminders.size() == 1; }, 3000));
    EXPECT_TRUE(reminders[0].startsWith(u"Hold Ctrl+Q to quit"_s)) << reminders[0].toStdString();
    EXPECT_FALSE(protection.holdTimer().isActive());
    EXPECT_EQ(bytes(), u"\x11"_s);
    // Held: the chord is typed to the program after the keys are up, once.
    xdotool({u"keydown"_s, u"ctrl+q"_s});
    ASSERT_TRUE(test::waitUntil([&] { return protection.isHolding(); }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return !protection.isHolding(); }, 5000));
    EXPECT_EQ(reminders.size(), 1u) << "the hold was cancelled";
    EXPECT_EQ(bytes(), u"\x11"_s) << "typed while the user still held the keys";
    xdotool({u"keyup"_s, u"q"_s, u"keyup"_s, u"ctrl"_s});
    EXPECT_TRUE(test::waitUntil([&] { return bytes() == u"\x11\x11"_s; }, 5000)) << bytes().toStdString();
    EXPECT_NE(windowTitled(title), 0u) << "the program was ended instead of asked";
    // The guard is armed again afterwards.
    reminders.clear();
    xdotool({u"key"_s, u"ctrl+q"_s});
    EXPECT_TRUE(test::waitUntil([&] { return reminders.size() == 1; }, 3000));
    EXPECT_EQ(bytes(), u"\x11\x11"_s);
    logger.kill();
    logger.waitForFinished(test::scaled(3000));
}

}  // namespace
}  // namespace quillmar
