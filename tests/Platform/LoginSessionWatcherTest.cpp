#include "Platform/Workspace/LoginSessionWatcher.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

const QString kSessionPath = u"/org/freedesktop/login1/session/_32"_s;

/// The login manager's answers the watcher asks for at start: which session
/// this process belongs to and that session's state.
class FakeLogin : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == u"GetSessionByPID"_s) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
            return true;
        }
        if (message.member() == u"GetAll"_s) {
            const QVariantMap state{{u"LockedHint"_s, locked}, {u"Active"_s, true}};
            connection.send(message.createReply(QVariant::fromValue(state)));
            return true;
        }
        return false;
    }
    bool locked = false;
};

class LoginSessionWatcherTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        const QString address = test::startPrivateBus(m_daemon);
        if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
        // The fake answers on its own thread: the watcher asks synchronously.
        m_thread.start();
        m_fake->moveToThread(&m_thread);
        m_service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"login"_s));
        ASSERT_TRUE(m_service->registerService(u"org.freedesktop.login1"_s));
        ASSERT_TRUE(m_service->registerVirtualObject(u"/org/freedesktop/login1"_s, m_fake));
        ASSERT_TRUE(m_service->registerVirtualObject(kSessionPath, m_fake));
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"watcher"_s));
        ASSERT_TRUE(m_client->isConnected());
    }
    void TearDown() override {
        m_client.reset();
        m_service.reset();
        QDBusConnection::disconnectFromBus(u"watcher"_s);
        QDBusConnection::disconnectFromBus(u"login"_s);
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(
                m_fake, [fake = m_fake] { delete fake; }, Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        } else {
            delete m_fake;
        }
        m_daemon.kill();
        m_daemon.waitForFinished();
        QuillmarTest::TearDown();
    }
    void announce(const QString& path, const QString& interface, const QString& member,
                  const QVariantList& args) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(args);
        ASSERT_TRUE(m_service->send(signal));
    }
    void sessionChanged(const QVariantMap& changed) {
        announce(kSessionPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
                 {u"org.freedesktop.login1.Session"_s, changed, QStringList()});
    }

    QProcess m_daemon;
    QThread m_thread;
    FakeLogin* m_fake = new FakeLogin;
    std::unique_ptr<QDBusConnection> m_service, m_client;
};

}  // namespace

TEST_F(LoginSessionWatcherTest, AnnouncementsBecomeWorkspaceSignalsOncePerChange) {
    Platform::SimWorkspace workspace;
    Platform::LoginSessionWatcher watcher(workspace, *m_client, *m_client);
    EXPECT_EQ(watcher.sessionPath(), kSessionPath);

    QSignalSpy sleep(&workspace, &Platform::Workspace::willSleep),
        wake(&workspace, &Platform::Workspace::didWake);
    QSignalSpy lock(&workspace, &Platform::Workspace::screenDidLock);
    QSignalSpy unlock(&workspace, &Platform::Workspace::screenDidUnlock);
    QSignalSpy resign(&workspace, &Platform::Workspace::sessionDidResignActive);
    QSignalSpy become(&workspace, &Platform::Workspace::sessionDidBecomeActive);
    QSignalSpy dark(&workspace, &Platform::Workspace::screensDidSleep);
    QSignalSpy lit(&workspace, &Platform::Workspace::screensDidWake);

    const QString manager = u"org.freedesktop.login1.Manager"_s;
    announce(u"/org/freedesktop/login1"_s, manager, u"PrepareForSleep"_s, {true});
    announce(u"/org/freedesktop/login1"_s, manager, u"PrepareForSleep"_s, {true});
    ASSERT_TRUE(test::waitUntil([&] { return sleep.size() == 1; }, 3000));
    announce(u"/org/freedesktop/login1"_s, manager, u"PrepareForSleep"_s, {false});
    ASSERT_TRUE(test::waitUntil([&] { return wake.size() == 1; }, 3000));

    // The session's lock comes as LockedHint or as a Lock request; both count once.
    sessionChanged({{u"LockedHint"_s, true}});
    announce(kSessionPath, u"org.freedesktop.login1.Session"_s, u"Lock"_s, {});
    sessionChanged({{u"Active"_s, false}});
    ASSERT_TRUE(test::waitUntil([&] { return resign.size() == 1; }, 3000));
    EXPECT_EQ(lock.size(), 1);
    sessionChanged({{u"LockedHint"_s, false}, {u"Active"_s, true}});
    ASSERT_TRUE(test::waitUntil([&] { return become.size() == 1; }, 3000));
    EXPECT_EQ(unlock.size(), 1);

    // A screen saver of any desktop reports the displays going dark.
    announce(u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, {true});
    announce(u"/org/gnome/ScreenSaver"_s, u"org.gnome.ScreenSaver"_s, u"ActiveChanged"_s, {false});
    ASSERT_TRUE(test::waitUntil([&] { return lit.size() == 1; }, 3000));
    EXPECT_EQ(dark.size(), 1);
    EXPECT_EQ(sleep.size(), 1);
    EXPECT_EQ(wake.size(), 1);
}

TEST_F(LoginSessionWatcherTest, WithoutLoginManagerOnlyTheScreenSaverIsHeard) {
    Platform::SimWorkspace workspace;
    QDBusConnection none(u"nothing"_s);  // never connected
    Platform::LoginSessionWatcher watcher(workspace, none, *m_client);
    EXPECT_TRUE(watcher.sessionPath().isEmpty());
    QSignalSpy dark(&workspace, &Platform::Workspace::screensDidSleep);
    announce(u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, {true});
    EXPECT_TRUE(test::waitUntil([&] { return dark.size() == 1; }, 3000));
}
