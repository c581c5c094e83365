#include "Platform/PowerAssertions/HostPowerAssertions.h"

#include "Platform/Hardware/Hardware.h"
#include "Platform/Platform.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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
const QString kUPower = u"org.freedesktop.UPower"_s;
const QString kUPowerPath = u"/org/freedesktop/UPower"_s;
const QString kDisplayDevice = u"/org/freedesktop/UPower/devices/DisplayDevice"_s;
constexpr int kTimeoutMs = 2000;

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

}  // namespace

HostPowerAssertions::HostPowerAssertions(QDBusConnection system, QDBusConnection session)
    : m_system(std::move(system)), m_session(std::move(session)) {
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

int HostPowerAssertions::inhibit(const QString& what, const QString& name, QString* why) {
    if (!m_system.isConnected()) {
        if (why) *why = u"The system bus is not available"_s;
        return -1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, u"Inhibit"_s);
    call << what << u"Quillmar"_s << name << u"block"_s;
    const QDBusMessage reply = m_system.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (why)
            *why =
                reply.errorMessage().isEmpty() ? u"The login manager did not answer"_s : reply.errorMessage();
        return -1;
    }
    const auto fd = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    const int own = fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
    if (own < 0 && why) *why = u"The login manager gave no inhibitor"_s;
    return own;
}

std::optional<uint32_t> HostPowerAssertions::create(Type type, const QString& name, QString* why) {
    Held held{type};
    const QString what = type == Type::preventUserIdleDisplaySleep  ? u"idle:sleep"_s
                         : type == Type::preventUserIdleSystemSleep ? u"sleep"_s
                                                                    : u"handle-lid-switch"_s;
    held.fd = inhibit(what, name, why);
    if (held.fd < 0) return std::nullopt;
    if (type == Type::preventUserIdleDisplaySleep && m_session.isConnected() &&
        m_session.interface()->isServiceRegistered(kScreenSaver).value()) {
        // A screen saver that runs but refuses means the display would still blank.
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, u"/org/freedesktop/ScreenSaver"_s,
                                                           kScreenSaver, u"Inhibit"_s);
        call << u"Quillmar"_s << name;
        const QDBusReply<uint> reply = m_session.call(call, QDBus::Block, kTimeoutMs);
        if (!reply.isValid()) {
            ::close(held.fd);
            if (why) *why = reply.error().message();
            return std::nullopt;
        }
        held.cookie = reply.value();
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
    if (held.cookie != 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, u"/org/freedesktop/ScreenSaver"_s,
                                                           kScreenSaver, u"UnInhibit"_s);
        call << held.cookie;
        m_session.call(call, QDBus::NoBlock);
    }
}

bool HostPowerAssertions::upowerRunning() {
    return m_system.isConnected() && m_system.interface()->isServiceRegistered(kUPower).value();
}

QVariant HostPowerAssertions::upowerProperty(const QString& path, const QString& interface,
                                             const QString& property) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kUPower, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    call << interface << property;
    const QDBusReply<QDBusVariant> reply = m_system.call(call, QDBus::Block, kTimeoutMs);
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
    const QDBusMessage reply = m_system.call(call, QDBus::Block, kTimeoutMs);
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
    return m_system.call(call, QDBus::Block, kTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void HostPowerAssertions::propertiesChanged(const QString&, const QVariantMap&, const QStringList&) {
    Q_EMIT powerChanged();
}

}  // namespace quillmar::Platform
