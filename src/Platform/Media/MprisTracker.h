#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

namespace quillmar {

/// Follows every media player on one bus: which players exist, their track,
/// play state and position. All calls are asynchronous, so a player that is
/// slow to answer never blocks the main thread.
class MprisTracker : public QObject {
    Q_OBJECT
public:
    /// The players' control interface.
    static const QString playerInterface;

    struct Player {
        QString busName;
        QString owner;  ///< unique connection name, to match signals to players
        QString identity;
        QVariantMap metadata;
        QString status;  ///< "Playing", "Paused" or "Stopped"
        std::optional<qint64> positionUs;
        double rate = 1;
        QDateTime sampledAt;     ///< when `positionUs` was read
        qint64 changeOrder = 0;  ///< larger: its track or state changed more recently
        bool loaded = false;
        QString desktopEntry;  ///< the desktop file id it names
        bool canQuit = false;
        int64_t pid = 0;        ///< its process as the bus knows it; 0 unknown
        bool fromStart = true;  ///< already there when the tracker started
        int pendingReads = 0;   ///< reads still out before it is announced
    };

    /// `address` empty: the session bus.
    explicit MprisTracker(const QString& address);
    ~MprisTracker() override;

    bool isConnected() const { return m_bus.isConnected(); }
    /// The player that owns playback: a playing one first, then the one that
    /// changed last. Stopped players own nothing.
    const Player* active() const;
    const Player* find(const QString& busName) const;
    const std::map<QString, Player>& players() const { return m_players; }
    /// Calls `method` of `interface` on the player's object, without waiting.
    void call(const QString& busName, const QString& interface, const QString& method,
              const QVariantList& arguments = {});
    /// The same, with the answer (or the error) handed to `done` on the main thread.
    void call(const QString& busName, const QString& interface, const QString& method,
              const QVariantList& arguments, int timeoutMs, std::function<void(const QDBusMessage&)> done);

Q_SIGNALS:
    /// A player that was not there at start has been read completely.
    void appeared(const QString& busName);

    void changed();

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated, const QDBusMessage& message);
    void seeked(qlonglong position, const QDBusMessage& message);

private:
    void addPlayer(const QString& busName, const QString& owner);
    void refresh(const QString& busName);
    void readDone(const QString& busName);
    Player* bySender(const QString& sender);

    QString m_connectionName;
    QDBusConnection m_bus;
    std::map<QString, Player> m_players;
    qint64 m_order = 0;
};

}  // namespace quillmar
