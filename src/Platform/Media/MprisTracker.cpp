#include "Platform/Media/MprisTracker.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>

namespace quillmar {
namespace {

const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDBus = QStringLiteral("org.freedesktop.DBus");

QDBusConnection connectBus(const QString& address, const QString& name) {
    if (address.isEmpty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(address, name);
}

QString uniqueConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("quillmar-media-%1").arg(++counter);
}

/// Nested dictionaries arrive still marshalled.
QVariantMap toMap(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

template <typename Fn>
void whenAnswered(QDBusPendingCall call, QObject* context, Fn&& fn) {
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, fn = std::forward<Fn>(fn)]() mutable {
                         fn(*watcher);
                         watcher->deleteLater();
                     });
}

}  // namespace

const QString MprisTracker::playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

MprisTracker::MprisTracker(const QString& address)
    : m_connectionName(address.isEmpty() ? QString() : uniqueConnectionName()),
      m_bus(connectBus(address, m_connectionName)) {
    if (!m_bus.isConnected()) return;
    m_bus.connect(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus, QStringLiteral("NameOwnerChanged"),
                  this, SLOT(nameOwnerChanged(QString, QString, QString)));
    // An empty service matches every sender; the sender picks the player.
    m_bus.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    m_bus.connect(QString(), kPath, MprisTracker::playerInterface, QStringLiteral("Seeked"), this,
                  SLOT(seeked(qlonglong, QDBusMessage)));

    auto list = QDBusMessage::createMethodCall(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus,
                                               QStringLiteral("ListNames"));
    whenAnswered(m_bus.asyncCall(list), this, [this](QDBusPendingCallWatcher& w) {
        QDBusPendingReply<QStringList> reply = w;
        if (reply.isError()) return;
        for (const QString& name : reply.value()) {
            if (!name.startsWith(kPrefix)) continue;
            auto owner = QDBusMessage::createMethodCall(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus,
                                                        QStringLiteral("GetNameOwner"));
            owner << name;
            whenAnswered(m_bus.asyncCall(owner), this, [this, name](QDBusPendingCallWatcher& ow) {
                QDBusPendingReply<QString> ownerReply = ow;
                if (ownerReply.isError()) return;
                addPlayer(name, ownerReply.value());
                m_players[name].fromStart = true;
            });
        }
    });
}

MprisTracker::~MprisTracker() {
    if (!m_connectionName.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
}

const MprisTracker::Player* MprisTracker::active() const {
    const Player* best = nullptr;
    for (const auto& [name, p] : m_players) {
        if (!p.loaded || p.status == u"Stopped") continue;
        if (!best) {
            best = &p;
            continue;
        }
        const bool playing = p.status == u"Playing";
        const bool bestPlaying = best->status == u"Playing";
        if (playing != bestPlaying) {
            if (playing) best = &p;
        } else if (p.changeOrder > best->changeOrder) {
            best = &p;
        }
    }
    return best;
}

const MprisTracker::Player* MprisTracker::find(const QString& busName) const {
    auto it = m_players.find(busName);
    return it == m_players.end() ? nullptr : &it->second;
}

void MprisTracker::call(const QString& busName, const QString& interface, const QString& method,
                        const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(busName, kPath, interface, method);
    message.setArguments(arguments);
    m_bus.asyncCall(message);
}

void MprisTracker::call(const QString& busName, const QString& interface, const QString& method,
                        const QVariantList& arguments, int timeoutMs,
                        std::function<void(const QDBusMessage&)> done) {
    auto message = QDBusMessage::createMethodCall(busName, kPath, interface, method);
    message.setArguments(arguments);
    whenAnswered(m_bus.asyncCall(message, timeoutMs), this,
                 [done = std::move(done)](QDBusPendingCallWatcher& w) { done(w.reply()); });
}

void MprisTracker::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (!name.startsWith(kPrefix)) return;
    if (newOwner.isEmpty()) {
        if (m_players.erase(name)) Q_EMIT changed();
        return;
    }
    addPlayer(name, newOwner);
    m_players[name].fromStart = false;
}

void MprisTracker::addPlayer(const QString& busName, const QString& owner) {
    Player& p = m_players[busName];
    p = Player{};
    p.busName = busName;
    p.owner = owner;
    p.changeOrder = ++m_order;
    // The root interface (name, desktop entry, whether it quits), the process
    // and the player's state are read before a newcomer is announced.
    p.pendingReads = 3;
    auto root = QDBusMessage::createMethodCall(busName, kPath, kProperties, QStringLiteral("GetAll"));
    root << kRoot;
    whenAnswered(m_bus.asyncCall(root), this, [this, busName, owner](QDBusPendingCallWatcher& w) {
        QDBusPendingReply<QVariantMap> reply = w;
        auto it = m_players.find(busName);
        if (it == m_players.end() || it->second.owner != owner) return;
        if (!reply.isError()) {
            const QVariantMap props = reply.value();
            it->second.identity = props.value(QStringLiteral("Identity")).toString();
            it->second.desktopEntry = props.value(QStringLiteral("DesktopEntry")).toString();
            it->second.canQuit = props.value(QStringLiteral("CanQuit")).toBool();
        }
        readDone(busName);
        if (it->second.loaded) Q_EMIT changed();
    });
    auto pid = QDBusMessage::createMethodCall(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus,
                                              QStringLiteral("GetConnectionUnixProcessID"));
    pid << owner;
    whenAnswered(m_bus.asyncCall(pid), this, [this, busName, owner](QDBusPendingCallWatcher& w) {
        QDBusPendingReply<uint> reply = w;
        auto it = m_players.find(busName);
        if (it == m_players.end() || it->second.owner != owner) return;
        if (!reply.isError()) it->second.pid = reply.value();
        readDone(busName);
    });
    refresh(busName);
}

void MprisTracker::refresh(const QString& busName) {
    auto getAll = QDBusMessage::createMethodCall(busName, kPath, kProperties, QStringLiteral("GetAll"));
    getAll << MprisTracker::playerInterface;
    whenAnswered(m_bus.asyncCall(getAll), this, [this, busName](QDBusPendingCallWatcher& w) {
        QDBusPendingReply<QVariantMap> reply = w;
        auto it = m_players.find(busName);
        if (reply.isError() || it == m_players.end()) return;
        Player& p = it->second;
        const QVariantMap props = reply.value();
        const QVariantMap metadata = toMap(props.value(QStringLiteral("Metadata")));
        const QString status = props.value(QStringLiteral("PlaybackStatus")).toString();
        if (!p.loaded || metadata != p.metadata || status != p.status) p.changeOrder = ++m_order;
        p.metadata = metadata;
        p.status = status;
        bool ok = false;
        const double rate = props.value(QStringLiteral("Rate")).toDouble(&ok);
        p.rate = ok && std::isfinite(rate) ? rate : 1.0;
        const QVariant position = props.value(QStringLiteral("Position"));
        const qint64 us = position.toLongLong(&ok);
        p.positionUs = position.isValid() && ok ? std::optional<qint64>(us) : std::nullopt;
        p.sampledAt = QDateTime::currentDateTimeUtc();
        const bool first = !p.loaded;
        p.loaded = true;
        Q_EMIT changed();
        if (first) readDone(busName);
    });
}

void MprisTracker::readDone(const QString& busName) {
    auto it = m_players.find(busName);
    if (it == m_players.end() || it->second.pendingReads <= 0) return;
    if (--it->second.pendingReads == 0 && !it->second.fromStart) Q_EMIT appeared(busName);
}

MprisTracker::Player* MprisTracker::bySender(const QString& sender) {
    for (auto& [name, p] : m_players)
        if (p.owner == sender) return &p;
    return nullptr;
}

void MprisTracker::propertiesChanged(const QString& interface, const QVariantMap&, const QStringList&,
                                     const QDBusMessage& message) {
    if (interface != MprisTracker::playerInterface && interface != kRoot) return;
    Player* p = bySender(message.service());
    // Re-read everything: the position is never part of the change signal.
    if (p) refresh(p->busName);
}

void MprisTracker::seeked(qlonglong position, const QDBusMessage& message) {
    Player* p = bySender(message.service());
    if (!p) return;
    p->positionUs = position;
    p->sampledAt = QDateTime::currentDateTimeUtc();
    Q_EMIT changed();
}

}  // namespace quillmar
