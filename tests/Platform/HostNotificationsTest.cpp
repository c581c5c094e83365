#include "Platform/Notifications/HostNotifications.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// A desktop notification service that records what it is asked and, like some
/// servers, gives every notification (a replacement too) a fresh id.
class FakeNotificationService : public QDBusVirtualObject {
public:
    struct Shown {
        uint id, replaces;
        QString summary;
    };
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QMutexLocker lock(&mutex);
        if (message.member() == u"Notify"_s) {
            const QList<QVariant> args = message.arguments();
            shown.push_back({++lastID, args.value(1).toUInt(), args.value(3).toString()});
            connection.send(message.createReply(QVariant::fromValue(lastID)));
            return true;
        }
        if (message.member() == u"GetCapabilities"_s) {
            connection.send(message.createReply(QStringList{u"actions"_s}));
            return true;
        }
        return false;
    }
    std::vector<Shown> list() {
        QMutexLocker lock(&mutex);
        return shown;
    }

    QMutex mutex;
    std::vector<Shown> shown;
    uint lastID = 100;
};

class HostNotificationsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_address = test::startPrivateBus(m_daemon);
        ASSERT_FALSE(m_address.isEmpty()) << "dbus-daemon is installed with the build's packages";
        QDBusConnection service = QDBusConnection::connectToBus(m_address, u"fake-notifications"_s);
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerService(u"org.freedesktop.Notifications"_s));
        ASSERT_TRUE(service.registerVirtualObject(u"/org/freedesktop/Notifications"_s, &m_fake));
        m_notifications = std::make_unique<Platform::HostNotifications>(
            QDBusConnection::connectToBus(m_address, u"notifications-client"_s));
        m_notifications->setResponseHandler(
            [this](const QString& id, bool click, std::function<void()> done) {
                m_responses << id + (click ? u":click"_s : u":dismissed"_s);
                done();
            });
    }
    void TearDown() override {
        m_notifications.reset();
        QDBusConnection::disconnectFromBus(u"notifications-client"_s);
        QDBusConnection::disconnectFromBus(u"fake-notifications"_s);
        m_daemon.kill();
        m_daemon.waitForFinished();
        QuillmarTest::TearDown();
    }
    /// Posts and waits until the service has it: the id it was given.
    uint post(const QString& identifier, const QString& title) {
        const size_t before = m_fake.list().size();
        m_notifications->post({identifier, title, u"body"_s, false});
        EXPECT_TRUE(test::waitUntil([&] { return m_fake.list().size() > before; }));
        roundTrip();
        return m_fake.list().back().id;
    }
    /// A call from the client to the service and back: whatever the service sent the client
    /// before (a reply, a signal) has arrived and been handled when it returns.
    void roundTrip() {
        QDBusConnection client = QDBusConnection::connectToBus(m_address, u"notifications-client"_s);
        client.call(QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
                                                   u"/org/freedesktop/Notifications"_s,
                                                   u"org.freedesktop.Notifications"_s, u"GetCapabilities"_s),
                    QDBus::BlockWithGui);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void signal(const QString& member, const QList<QVariant>& args) {
        QDBusMessage s = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                    u"org.freedesktop.Notifications"_s, member);
        s.setArguments(args);
        QDBusConnection::connectToBus(m_address, u"fake-notifications"_s).send(s);
    }

    QProcess m_daemon;
    QString m_address;
    FakeNotificationService m_fake;
    std::unique_ptr<Platform::HostNotifications> m_notifications;
    QStringList m_responses;
};

TEST_F(HostNotificationsTest, ASecondPostUnderOneIdentifierReplacesTheShownOne) {
    EXPECT_TRUE(m_notifications->isAvailable());
    const uint first = post(u"quillmar.apps.updates"_s, u"2 updates"_s);
    post(u"quillmar.apps.updates"_s, u"3 updates"_s);
    const uint other = post(u"quillmar.apps.ports"_s, u"Port 8080"_s);
    auto shown = m_fake.list();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].replaces, 0u);
    EXPECT_EQ(shown[1].replaces, first) << "the same identifier replaces the one on screen";
    EXPECT_EQ(shown[2].replaces, 0u) << "another identifier is a notification of its own";

    // The replacement came back under a new id: a third post replaces that one, and a click
    // on it is routed to its identifier.
    const uint second = shown[1].id;
    post(u"quillmar.apps.updates"_s, u"4 updates"_s);
    EXPECT_EQ(m_fake.list().back().replaces, second);
    const uint third = m_fake.list().back().id;
    signal(u"ActionInvoked"_s, {third, u"default"_s});
    signal(u"ActionInvoked"_s, {first, u"default"_s});  // no longer ours: nothing
    ASSERT_TRUE(test::waitUntil([&] { return !m_responses.isEmpty(); }));
    roundTrip();
    EXPECT_EQ(m_responses, QStringList{u"quillmar.apps.updates:click"_s});

    // Once the user dismissed it, the next one is new again.
    signal(u"NotificationClosed"_s, {third, 2u});
    ASSERT_TRUE(test::waitUntil([&] { return m_responses.size() == 2; }));
    EXPECT_EQ(m_responses.back(), u"quillmar.apps.updates:dismissed"_s);
    post(u"quillmar.apps.updates"_s, u"5 updates"_s);
    EXPECT_EQ(m_fake.list().back().replaces, 0u);
    EXPECT_NE(other, 0u);
}

}  // namespace
