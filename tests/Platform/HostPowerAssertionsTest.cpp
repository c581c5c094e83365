#include "Platform/PowerAssertions/HostPowerAssertions.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <poll.h>
#include <unistd.h>

using namespace quillmar;
using namespace Qt::StringLiterals;
using Type = Platform::PowerAssertions::Type;

struct FakeInhibitor {
    QString what, who, why, mode;
    uint uid = 1000, pid = 4242;
};
Q_DECLARE_METATYPE(FakeInhibitor)

QDBusArgument& operator<<(QDBusArgument& arg, const FakeInhibitor& i) {
    arg.beginStructure();
    arg << i.what << i.who << i.why << i.mode << i.uid << i.pid;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, FakeInhibitor& i) {
    arg.beginStructure();
    arg >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
    arg.endStructure();
    return arg;
}

namespace {

/// A login manager and a screen saver on a private bus: inhibitors are pipes
/// whose read end the fake keeps, so it sees a release as the client closing
/// its end, the way the real login manager does.
class FakeSessionServices : public QDBusVirtualObject {
public:
    struct Held {
        QString what, who, why, mode;
        int readEnd;
    };

    ~FakeSessionServices() override {
        for (const Held& h : held) ::close(h.readEnd);
    }
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QMutexLocker lock(&mutex);
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == u"org.freedesktop.login1.Manager"_s && member == u"Inhibit"_s) {
            if (refuse) {
                connection.send(message.createErrorReply(u"org.freedesktop.DBus.Error.AccessDenied"_s,
                                                         u"Permission denied"_s));
                return true;
            }
            int fds[2];
            if (::pipe(fds) != 0) return false;
            held.push_back(
                {args[0].toString(), args[1].toString(), args[2].toString(), args[3].toString(), fds[0]});
            const QDBusUnixFileDescriptor fd(fds[1]);  // a copy travels; ours closes now
            ::close(fds[1]);
            connection.send(message.createReply(QVariant::fromValue(fd)));
            return true;
        }
        if (member == u"ListInhibitors"_s) {
            QList<FakeInhibitor> list;
            for (const Held& h : current()) list.push_back({h.what, h.who, h.why, h.mode});
            connection.send(message.createReply(QVariant::fromValue(list)));
            return true;
        }
        if (member == u"Suspend"_s) {
            ++suspends;
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == u"org.freedesktop.ScreenSaver"_s) {
            if (member == u"Inhibit"_s) {
                screenSaverCookies.push_back(++lastCookie);
                connection.send(message.createReply(QVariant::fromValue(lastCookie)));
            } else if (member == u"UnInhibit"_s) {
                screenSaverCookies.removeAll(args.value(0).toUInt());
                connection.send(message.createReply());
            }
            return true;
        }
        return false;
    }

    /// The inhibitors still held: a pipe whose writer closed reads as hung up.
    std::vector<Held> current() {
        std::vector<Held> live;
        for (const Held& h : held) {
            pollfd p{h.readEnd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) continue;
            live.push_back(h);
        }
        return live;
    }

    QMutex mutex;
    std::vector<Held> held;
    bool refuse = false;
    int suspends = 0;
    uint lastCookie = 0;
    QList<uint> screenSaverCookies;
};

class HostPowerAssertionsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_address = test::startPrivateBus(m_daemon);
        if (m_address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
        qDBusRegisterMetaType<FakeInhibitor>();
        qDBusRegisterMetaType<QList<FakeInhibitor>>();
        m_thread.start();
        m_fake->moveToThread(&m_thread);
        QDBusConnection service = QDBusConnection::connectToBus(m_address, u"fake-services"_s);
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerService(u"org.freedesktop.login1"_s));
        ASSERT_TRUE(service.registerService(u"org.freedesktop.ScreenSaver"_s));
        ASSERT_TRUE(service.registerVirtualObject(u"/org/freedesktop/login1"_s, m_fake));
        ASSERT_TRUE(service.registerVirtualObject(u"/org/freedesktop/ScreenSaver"_s, m_fake));
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, u"client"_s));
        ASSERT_TRUE(m_client->isConnected());
    }
    void TearDown() override {
        if (m_client) {
            m_client.reset();
            QDBusConnection::disconnectFromBus(u"client"_s);
            QDBusConnection::disconnectFromBus(u"fake-services"_s);
        }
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
    /// What `systemd-inhibit --list` would show: (what, who) of the live inhibitors.
    std::vector<std::pair<QString, QString>> listed() {
        QMutexLocker lock(&m_fake->mutex);
        std::vector<std::pair<QString, QString>> out;
        for (const auto& h : m_fake->current()) out.emplace_back(h.what, h.who);
        return out;
    }

    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    FakeSessionServices* m_fake = new FakeSessionServices;
    std::unique_ptr<QDBusConnection> m_client;
};

}  // namespace

TEST_F(HostPowerAssertionsTest, InhibitorsAreTakenListedAndReleasedByKind) {
    Platform::HostPowerAssertions power(*m_client, *m_client);
    const auto display = power.create(Type::preventUserIdleDisplaySleep, u"Quillmar keep awake"_s);
    ASSERT_TRUE(display);
    using Row = std::pair<QString, QString>;
    EXPECT_EQ(listed(), (std::vector<Row>{{u"idle:sleep"_s, u"Quillmar"_s}}));
    EXPECT_EQ(m_fake->screenSaverCookies.size(), 1);

    const auto system = power.create(Type::preventUserIdleSystemSleep, u"Quillmar keep awake"_s);
    const auto lid = power.create(Type::preventLidSleep, u"lid"_s);
    ASSERT_TRUE(system && lid);
    EXPECT_EQ(listed(), (std::vector<Row>{{u"idle:sleep"_s, u"Quillmar"_s},
                                          {u"sleep"_s, u"Quillmar"_s},
                                          {u"handle-lid-switch"_s, u"Quillmar"_s}}));
    // The reader of the login manager's list sees the same.
    const auto read = power.inhibitors();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ(read->at(2).what, u"handle-lid-switch"_s);
    EXPECT_EQ(read->at(2).mode, u"block"_s);

    power.release(*display);
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 3000));
    EXPECT_EQ(listed(),
              (std::vector<Row>{{u"sleep"_s, u"Quillmar"_s}, {u"handle-lid-switch"_s, u"Quillmar"_s}}));
    ASSERT_TRUE(test::waitUntil([&] { return m_fake->screenSaverCookies.isEmpty(); }, 3000));
    power.release(*system);
    power.release(*lid);
    EXPECT_TRUE(test::waitUntil([&] { return listed().empty(); }, 3000));
    EXPECT_TRUE(power.sleepNow());
    EXPECT_EQ(m_fake->suspends, 1);
}

TEST_F(HostPowerAssertionsTest, ARefusalIsReportedNeverTakenAsHeld) {
    m_fake->refuse = true;
    Platform::HostPowerAssertions power(*m_client, *m_client);
    QString why;
    EXPECT_FALSE(power.create(Type::preventLidSleep, u"lid"_s, &why));
    EXPECT_EQ(why, u"Permission denied"_s);
    EXPECT_FALSE(power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s));
    EXPECT_TRUE(m_fake->screenSaverCookies.isEmpty());  // no half-taken assertion
    EXPECT_TRUE(listed().empty());
}

TEST_F(HostPowerAssertionsTest, ProcessEndReleasesEverything) {
    {
        Platform::HostPowerAssertions power(*m_client, *m_client);
        ASSERT_TRUE(power.create(Type::preventLidSleep, u"lid"_s));
        EXPECT_EQ(listed().size(), 1u);
    }
    EXPECT_TRUE(test::waitUntil([&] { return listed().empty(); }, 3000));
}
