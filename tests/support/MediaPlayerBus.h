#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QString>

namespace quillmar::test {

/// Tells the bus that the media player served on `bus` changed its playback
/// status, as a player does after a command or on its own.
void announcePlaybackStatus(QDBusConnection& bus, const QString& status);

/// A small media player on a bus, as a music program serves one: "org.mpris.MediaPlayer2.<name>"
/// playing one long track from the moment it starts serving, with play, pause and the rest
/// answered as a player does. Used from the thread it lives in.
class MediaPlayer : public QDBusVirtualObject {
public:
    explicit MediaPlayer(QDBusConnection bus, QString name = QStringLiteral("benchplayer"));
    ~MediaPlayer() override;

    /// Serves the player; false when the bus refused the name or the object.
    bool start();
    bool isPlaying() const { return m_playing; }
    /// Plays or pauses as the player's own buttons do, telling the bus.
    void setPlaying(bool playing);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariantMap properties(const QString& interface) const;

    QDBusConnection m_bus;
    QString m_name;
    bool m_playing = true;
    bool m_serving = false;
    qint64 m_positionUs = 0;  ///< where playback stood when `m_since` started
    QElapsedTimer m_since;
};

}  // namespace quillmar::test
