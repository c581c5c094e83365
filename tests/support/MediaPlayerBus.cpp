#include "support/MediaPlayerBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace quillmar::test {

namespace {
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr qint64 kLengthUs = 600'000'000;  // ten minutes
}  // namespace

void announcePlaybackStatus(QDBusConnection& bus, const QString& status) {
    auto signal = QDBusMessage::createSignal(kPath, kProperties, QStringLiteral("PropertiesChanged"));
    signal << kPlayer << QVariantMap{{QStringLiteral("PlaybackStatus"), status}} << QStringList();
    bus.send(signal);
}

MediaPlayer::MediaPlayer(QDBusConnection bus, QString name) : m_bus(std::move(bus)), m_name(std::move(name)) {
    m_since.start();
}

MediaPlayer::~MediaPlayer() {
    if (!m_serving) return;
    m_bus.unregisterService(kRoot + u'.' + m_name);
    m_bus.unregisterObject(kPath);
}

bool MediaPlayer::start() {
    if (!m_bus.registerVirtualObject(kPath, this)) return false;
    if (!m_bus.registerService(kRoot + u'.' + m_name)) {
        m_bus.unregisterObject(kPath);
        return false;
    }
    m_serving = true;
    m_since.restart();
    return true;
}

QVariantMap MediaPlayer::properties(const QString& interface) const {
    if (interface == kRoot)
        return {{QStringLiteral("Identity"), QStringLiteral("Bench Player")},
                {QStringLiteral("DesktopEntry"), m_name},
                {QStringLiteral("CanQuit"), false},
                {QStringLiteral("CanRaise"), false}};
    if (interface != kPlayer) return {};
    const qint64 position = m_positionUs + (m_playing ? m_since.nsecsElapsed() / 1000 : 0);
    const QVariantMap metadata{
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/bench/track/1")))},
        {QStringLiteral("mpris:length"), kLengthUs},
        {QStringLiteral("xesam:title"), QStringLiteral("Long Afternoon")},
        {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("The Quiet Room")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Slow Hours")}};
    return {
        {QStringLiteral("PlaybackStatus"), m_playing ? QStringLiteral("Playing") : QStringLiteral("Paused")},
        {QStringLiteral("Metadata"), metadata},
        {QStringLiteral("Position"), position % kLengthUs},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("CanPlay"), true},
        {QStringLiteral("CanPause"), true},
        {QStringLiteral("CanGoNext"), true},
        {QStringLiteral("CanGoPrevious"), true},
        {QStringLiteral("CanSeek"), true},
        {QStringLiteral("CanControl"), true}};
}

void MediaPlayer::setPlaying(bool playing) {
    if (playing == m_playing) return;
    if (m_playing) m_positionUs += m_since.nsecsElapsed() / 1000;
    m_since.restart();
    m_playing = playing;
    announcePlaybackStatus(m_bus, playing ? QStringLiteral("Playing") : QStringLiteral("Paused"));
}

QString MediaPlayer::introspect(const QString&) const {
    return QStringLiteral(
        "<interface name=\"org.mpris.MediaPlayer2\"><method name=\"Raise\"/><method name=\"Quit\"/>"
        "<property name=\"Identity\" type=\"s\" access=\"read\"/></interface>"
        "<interface name=\"org.mpris.MediaPlayer2.Player\"><method name=\"Play\"/><method name=\"Pause\"/>"
        "<method name=\"PlayPause\"/><method name=\"Stop\"/><method name=\"Next\"/><method "
        "name=\"Previous\"/>"
        "<property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>"
        "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/></interface>");
}

bool MediaPlayer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    if (message.interface() == kProperties) {
        const QVariantList args = message.arguments();
        const QVariantMap props = properties(args.value(0).toString());
        if (member == QStringLiteral("GetAll")) return connection.send(message.createReply(QVariant(props)));
        if (member == QStringLiteral("Get") && props.contains(args.value(1).toString()))
            return connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(props.value(args.value(1).toString())))));
        return connection.send(message.createErrorReply(QDBusError::UnknownProperty, member));
    }
    if (message.interface() == kPlayer) {
        if (member == QStringLiteral("Play")) setPlaying(true);
        if (member == QStringLiteral("Pause") || member == QStringLiteral("Stop")) setPlaying(false);
        if (member == QStringLiteral("PlayPause")) setPlaying(!m_playing);
        return connection.send(message.createReply());
    }
    if (message.interface() == kRoot) return connection.send(message.createReply());
    return false;
}

}  // namespace quillmar::test
