#include "Platform/PowerAssertions/HostPowerAssertions.h"
#include "Platform/X11/XDisplay.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <poll.h>
#include <unistd.h>
#include <csignal>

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

const QString kLoginName = u"org.freedesktop.login1"_s;
const QString kSaverName = u"org.freedesktop.ScreenSaver"_s;
const QString kSessionName = u"org.gnome.SessionManager"_s;
const QString kPortalName = u"org.freedesktop.portal.Desktop"_s;

/// The login manager, the screen saver service, the session manager and the
/// portal on a private bus. Login-manager inhibitors are pipes whose read end
/// the fake keeps, so it sees a release as the client closing its end, the way
/// the real login manager does; the others are kept with their sender, which
/// the real services drop when the sender leaves the bus.
class FakeSessionServices : public QDBusVirtualObject {
public:
    struct Held {
        QString what, who, why, mode;
        int readEnd;
    };
    struct Cookie {
        QString service;  ///< which fake took it
        uint id = 0;
        uint flags = 0;
        QString sender;
    };

    ~FakeSessionServices() override {
        for (const Held& h : held) ::close(h.readEnd);
    }
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QMutexLocker lock(&mutex);
        const QString member = message.member();
        const QString interface = message.interface();
        const QList<QVariant> args = message.arguments();
        const auto refuseIf = [&](const QString& service) {
            if (!refusing.contains(service)) return false;
            connection.send(message.createErrorReply(u"org.freedesktop.DBus.Error.AccessDenied"_s,
                                                     u"Permission denied"_s));
            return true;
        };
        const auto keep = [&](const QString& service, uint flags) {
            cookies.push_back({service, ++lastCookie, flags, message.service()});
            return lastCookie;
        };
        if (interface == u"org.freedesktop.login1.Manager"_s && member == u"Inhibit"_s) {
            if (refuseIf(kLoginName)) return true;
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
        if (interface == kSaverName || interface == kSessionName) {
            if (member == u"Inhibit"_s) {
                if (refuseIf(interface)) return true;
                const uint id = keep(interface, interface == kSessionName ? args.value(3).toUInt() : 0);
                connection.send(message.createReply(QVariant::fromValue(id)));
            } else if (member == u"UnInhibit"_s || member == u"Uninhibit"_s) {
                drop(interface, args.value(0).toUInt());
                connection.send(message.createReply());
            }
            return true;
        }
        // The portal answers the version of the interfaces its backends give it, as the real one.
        if (interface == u"org.freedesktop.DBus.Properties"_s && member == u"Get"_s &&
            message.path() == u"/org/freedesktop/portal/desktop"_s) {
            if (portalInterfaces.contains(args.value(0).toString()) && args.value(1) == u"version"_s)
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(4u))));
            else
                connection.send(message.createErrorReply(
                    u"org.freedesktop.DBus.Error.InvalidArgs"_s,
                    u"No such interface \u201c"_s + args.value(0).toString() + u"\u201d"_s));
            return true;
        }
        if (interface == u"org.freedesktop.portal.Inhibit"_s && member == u"Inhibit"_s) {
            if (refuseIf(kPortalName)) return true;
            const uint id = keep(kPortalName, args.value(1).toUInt());
            const QDBusObjectPath request(u"/org/freedesktop/portal/desktop/request/q"_s +
                                          QString::number(id));
            connection.send(message.createReply(QVariant::fromValue(request)));
            return true;
        }
        if (interface == u"org.freedesktop.portal.Request"_s && member == u"Close"_s) {
            drop(kPortalName, message.path().section(u"/q"_s, -1).toUInt());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    void drop(const QString& service, uint id) {
        std::erase_if(cookies, [&](const Cookie& c) { return c.service == service && c.id == id; });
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
    std::vector<Cookie> cookies;
    QStringList refusing;
    QStringList portalInterfaces{u"org.freedesktop.portal.Inhibit"_s};
    int suspends = 0;
    uint lastCookie = 0;
};

/// A server number no X server answers on.
const QByteArray kNoX = ":65000";

/// The X server's screen saver time-out as `xset q` shows it; -1 when unreadable.
int screenSaverTimeout(const QString& display) {
    const QString out = test::runTool(test::displayEnvironment(display), u"xset"_s, {u"q"_s});
    const auto match = QRegularExpression(u"timeout:\\s+(\\d+)"_s).match(out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

class HostPowerAssertionsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        // Only the services a test offers: a desktop portal installed on the machine would
        // otherwise be started on demand and count.
        m_address = test::startPrivateBus(m_daemon, root());
        if (m_address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
        qDBusRegisterMetaType<FakeInhibitor>();
        qDBusRegisterMetaType<QList<FakeInhibitor>>();
        m_thread.start();
        m_fake->moveToThread(&m_thread);
        m_service =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, u"fake-services"_s));
        ASSERT_TRUE(m_service->isConnected());
        for (const QString& path : {u"/org/freedesktop/login1"_s, u"/org/freedesktop/ScreenSaver"_s,
                                    u"/org/gnome/SessionManager"_s})
            ASSERT_TRUE(m_service->registerVirtualObject(path, m_fake));
        ASSERT_TRUE(m_service->registerVirtualObject(u"/org/freedesktop/portal/desktop"_s, m_fake,
                                                     QDBusConnection::SubPath));
        m_client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, u"client"_s));
        ASSERT_TRUE(m_client->isConnected());
    }
    void TearDown() override {
        if (m_client) {
            m_client.reset();
            m_service.reset();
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
        if (m_keeper) Platform::X11::closeDisplay(m_keeper);
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.kill();
            m_xvfb.waitForFinished();
        }
        QuillmarTest::TearDown();
    }
    /// Puts the given services on the bus.
    void offer(const QStringList& services) {
        for (const QString& name : services) ASSERT_TRUE(m_service->registerService(name));
    }
    const QStringList allServices{kLoginName, kSaverName, kSessionName, kPortalName};
    /// A private X server of this test's own, with a client that stays: a server
    /// whose last client leaves resets its settings, which would hide what a guard restores.
    QString startX() {
        const QString display = test::startPrivateX(m_xvfb);
        if (display.isEmpty()) ADD_FAILURE() << "Xvfb did not start";
        m_keeper = Platform::X11::openDisplay(display.toLocal8Bit());
        return display;
    }
    /// What `systemd-inhibit --list` would show: (what, who) of the live inhibitors.
    std::vector<std::pair<QString, QString>> listed() {
        QMutexLocker lock(&m_fake->mutex);
        std::vector<std::pair<QString, QString>> out;
        for (const auto& h : m_fake->current()) out.emplace_back(h.what, h.who);
        return out;
    }
    /// The session services' inhibits still held by a process on the bus (the
    /// real services drop those of a process that left it): (service, flags).
    std::vector<std::pair<QString, uint>> cookies() {
        std::vector<FakeSessionServices::Cookie> all;
        {
            QMutexLocker lock(&m_fake->mutex);
            all = m_fake->cookies;
        }
        std::vector<std::pair<QString, uint>> out;
        for (const auto& c : all)
            if (m_client->interface()->isServiceRegistered(c.sender).value())
                out.emplace_back(c.service, c.flags);
        return out;
    }

    QProcess m_daemon;
    QProcess m_xvfb;
    _XDisplay* m_keeper = nullptr;
    QString m_address;
    QThread m_thread;
    FakeSessionServices* m_fake = new FakeSessionServices;
    std::unique_ptr<QDBusConnection> m_service;
    std::unique_ptr<QDBusConnection> m_client;
};

using Row = std::pair<QString, QString>;
using Held = std::pair<QString, uint>;

}  // namespace

TEST_F(HostPowerAssertionsTest, LoginManagerInhibitsIdleAndHoldsTheLidAgainstEverySleep) {
    offer({kLoginName});
    Platform::HostPowerAssertions power(*m_client, *m_client, kNoX);
    const auto display = power.create(Type::preventUserIdleDisplaySleep, u"Quillmar keep awake"_s);
    ASSERT_TRUE(display);
    EXPECT_EQ(listed(), (std::vector<Row>{{u"idle"_s, u"Quillmar"_s}}));

    // Idle only: a suspend the user asks for still goes through.
    const auto system = power.create(Type::preventUserIdleSystemSleep, u"Quillmar keep awake"_s);
    const auto lid = power.create(Type::preventLidSleep, u"lid"_s);
    ASSERT_TRUE(system && lid);
    EXPECT_EQ(listed(), (std::vector<Row>{{u"idle"_s, u"Quillmar"_s},
                                          {u"idle"_s, u"Quillmar"_s},
                                          {u"handle-lid-switch:sleep"_s, u"Quillmar"_s}}));
    // The reader of the login manager's list sees the same.
    const auto read = power.inhibitors();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ(read->at(2).what, u"handle-lid-switch:sleep"_s);
    EXPECT_EQ(read->at(2).mode, u"block"_s);

    power.release(*display);
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 3000));
    power.release(*system);
    power.release(*lid);
    EXPECT_TRUE(test::waitUntil([&] { return listed().empty(); }, 3000));
    EXPECT_TRUE(power.sleepNow());
    EXPECT_EQ(m_fake->suspends, 1);
}

TEST_F(HostPowerAssertionsTest, AnyOneSessionServiceHoldsOnItsOwn) {
    // Each service alone, as desktops offer them: what it holds for the display
    // and for the system only (the session manager's and portal's flags: 8 idle, 4 suspend).
    struct Case {
        QString service;
        std::vector<Held> display, system;
    };
    const std::vector<Case> cases{
        {kSaverName, {{kSaverName, 0}}, {}},
        {kSessionName, {{kSessionName, 8}}, {{kSessionName, 4}}},
        {kPortalName, {{kPortalName, 8}}, {{kPortalName, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service.toStdString());
        offer({c.service});
        Platform::HostPowerAssertions power(*m_client, *m_client, kNoX);
        const auto mechanisms = power.keepAwakeMechanisms();
        EXPECT_EQ(std::count_if(mechanisms.begin(), mechanisms.end(), [](auto& m) { return m.available; }),
                  1);

        const auto display = power.create(Type::preventUserIdleDisplaySleep, u"Quillmar keep awake"_s);
        ASSERT_TRUE(display);
        EXPECT_EQ(cookies(), c.display);
        power.release(*display);
        EXPECT_TRUE(test::waitUntil([&] { return cookies().empty(); }, 3000));

        QString why;
        const auto system = power.create(Type::preventUserIdleSystemSleep, u"Quillmar keep awake"_s, &why);
        EXPECT_EQ(bool(system), !c.system.empty());
        EXPECT_EQ(cookies(), c.system);
        if (system) power.release(*system);
        EXPECT_TRUE(test::waitUntil([&] { return cookies().empty(); }, 3000));
        EXPECT_TRUE(listed().empty());
        ASSERT_TRUE(m_service->unregisterService(c.service));
    }
}

// A portal whose backends give it no Inhibit interface (one with screen casts only) is
// neither named nor asked.
TEST_F(HostPowerAssertionsTest, APortalWithoutInhibitIsNotAWay) {
    offer({kPortalName});
    m_fake->portalInterfaces = {u"org.freedesktop.portal.ScreenCast"_s};
    Platform::HostPowerAssertions power(*m_client, *m_client, kNoX);
    for (const auto& m : power.keepAwakeMechanisms()) EXPECT_FALSE(m.available) << m.name.toStdString();
    QString why;
    EXPECT_FALSE(power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s, &why));
    EXPECT_TRUE(why.startsWith(u"Nothing on this desktop can keep it awake"_s)) << why.toStdString();
    QMutexLocker lock(&m_fake->mutex);
    EXPECT_EQ(m_fake->lastCookie, 0u) << "the portal was asked to inhibit";
}

TEST_F(HostPowerAssertionsTest, WithNothingHoldingItRefusesAndSaysWhatRefused) {
    Platform::HostPowerAssertions power(*m_client, *m_client, kNoX);
    QString why;
    EXPECT_FALSE(power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s, &why));
    EXPECT_TRUE(why.startsWith(u"Nothing on this desktop can keep it awake"_s)) << why.toStdString();

    offer(allServices);
    m_fake->refusing = allServices;
    EXPECT_FALSE(power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s, &why));
    EXPECT_EQ(why,
              u"The login manager refused (Permission denied); the screen saver refused (Permission "
              u"denied); the session manager refused (Permission denied); the desktop portal refused "
              u"(Permission denied)"_s);
    EXPECT_FALSE(power.create(Type::preventLidSleep, u"lid"_s, &why));
    EXPECT_EQ(why, u"The login manager refused (Permission denied)"_s);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(cookies().empty());

    // One refusal does not keep the others from holding.
    m_fake->refusing = {kLoginName};
    const auto id = power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s);
    ASSERT_TRUE(id);
    EXPECT_EQ(cookies().size(), 3u);
    power.release(*id);
    EXPECT_TRUE(test::waitUntil([&] { return cookies().empty(); }, 3000));
}

TEST_F(HostPowerAssertionsTest, TheXServersBlankingIsSuspendedWhileTheDisplayMustStayOn) {
    if (const QString tool = test::missingTool({u"Xvfb"_s, u"xset"_s}); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    const QString x = startX();
    ASSERT_FALSE(x.isEmpty());
    ASSERT_EQ(screenSaverTimeout(x), 600);
    Platform::HostPowerAssertions power(*m_client, *m_client, x.toLocal8Bit());
    EXPECT_EQ(power.keepAwakeMechanisms().back(),
              (Platform::KeepAwakeMechanism{u"the X server's blanking"_s, true, true}));

    // The system alone may let the display sleep.
    const auto system = power.create(Type::preventUserIdleSystemSleep, u"keep awake"_s);
    EXPECT_FALSE(system);
    EXPECT_EQ(screenSaverTimeout(x), 600);

    const auto first = power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s);
    ASSERT_TRUE(first);
    EXPECT_EQ(screenSaverTimeout(x), 0);
    // A new assertion replaces the old one without a gap.
    const auto second = power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s);
    ASSERT_TRUE(second);
    power.release(*first);
    EXPECT_EQ(screenSaverTimeout(x), 0);
    power.release(*second);
    EXPECT_EQ(screenSaverTimeout(x), 600);
}

TEST(HostPowerAssertionsHolder, HoldsUntilKilled) {
    // Run by the test below as a process of its own; does nothing elsewhere.
    const QString bus = qEnvironmentVariable("QUILLMAR_HOLDER_BUS");
    if (bus.isEmpty()) return;
    QDBusConnection connection = QDBusConnection::connectToBus(bus, u"holder"_s);
    Platform::HostPowerAssertions power(connection, connection, qgetenv("QUILLMAR_HOLDER_DISPLAY"));
    if (!power.create(Type::preventUserIdleDisplaySleep, u"keep awake"_s)) return;
    test::writeText(qEnvironmentVariable("QUILLMAR_HOLDER_ARMED"), u"armed"_s);
    for (int i = 0; i < 600; ++i) QThread::msleep(100);  // killed from outside long before
}

TEST_F(HostPowerAssertionsTest, SigkillReleasesEverything) {
    if (const QString tool = test::missingTool({u"Xvfb"_s, u"xset"_s}); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    const QString x = startX();
    ASSERT_FALSE(x.isEmpty());
    offer(allServices);
    QTemporaryDir dir;
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QUILLMAR_HOLDER_BUS"_s, m_address);
    env.insert(u"QUILLMAR_HOLDER_DISPLAY"_s, x);
    env.insert(u"QUILLMAR_HOLDER_ARMED"_s, dir.filePath(u"armed"_s));
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(),
                 {u"--gtest_filter=HostPowerAssertionsHolder.HoldsUntilKilled"_s});
    ASSERT_TRUE(
        test::waitUntil([&] { return test::readText(dir.filePath(u"armed"_s)) == u"armed"_s; }, 20000));
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_EQ(cookies().size(), 3u);
    EXPECT_EQ(screenSaverTimeout(x), 0);

    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished(test::scaled(5000));
    EXPECT_TRUE(test::waitUntil([&] { return listed().empty(); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return cookies().empty(); }, 5000));
    // The guard puts the server's time-out back.
    EXPECT_TRUE(test::waitUntil([&] { return screenSaverTimeout(x) == 600; }, 10000));
}
