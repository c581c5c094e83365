#include "Base/AtomicFile.h"
#include "Platform/Wayland/PortalRequest.h"
#include "Platform/Wayland/PortalScreenCast.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <optional>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

struct CastSize {
    int width = 0, height = 0;
};
struct CastStream {
    uint node = 0;
    QVariantMap properties;
};

}  // namespace
}  // namespace quillmar

Q_DECLARE_METATYPE(quillmar::CastSize)
Q_DECLARE_METATYPE(quillmar::CastStream)

namespace quillmar {
namespace {

QDBusArgument& operator<<(QDBusArgument& out, const CastSize& size) {
    out.beginStructure();
    out << size.width << size.height;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, CastSize& size) {
    in.beginStructure();
    in >> size.width >> size.height;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const CastStream& stream) {
    out.beginStructure();
    out << stream.node << stream.properties;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, CastStream& stream) {
    in.beginStructure();
    in >> stream.node >> stream.properties;
    in.endStructure();
    return in;
}

using Platform::PortalRequest;
using Platform::PortalScreenCast;

/// A session object of the fake portal: it records that it was closed.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    bool closed = false;
public Q_SLOTS:
    void Close() { closed = true; }
};

/// A ScreenCast portal of our own on a private bus: each step answers on the Request path its
/// token names with the code it is told (SelectSources may be told to cancel, as a person
/// dismissing the dialog does, and Start to fail, as a backend that cannot cast does), and the
/// remote is one end of a pipe.
class FakeScreenCast : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
public:
    explicit FakeScreenCast(QDBusConnection bus) : m_bus(std::move(bus)) {}
    uint modes = 3;
    uint selectCode = 0;
    uint startCode = 0;
    bool refuseCreate = false;
    QVariantMap selectOptions;
    QStringList steps;
    FakeSession session;
    int pipeEnds[2] = {-1, -1};
    uint cursorModes() const { return modes; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        steps << u"CreateSession"_s;
        if (refuseCreate) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QDBusError::AccessDenied, u"not for you"_s));
            return {};
        }
        const QString path = u"/org/freedesktop/portal/desktop/session/1_1/%1"_s.arg(
            options.value(u"session_handle_token"_s).toString());
        m_bus.registerObject(path, &session, QDBusConnection::ExportAllSlots);
        return answer(message, options, 0, {{u"session_handle"_s, path}});
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath&, const QVariantMap& options,
                                  const QDBusMessage& message) {
        steps << u"SelectSources"_s;
        selectOptions = options;
        return answer(message, options, selectCode, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options,
                          const QDBusMessage& message) {
        steps << u"Start"_s;
        const QVariantMap properties{{u"size"_s, QVariant::fromValue(CastSize{1280, 720})}};
        return answer(message, options, startCode,
                      {{u"streams"_s, QVariant::fromValue(QList<CastStream>{{42, properties}})}});
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath&, const QVariantMap&) {
        steps << u"OpenPipeWireRemote"_s;
        if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
        return QDBusUnixFileDescriptor(pipeEnds[0]);
    }

private:
    QDBusObjectPath answer(const QDBusMessage& message, const QVariantMap& options, uint code,
                           const QVariantMap& results) {
        const QString path =
            PortalRequest::requestPath(message.service(), options.value(u"handle_token"_s).toString());
        // After the call has returned, as the portal's dialogs answer later.
        QTimer::singleShot(20, this, [this, path, code, results] {
            QDBusMessage response =
                QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            response << code << results;
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
};

class PortalScreenCastTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        qDBusRegisterMetaType<CastSize>();
        qDBusRegisterMetaType<CastStream>();
        qDBusRegisterMetaType<QList<CastStream>>();
        const QString address = test::startPrivateBus(m_daemon, m_dir.path());
        ASSERT_FALSE(address.isEmpty()) << "no private bus";
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, u"fake-cast-%1"_s.arg(quintptr(this))));
        m_clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, u"cast-client-%1"_s.arg(quintptr(this))));
        ASSERT_TRUE(m_portalBus->isConnected() && m_clientBus->isConnected());
        portal = std::make_unique<FakeScreenCast>(*m_portalBus);
    }
    void serve() {
        ASSERT_TRUE(m_portalBus->registerService(u"org.freedesktop.portal.Desktop"_s));
        ASSERT_TRUE(m_portalBus->registerObject(
            u"/org/freedesktop/portal/desktop"_s, portal.get(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    }
    void TearDown() override {
        if (portal) {
            for (int end : portal->pipeEnds)
                if (end >= 0) ::close(end);
        }
        portal.reset();
        QDBusConnection::disconnectFromBus(m_portalBus->name());
        QDBusConnection::disconnectFromBus(m_clientBus->name());
        m_daemon.kill();
        m_daemon.waitForFinished();
        QuillmarTest::TearDown();
    }
    PortalScreenCast::Result open(bool cursor) {
        std::optional<PortalScreenCast::Result> result;
        PortalScreenCast::open(
            cursor, [&](const PortalScreenCast::Result& r) { result = r; }, 10000, *m_clientBus);
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
        return result.value_or(PortalScreenCast::Result{});
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_portalBus, m_clientBus;
    std::unique_ptr<FakeScreenCast> portal;
};

TEST_F(PortalScreenCastTest, TheCastsStreamComesBackAfterEachStepOfThePortal) {
    serve();
    struct Case {
        const char* name;
        uint modes;
        bool cursor;
        std::optional<uint> asked;  ///< the cursor mode asked for, none when left to the portal
    };
    for (const Case& c :
         {Case{"the pointer drawn in", 3u, true, 2u}, Case{"the pointer left out", 3u, false, 1u},
          Case{"a portal that cannot draw the pointer", 1u, true, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        portal->modes = c.modes;
        portal->steps.clear();
        const PortalScreenCast::Result result = open(c.cursor);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_GE(result.fd, 0);
        EXPECT_EQ(result.nodeId, 42u);
        EXPECT_EQ(result.size, QSize(1280, 720));
        EXPECT_FALSE(result.session.isEmpty());
        EXPECT_EQ(portal->steps,
                  (QStringList{u"CreateSession"_s, u"SelectSources"_s, u"Start"_s, u"OpenPipeWireRemote"_s}));
        // One monitor, and only a cursor mode the portal lists.
        EXPECT_EQ(portal->selectOptions.value(u"types"_s).toUInt(), 1u);
        EXPECT_EQ(portal->selectOptions.contains(u"cursor_mode"_s), c.asked.has_value());
        if (c.asked) {
            EXPECT_EQ(portal->selectOptions.value(u"cursor_mode"_s).toUInt(), *c.asked);
        }
        // The remote is the caller's own copy: it stays open after the portal's reply is gone.
        EXPECT_NE(fcntl(result.fd, F_GETFD), -1);
        if (result.fd >= 0) ::close(result.fd);
    }
}

TEST_F(PortalScreenCastTest, ACancelARefusalOrNoPortalGiveNoStreamAndSayWhy) {
    {
        SCOPED_TRACE("no portal on the bus");
        const PortalScreenCast::Result result = open(true);
        EXPECT_LT(result.fd, 0);
        EXPECT_TRUE(result.error.contains(u"no portal"_s)) << result.error.toStdString();
    }
    serve();
    {
        SCOPED_TRACE("dismissed in the portal's dialog");
        portal->selectCode = 1;
        const PortalScreenCast::Result result = open(true);
        EXPECT_LT(result.fd, 0);
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_FALSE(portal->steps.contains(u"Start"_s));
        // The session made before the refusal is not left open.
        EXPECT_TRUE(test::waitUntil([&] { return portal->session.closed; }, 5000));
    }
    {
        SCOPED_TRACE("refused by the portal");
        portal->selectCode = 0;
        portal->refuseCreate = true;
        const PortalScreenCast::Result result = open(true);
        EXPECT_LT(result.fd, 0);
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.error.contains(u"refused"_s)) << result.error.toStdString();
    }
    // Neither a person's no nor a refusal is the desktop failing to cast; its backend's error
    // is, until a cast comes through.
    EXPECT_FALSE(PortalScreenCast::desktopFailedLastCast());
    {
        SCOPED_TRACE("ended in error by the desktop's backend");
        portal->refuseCreate = false;
        portal->selectCode = 2;
        const PortalScreenCast::Result result = open(true);
        EXPECT_LT(result.fd, 0);
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.error.contains(u"could not record"_s)) << result.error.toStdString();
        EXPECT_TRUE(PortalScreenCast::desktopFailedLastCast());
    }
    portal->selectCode = 0;
    const PortalScreenCast::Result result = open(true);
    EXPECT_GE(result.fd, 0) << result.error.toStdString();
    if (result.fd >= 0) ::close(result.fd);
    EXPECT_FALSE(PortalScreenCast::desktopFailedLastCast());
    {
        SCOPED_TRACE("the backend fails the start");
        portal->refuseCreate = false;
        portal->startCode = 2;
        const PortalScreenCast::Result failed = open(true);
        EXPECT_LT(failed.fd, 0);
        EXPECT_FALSE(failed.cancelled);
        EXPECT_TRUE(failed.error.contains(u"screen-cast service failed"_s)) << failed.error.toStdString();
        EXPECT_TRUE(PortalScreenCast::desktopFailedLastCast());
        // Until a cast starts again.
        portal->startCode = 0;
        const PortalScreenCast::Result again = open(true);
        EXPECT_GE(again.fd, 0);
        EXPECT_FALSE(PortalScreenCast::desktopFailedLastCast());
        if (again.fd >= 0) ::close(again.fd);
    }
}

// The desktop's service failing a cast is remembered for that desktop across starts, so that the
// settings do not promise recording again after a restart; a cast that comes through there
// forgets it, and a person's no changes nothing.
TEST_F(PortalScreenCastTest, ADesktopsFailedCastIsRememberedAcrossStartsUntilOneComesThrough) {
    serve();
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        AtomicFile::setWriteFaultsForTesting({});
    });
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    const auto restarted = [] {
        PortalScreenCast::forgetThisProcessForTesting();
        return PortalScreenCast::desktopFailedLastCast();
    };
    EXPECT_FALSE(restarted()) << "a failure nobody saw";

    portal->startCode = 2;
    EXPECT_LT(open(true).fd, 0);
    EXPECT_TRUE(PortalScreenCast::desktopFailedLastCast());
    EXPECT_TRUE(restarted()) << "forgotten at the next start";
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_FALSE(restarted()) << "another desktop failed nothing";
    qputenv("XDG_CURRENT_DESKTOP", "sway");

    portal->startCode = 0;
    portal->selectCode = 1;
    EXPECT_TRUE(open(true).cancelled);
    EXPECT_TRUE(restarted()) << "a person's no is not the desktop casting";

    portal->selectCode = 0;
    const PortalScreenCast::Result cast = open(true);
    EXPECT_GE(cast.fd, 0) << cast.error.toStdString();
    if (cast.fd >= 0) ::close(cast.fd);
    EXPECT_FALSE(restarted()) << "a cast came through";

    // Where the memory cannot be written (a full disk), this start still knows.
    AtomicFile::setWriteFaultsForTesting([](const QString&) { return ENOSPC; });
    portal->startCode = 2;
    EXPECT_LT(open(true).fd, 0);
    EXPECT_TRUE(PortalScreenCast::desktopFailedLastCast());
}

}  // namespace
}  // namespace quillmar

#include "PortalScreenCastTest.moc"
