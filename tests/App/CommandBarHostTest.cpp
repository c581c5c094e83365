#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// The application itself on a private X server with a window manager, driven
/// from outside with xdotool as a user would: its shortcut, typing, Return.
class CommandBarHostTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xclip", "wmctrl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_display = test::startPrivateX(m_xvfb);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"DISPLAY"_s, m_display);
        m_env.remove(u"QT_QPA_PLATFORM"_s);
        m_env.remove(u"WAYLAND_DISPLAY"_s);
        m_env.insert(u"HOME"_s, m_home.path());
        m_env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u".config"_s));
        m_env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u".local/share"_s));
        m_env.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u".cache"_s));
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(u"run"_s)));
        QFile::setPermissions(m_home.filePath(u"run"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"run"_s));

        const QString config = test::openboxConfigWithoutKeys(m_home.path());
        ASSERT_FALSE(config.isEmpty());
        m_wm.setProcessEnvironment(m_env);
        m_wm.start(u"openbox"_s, {u"--sm-disable"_s, u"--config-file"_s, config});
        ASSERT_TRUE(m_wm.waitForStarted(5000));

        // An application of the test's own, found only through this private data folder.
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(u".local/share/applications"_s)));
        QFile entry(m_home.filePath(u".local/share/applications/zephyrine-probe.desktop"_s));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Zephyrine Probe\n"
                                   "Exec=touch %1\nIcon=utilities-terminal\n")
                        .arg(launchedMarker())
                        .toUtf8());
        entry.close();
    }
    void TearDown() override {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(5000)) m_app.kill(), m_app.waitForFinished(3000);
        }
        for (QProcess* p : {&m_wm, &m_xvfb})
            if (p->state() != QProcess::NotRunning) p->kill(), p->waitForFinished(3000);
        QuillmarTest::TearDown();
    }
    QString launchedMarker() const { return m_home.filePath(u"launched"_s); }
    /// Starts the application and waits for its menu bar; the first start's greeting is
    /// closed as a user would.
    void startApp() {
        m_app.setProcessEnvironment(m_env);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.start(QStringLiteral(QUILLMAR_APP_BINARY), {});
        ASSERT_TRUE(m_app.waitForStarted(10000));
        ASSERT_TRUE(test::waitUntil([&] { return windowShown(u"Quillmar menu bar"_s); }, 20000));
        if (test::waitUntil([&] { return windowShown(u"Welcome to Quillmar"_s); }, 3000))
            run(u"wmctrl"_s, {u"-c"_s, u"Welcome to Quillmar"_s});
    }
    QString run(const QString& tool, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(tool, args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    bool windowShown(const QString& title) {
        return !run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + title + u"$"_s})
                    .trimmed()
                    .isEmpty();
    }
    void openBar() {
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (windowShown(u"Command bar"_s)) return true;
                run(u"xdotool"_s, {u"key"_s, u"alt+space"_s});
                return test::waitUntil([&] { return windowShown(u"Command bar"_s); }, 1500);
            },
            15000))
            << "the command bar did not open from Alt+Space";
    }

    /// Opens the bar, types `text`, waits for the results and presses Return, until `done` holds.
    bool attempt(const QString& text, const std::function<bool()>& done) {
        for (int tries = 0; tries < 3; ++tries) {
            openBar();
            run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, text});
            QThread::msleep(800);
            run(u"xdotool"_s, {u"key"_s, u"Return"_s});
            if (test::waitUntil(done, 8000)) return true;
            if (windowShown(u"Command bar"_s)) run(u"xdotool"_s, {u"key"_s, u"Escape"_s});
            test::waitUntil([&] { return !windowShown(u"Command bar"_s); }, 3000);
        }
        return false;
    }

    QProcess m_xvfb, m_wm, m_app;
    QString m_display;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

}  // namespace

TEST_F(CommandBarHostTest, OpensFromItsShortcutLaunchesAnAppAndCopiesAnAnswer) {
    ASSERT_NO_FATAL_FAILURE(startApp());

    // Return runs the first result: the application typed for, started from its entry. The
    // application list is read in the background at start, so a slow machine gets more tries.
    EXPECT_TRUE(attempt(u"zephyrine"_s, [&] { return QFile::exists(launchedMarker()); }))
        << "the application's entry did not run";
    EXPECT_TRUE(attempt(u"12*(3+4)"_s, [&] {
        return run(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s}).trimmed() == u"84"_s;
    })) << "the calculator's answer was not copied";
}

TEST_F(CommandBarHostTest, QuickPanelOpensFromItsShortcutAndClosesWithEscape) {
    ASSERT_NO_FATAL_FAILURE(startApp());

    // Control+Super+V, the default shortcut; the hot key is registered shortly after start.
    auto openPanel = [&] {
        return test::waitUntil(
            [&] {
                if (windowShown(u"Quick panel"_s)) return true;
                run(u"xdotool"_s, {u"key"_s, u"ctrl+super+v"_s});
                return test::waitUntil([&] { return windowShown(u"Quick panel"_s); }, 1500);
            },
            15000);
    };
    // Typing filters, so the first Escape only clears the filter and the second closes. The
    // window manager hands the keyboard over shortly after the panel appears: a slow
    // machine gets more tries.
    bool clearedFirst = false;
    for (int tries = 0; tries < 3 && !clearedFirst; ++tries) {
        ASSERT_TRUE(openPanel()) << "the quick panel did not open from its shortcut";
        run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, u"zz"_s});
        run(u"xdotool"_s, {u"key"_s, u"Escape"_s});
        clearedFirst = !test::waitUntil([&] { return !windowShown(u"Quick panel"_s); }, 600);
    }
    EXPECT_TRUE(clearedFirst) << "the first Escape should only clear the filter";
    run(u"xdotool"_s, {u"key"_s, u"Escape"_s});
    EXPECT_TRUE(test::waitUntil([&] { return !windowShown(u"Quick panel"_s); }, 5000));
    // The shortcut toggles: it opens the panel and closes it again.
    run(u"xdotool"_s, {u"key"_s, u"ctrl+super+v"_s});
    EXPECT_TRUE(test::waitUntil([&] { return windowShown(u"Quick panel"_s); }, 5000));
    run(u"xdotool"_s, {u"key"_s, u"ctrl+super+v"_s});
    EXPECT_TRUE(test::waitUntil([&] { return !windowShown(u"Quick panel"_s); }, 5000));
}
