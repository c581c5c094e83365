#include "Platform/Volumes/HostVolumes.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

Q_LOGGING_CATEGORY(lcVolumes, "com.quillmar.platform.volumes")

namespace {

const QString kService = u"org.freedesktop.UDisks2"_s;
const QString kRoot = u"/org/freedesktop/UDisks2"_s;
const QString kFilesystem = u"org.freedesktop.UDisks2.Filesystem"_s;
const QString kLoop = u"org.freedesktop.UDisks2.Loop"_s;
const QString kPartition = u"org.freedesktop.UDisks2.Partition"_s;
const QString kBlock = u"org.freedesktop.UDisks2.Block"_s;

/// Paths compared as the same file: links resolved, "." and ".." gone.
QString normalised(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return QDir::cleanPath(resolved.isEmpty() ? path : resolved);
}

/// A byte string of the service (paths end in a NUL).
QString bytesToPath(const QByteArray& bytes) {
    QByteArray b = bytes;
    while (b.endsWith('\0')) b.chop(1);
    return QFile::decodeName(b);
}

QStringList mountPointsOf(const QVariant& value) {
    QStringList out;
    if (!value.canConvert<QDBusArgument>()) return out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QByteArray bytes;
        arg >> bytes;
        out << bytesToPath(bytes);
    }
    arg.endArray();
    return out;
}

/// Reads a{sa{sv}}: interface name → properties.
std::map<QString, QVariantMap> readInterfaces(const QDBusArgument& arg) {
    std::map<QString, QVariantMap> out;
    arg.beginMap();
    while (!arg.atEnd()) {
        QString name;
        QVariantMap properties;
        arg.beginMapEntry();
        arg >> name >> properties;
        arg.endMapEntry();
        out[name] = properties;
    }
    arg.endMap();
    return out;
}

QString errorSentence(const QDBusError& error) {
    if (error.name().endsWith(u".NotAuthorized"_s) || error.name().endsWith(u".NotAuthorizedCanObtain"_s) ||
        error.name().endsWith(u".NotAuthorizedDismissed"_s))
        return u"You weren't allowed to open the disk image."_s;
    return u"The disk image couldn't be opened: "_s + error.message();
}

}  // namespace

HostVolumes::HostVolumes(QDBusConnection bus) : m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        qCInfo(lcVolumes) << "No system bus:" << m_bus.lastError().message();
        m_error = u"There's no system bus, so disk images can't be opened here."_s;
        return;
    }
    m_bus.connect(kService, kRoot, u"org.freedesktop.DBus.ObjectManager"_s, u"InterfacesAdded"_s, this,
                  SLOT(interfacesAdded(QDBusMessage)));
    m_bus.connect(kService, kRoot, u"org.freedesktop.DBus.ObjectManager"_s, u"InterfacesRemoved"_s, this,
                  SLOT(interfacesRemoved(QDBusMessage)));
    m_bus.connect(kService, QString(), u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this,
                  SLOT(propertiesChanged(QDBusMessage)));
    // A service that starts (or restarts) later is read afresh.
    auto* watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { load(); });
    load();
}

bool HostVolumes::isAvailable() const { return m_error.isEmpty(); }

QString HostVolumes::unavailableReason() const { return m_error; }

void HostVolumes::load() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kRoot, u"org.freedesktop.DBus.ObjectManager"_s, u"GetManagedObjects"_s);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCInfo(lcVolumes) << "The disk service did not answer:" << reply.errorMessage();
            m_error = u"The disk service (udisks2) isn't running, so disk images can't be opened here."_s;
            m_loaded = true;
            return;
        }
        const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
        arg.beginMap();
        while (!arg.atEnd()) {
            QDBusObjectPath path;
            arg.beginMapEntry();
            arg >> path;
            const auto interfaces = readInterfaces(arg);
            arg.endMapEntry();
            for (const auto& [name, properties] : interfaces) update(path.path(), name, properties);
        }
        arg.endMap();
        m_error.clear();
        m_loaded = true;
        qCInfo(lcVolumes) << "The disk service lists" << m_blocks.size() << "block devices";
    });
}

void HostVolumes::update(const QString& path, const QString& interface, const QVariantMap& properties) {
    if (!path.startsWith(kRoot + u"/block_devices/"_s)) return;
    Block& block = m_blocks[path];
    if (interface == kFilesystem) {
        block.filesystem = true;
        if (properties.contains(u"MountPoints"_s)) {
            const QStringList before = block.mountPoints;
            block.mountPoints = mountPointsOf(properties.value(u"MountPoints"_s));
            if (m_loaded && before.isEmpty() && !block.mountPoints.isEmpty()) {
                qCInfo(lcVolumes) << "Mounted:" << block.mountPoints.constFirst();
                Q_EMIT mounted(block.mountPoints.constFirst());
            } else if (m_loaded && !before.isEmpty() && block.mountPoints.isEmpty()) {
                Q_EMIT unmounted(before.constFirst());
            }
        }
    } else if (interface == kLoop) {
        if (properties.contains(u"BackingFile"_s)) {
            const QString file = bytesToPath(properties.value(u"BackingFile"_s).toByteArray());
            block.backingFile = file.isEmpty() ? std::nullopt : std::optional<QString>(file);
        }
    } else if (interface == kPartition) {
        if (properties.contains(u"Table"_s))
            block.table = qvariant_cast<QDBusObjectPath>(properties.value(u"Table"_s)).path();
    }
}

void HostVolumes::interfacesAdded(const QDBusMessage& message) {
    if (message.arguments().size() < 2) return;
    const QString path = qvariant_cast<QDBusObjectPath>(message.arguments().at(0)).path();
    const auto interfaces = readInterfaces(message.arguments().at(1).value<QDBusArgument>());
    for (const auto& [name, properties] : interfaces) update(path, name, properties);
}

void HostVolumes::interfacesRemoved(const QDBusMessage& message) {
    if (message.arguments().size() < 2) return;
    const QString path = qvariant_cast<QDBusObjectPath>(message.arguments().at(0)).path();
    const QStringList gone = message.arguments().at(1).toStringList();
    const auto it = m_blocks.find(path);
    if (it == m_blocks.end()) return;
    if (gone.contains(kFilesystem)) {
        it->second.filesystem = false;
        const QStringList before = std::exchange(it->second.mountPoints, {});
        if (!before.isEmpty()) Q_EMIT unmounted(before.constFirst());
    }
    if (gone.contains(kLoop)) it->second.backingFile.reset();
    if (gone.contains(kBlock)) m_blocks.erase(it);
}

void HostVolumes::propertiesChanged(const QDBusMessage& message) {
    if (message.arguments().size() < 2) return;
    const QString interface = message.arguments().at(0).toString();
    const QVariant value = message.arguments().at(1);
    QVariantMap changed;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> changed;
    else
        changed = value.toMap();
    update(message.path(), interface, changed);
}

std::optional<QString> HostVolumes::backingFileOf(const QString& path) const {
    const auto it = m_blocks.find(path);
    if (it == m_blocks.end()) return std::nullopt;
    if (it->second.backingFile) return it->second.backingFile;
    if (!it->second.table.isEmpty() && it->second.table != path) return backingFileOf(it->second.table);
    return std::nullopt;
}

QString HostVolumes::objectMountedAt(const QString& mountPoint) const {
    const QString wanted = normalised(mountPoint);
    for (const auto& [path, block] : m_blocks)
        for (const QString& point : block.mountPoints)
            if (normalised(point) == wanted) return path;
    return {};
}

std::optional<QString> HostVolumes::imagePath(const QString& mountPoint) const {
    const QString object = objectMountedAt(mountPoint);
    if (object.isEmpty()) return std::nullopt;
    const auto file = backingFileOf(object);
    if (!file || !file->startsWith(u'/')) return std::nullopt;
    return file;
}

std::optional<QString> HostVolumes::mountPoint(const QString& image) const {
    const QString wanted = normalised(image);
    for (const auto& [path, block] : m_blocks) {
        if (block.mountPoints.isEmpty()) continue;
        const auto file = backingFileOf(path);
        if (file && normalised(*file) == wanted) return block.mountPoints.constFirst();
    }
    return std::nullopt;
}

void HostVolumes::attach(const QString& image, Attached done) {
    const auto fail = [this, done](const QString& why) {
        QMetaObject::invokeMethod(
            this, [done, why] { done(std::nullopt, why); }, Qt::QueuedConnection);
    };
    if (!isAvailable()) return fail(m_error);
    const int fd = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(u"The disk image couldn't be read."_s);
    QDBusUnixFileDescriptor descriptor(fd);  // keeps its own copy
    ::close(fd);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kRoot + u"/Manager"_s,
                                                       u"org.freedesktop.UDisks2.Manager"_s, u"LoopSetup"_s);
    call << QVariant::fromValue(descriptor) << QVariantMap{{u"read-only"_s, true}};
    call.setInteractiveAuthorizationAllowed(true);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 60000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, done] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) return done(std::nullopt, errorSentence(reply.error()));
        mountWhenReady(reply.value().path(), done, 50);
    });
}

void HostVolumes::mountWhenReady(const QString& loop, Attached done, int triesLeft) {
    QString filesystem;
    for (const auto& [path, block] : m_blocks)
        if (block.filesystem && (path == loop || block.table == loop)) {
            if (!block.mountPoints.isEmpty()) return done(block.mountPoints.constFirst(), {});
            filesystem = path;
            break;
        }
    if (filesystem.isEmpty()) {
        // The service probes a new device for a moment before its filesystem shows.
        if (triesLeft <= 0) return done(std::nullopt, u"The disk image has no volume that can be opened."_s);
        QTimer::singleShot(100, this,
                           [this, loop, done, triesLeft] { mountWhenReady(loop, done, triesLeft - 1); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, filesystem, kFilesystem, u"Mount"_s);
    call << QVariantMap{};
    call.setInteractiveAuthorizationAllowed(true);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 60000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done] {
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isError()) return done(std::nullopt, errorSentence(reply.error()));
        done(reply.value(), {});
    });
}

void HostVolumes::eject(const QString& mountPoint, std::function<void(bool)> done) {
    const QString object = objectMountedAt(mountPoint);
    if (object.isEmpty() || !isAvailable()) {
        QMetaObject::invokeMethod(
            this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    const auto it = m_blocks.find(object);
    const QString loop = it->second.backingFile ? object : it->second.table;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, kFilesystem, u"Unmount"_s);
    call << QVariantMap{};
    call.setInteractiveAuthorizationAllowed(true);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 60000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, loop, done] {
        watcher->deleteLater();
        if (watcher->isError() || loop.isEmpty()) return done(false);
        QDBusMessage remove = QDBusMessage::createMethodCall(kService, loop, kLoop, u"Delete"_s);
        remove << QVariantMap{};
        auto* second = new QDBusPendingCallWatcher(m_bus.asyncCall(remove, 60000), this);
        connect(second, &QDBusPendingCallWatcher::finished, this, [second, done] {
            second->deleteLater();
            done(!second->isError());
        });
    });
}

}  // namespace quillmar::Platform
