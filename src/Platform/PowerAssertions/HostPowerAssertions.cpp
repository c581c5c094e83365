#include "Platform/PowerAssertions/HostPowerAssertions.h"

#include "Platform/Hardware/Hardware.h"
#include "Platform/Platform.h"
#include "Platform/Wayland/WaylandIdleInhibit.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {
namespace {

const QString kLogin = u"org.freedesktop.login1"_s;
const QString kLoginPath = u"/org/freedesktop/login1"_s;
const QString kLoginManager = u"org.freedesktop.login1.Manager"_s;
const QString kScreenSaver = u"org.freedesktop.ScreenSaver"_s;
const QString kScreenSaverPath = u"/org/freedesktop/ScreenSaver"_s;
const QString kSessionManager = u"org.gnome.SessionManager"_s;
const QString kSessionManagerPath = u"/org/gnome/SessionManager"_s;
const QString kPortal = u"org.freedesktop.portal.Desktop"_s;
const QString kInhibitPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInhibitInterface = u"org.freedesktop.portal.Inhibit"_s;
// The session manager's and the portal's inhibit flags.
constexpr uint kInhibitSuspend = 4;
constexpr uint kInhibitIdle = 8;
const QString kUPower = u"org.freedesktop.UPower"_s;
const QString kUPowerPath = u"/org/freedesktop/UPower"_s;
const QString kDisplayDevice = u"/org/freedesktop/UPower/devices/DisplayDevice"_s;
constexpr int kBusTimeoutMs = 2000;

/// The lid state the ACPI button reports ("state:      closed"); none without a lid.
std::optional<bool> acpiLidClosed() {
    const QDir dir(u"/proc/acpi/button/lid"_s);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(name + u"/state"_s));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = file.read(256);
        return text.contains("closed");
    }
    return std::nullopt;
}

/// Whether `service` runs on `bus` or is started when called.
bool offers(QDBusConnection& bus, const QString& service) {
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* daemon = bus.interface();
    return daemon->isServiceRegistered(service).value() ||
           daemon->activatableServiceNames().value().contains(service);
}

QString errorOf(const QDBusMessage& reply, const QString& silent) {
    return reply.errorMessage().isEmpty() ? silent : reply.errorMessage();
}

}  // namespace

HostPowerAssertions::HostPowerAssertions(QDBusConnection system, QDBusConnection session, QByteArray xDisplay)
    : m_system(std::move(system)),
      m_session(std::move(session)),
      m_blanking(std::make_unique<XBlanking>(std::move(xDisplay))),
      m_idle(WaylandIdleInhibit::open()) {
    if (!m_system.isConnected()) return;
    // The power daemon announces power-source, charge and lid changes; without it
    // nothing is announced and readers ask again when they need to.
    for (const QString& path : {kUPowerPath, kDisplayDevice}) {
        m_system.connect(kUPower, path, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
}

HostPowerAssertions::~HostPowerAssertions() {
    while (!m_held.empty()) release(m_held.begin()->first);
}

bool HostPowerAssertions::sessionOffers(const QString& service) { return offers(m_session, service); }

bool HostPowerAssertions::portalOffersInhibit() {
    // The portal runs on most desktops; whether it inhibits depends on its backends, and the
    // interface answers its version only where one of them does.
    if (!sessionOffers(kPortal)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kInhibitPortalPath,
                                                       u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    call << kInhibitInterface << u"version"_s;
    return m_session.call(call, QDBus::Block, kBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

int HostPowerAssertions::inhibit(const QString& what, const QString& name, QString* why) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, u"Inhibit"_s);
    call << what << u"Quillmar"_s << name << u"block"_s;
    const QDBusMessage reply = m_system.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (why) *why = errorOf(reply, u"no answer"_s);
        return -1;
    }
    const auto fd = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    const int own = fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
    if (own < 0 && why) *why = u"no inhibitor was given"_s;
    return own;
}

std::optional<uint32_t> HostPowerAssertions::create(Type type, const QString& name, QString* why) {
    Held held;
    held.type = type;
    QStringList refusals;
    const auto refused = [&](const QString& who, const QString& reason) {
        refusals << who + u" refused ("_s + reason + u")"_s;
    };
    const bool display = type == Type::preventUserIdleDisplaySleep;
    const bool lid = type == Type::preventLidSleep;
    // Idle sleep only: a blocking "sleep" would also refuse the suspend a user
    // asks for. The lid is held against every sleep, as the closed-lid mode must.
    if (offers(m_system, kLogin)) {
        QString reason;
        held.fd = inhibit(lid ? u"handle-lid-switch:sleep"_s : u"idle"_s, name, &reason);
        if (held.fd < 0) refused(u"the login manager"_s, reason);
    }
    if (!lid) {
        const uint flags = display ? kInhibitIdle : kInhibitSuspend;
        // The screen saver and the session manager answer a cookie that ends the inhibit.
        const auto cookie = [&](QDBusMessage call, const QString& who) -> uint32_t {
            const QDBusMessage reply = m_session.call(call, QDBus::Block, kBusTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                return reply.arguments().at(0).toUInt();
            refused(who, errorOf(reply, u"no answer"_s));
            return 0;
        };
        if (display && sessionOffers(kScreenSaver)) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, u"Inhibit"_s);
            call << u"Quillmar"_s << name;
            held.saverCookie = cookie(call, u"the screen saver"_s);
        }
        if (sessionOffers(kSessionManager)) {
            QDBusMessage call = QDBusMessage::createMethodCall(kSessionManager, kSessionManagerPath,
                                                               kSessionManager, u"Inhibit"_s);
            call << u"Quillmar"_s << 0u << name << flags;
            held.sessionCookie = cookie(call, u"the session manager"_s);
        }
        if (portalOffersInhibit()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(kPortal, kInhibitPortalPath, kInhibitInterface, u"Inhibit"_s);
            call << QString() << flags << QVariantMap{{u"reason"_s, name}};
            const QDBusMessage reply = m_session.call(call, QDBus::Block, kBusTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                held.portalRequest = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
            if (held.portalRequest.isEmpty())
                refused(u"the desktop portal"_s, errorOf(reply, u"no answer"_s));
        }
        if (display && m_blanking->available()) {
            QString reason;
            held.blanking = m_blanking->hold(&reason);
            if (!held.blanking) refused(u"the X server"_s, reason);
        }
        if (display && m_idle) {
            held.compositor = m_idle->hold();
            if (!held.compositor) {
                // It still takes every window of ours that shows while it is held.
                m_idle->release();
                refused(u"the compositor"_s, u"no window of Quillmar is on the screen"_s);
            }
        }
    }
    if (held.fd < 0 && held.saverCookie == 0 && held.sessionCookie == 0 && held.portalRequest.isEmpty() &&
        !held.blanking && !held.compositor) {
        if (why && refusals.isEmpty())
            *why =
                u"Nothing on this desktop can keep it awake: no login manager, screen saver, session "
                u"manager, desktop portal, compositor or X server answers"_s;
        else if (why) {
            *why = refusals.join(u"; "_s);
            (*why)[0] = why->at(0).toUpper();
        }
        return std::nullopt;
    }
    const uint32_t id = m_next++;
    m_held.emplace(id, held);
    return id;
}

void HostPowerAssertions::release(uint32_t id) {
    const auto it = m_held.find(id);
    if (it == m_held.end()) return;
    const Held held = it->second;
    m_held.erase(it);
    if (held.fd >= 0) ::close(held.fd);  // closing the descriptor ends the inhibitor
    if (held.saverCookie != 0) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, u"UnInhibit"_s);
        call << held.saverCookie;
        m_session.call(call, QDBus::NoBlock);
    }
    if (held.sessionCookie != 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(kSessionManager, kSessionManagerPath,
                                                           kSessionManager, u"Uninhibit"_s);
        call << held.sessionCookie;
        m_session.call(call, QDBus::NoBlock);
    }
    if (!held.portalRequest.isEmpty())
        m_session.call(QDBusMessage::createMethodCall(kPortal, held.portalRequest,
                                                      u"org.freedesktop.portal.Request"_s, u"Close"_s),
                       QDBus::NoBlock);
    if (held.blanking) m_blanking->release();
    if (held.compositor) m_idle->release();
}

std::vector<KeepAwakeMechanism> HostPowerAssertions::keepAwakeMechanisms() {
    return {{u"the login manager"_s, offers(m_system, kLogin)},
            {u"the screen saver service"_s, sessionOffers(kScreenSaver), true},
            {u"the GNOME session manager"_s, sessionOffers(kSessionManager)},
            {u"the desktop portal"_s, portalOffersInhibit()},
            {u"the compositor's idle inhibitor"_s, m_idle != nullptr, true},
            {u"the X server's blanking"_s, m_blanking->available(), true}};
}

bool HostPowerAssertions::upowerRunning() {
    return m_system.isConnected() && m_system.interface()->isServiceRegistered(kUPower).value();
}

QVariant HostPowerAssertions::upowerProperty(const QString& path, const QString& interface,
                                             const QString& property) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kUPower, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    call << interface << property;
    const QDBusReply<QDBusVariant> reply = m_system.call(call, QDBus::Block, kBusTimeoutMs);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

PowerSnapshot HostPowerAssertions::powerSource() {
    PowerSnapshot snapshot;
    if (upowerRunning()) {
        snapshot.onACPower = !upowerProperty(kUPowerPath, kUPower, u"OnBattery"_s).toBool();
        const QString device = u"org.freedesktop.UPower.Device"_s;
        // Type 2 is a battery that powers the machine.
        if (upowerProperty(kDisplayDevice, device, u"IsPresent"_s).toBool() &&
            upowerProperty(kDisplayDevice, device, u"Type"_s).toUInt() == 2) {
            snapshot.hasBattery = true;
            snapshot.batteryPercent =
                qRound(upowerProperty(kDisplayDevice, device, u"Percentage"_s).toDouble());
        }
        return snapshot;
    }
    // Without the daemon: the power-supply class, as the system monitor reads it.
    const auto sources = services().hardware->powerSources();
    if (!sources) return snapshot;
    for (const PowerSourceDescription& d : *sources) {
        if (d.type != u"InternalBattery"_s) continue;
        snapshot.hasBattery = true;
        snapshot.onACPower = d.powerSourceState == u"AC Power"_s;
        if (d.currentCapacity && d.maxCapacity && *d.maxCapacity > 0)
            snapshot.batteryPercent = int(*d.currentCapacity * 100 / *d.maxCapacity);
    }
    return snapshot;
}

std::optional<bool> HostPowerAssertions::lidClosed() {
    if (upowerRunning()) {
        if (!upowerProperty(kUPowerPath, kUPower, u"LidIsPresent"_s).toBool()) return std::nullopt;
        return upowerProperty(kUPowerPath, kUPower, u"LidIsClosed"_s).toBool();
    }
    return acpiLidClosed();
}

std::optional<std::vector<Inhibitor>> HostPowerAssertions::inhibitors() {
    if (!m_system.isConnected()) return std::nullopt;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, u"ListInhibitors"_s);
    const QDBusMessage reply = m_system.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.signature() != u"a(ssssuu)"_s)
        return std::nullopt;
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    std::vector<Inhibitor> list;
    arg.beginArray();
    while (!arg.atEnd()) {
        Inhibitor i;
        arg.beginStructure();
        arg >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
        arg.endStructure();
        list.push_back(std::move(i));
    }
    arg.endArray();
    return list;
}

bool HostPowerAssertions::sleepNow() {
    if (!m_system.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, u"Suspend"_s);
    call << false;  // never ask for a password here
    return m_system.call(call, QDBus::Block, kBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void HostPowerAssertions::propertiesChanged(const QString&, const QVariantMap&, const QStringList&) {
    Q_EMIT powerChanged();
}

}  // namespace quillmar::Platform
