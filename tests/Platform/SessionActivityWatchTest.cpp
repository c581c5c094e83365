#include "Platform/Workspace/SessionActivityWatch.h"

#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QDBusMessage>
#include <QProcess>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class SessionActivityWatchTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not available";
        ASSERT_TRUE(test::waitUntil([&] { return m_daemon.canReadLine(); }, 5000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_sender =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"activity-sender"_s));
        m_listener =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"activity-listener"_s));
        ASSERT_TRUE(m_sender->isConnected() && m_listener->isConnected());
    }
    void TearDown() override {
        m_sender.reset();
        m_listener.reset();
        QDBusConnection::disconnectFromBus(u"activity-sender"_s);
        QDBusConnection::disconnectFromBus(u"activity-listener"_s);
        m_daemon.kill();
        m_daemon.waitForFinished();
        QuillmarTest::TearDown();
    }
    void send(const QString& path, const QString& interface, const QString& name, bool value) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal << value;
        ASSERT_TRUE(m_sender->send(signal));
    }

    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_sender, m_listener;
};

}  // namespace

TEST_F(SessionActivityWatchTest, ScreenSaverAndSleepSignalsBecomeWorkspaceNotices) {
    Platform::SimWorkspace workspace;
    // The system bus is the same private bus here; logind's name is not owned
    // by the sender, so only the screen saver's signals arrive from it.
    new Platform::SessionActivityWatch(workspace, *m_listener, *m_listener);
    QStringList seen;
    QObject::connect(&workspace, &Platform::Workspace::screensDidSleep, [&] { seen << u"sleep"_s; });
    QObject::connect(&workspace, &Platform::Workspace::screensDidWake, [&] { seen << u"wake"_s; });
    send(u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, true);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    send(u"/org/gnome/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, false);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{u"sleep"_s, u"wake"_s}));
}
