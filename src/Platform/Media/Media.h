#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class MediaSession;

/// What is playing on the machine and how to steer it.
///
/// Two kinds of source: the system's now-playing session (whichever application
/// currently owns playback), read as a stream of readings, and two music players
/// that can be followed directly through their own change notifications and
/// scripting. A facility that lacks one of them says so through `supportsSession`
/// or `supportsPlayers` and answers every request for it with "not available".
/// All calls and callbacks happen on the main thread.
class Media : public QObject {
    Q_OBJECT
public:
    /// The two music players that can be followed directly.
    enum class Player { music, spotify };
    Q_ENUM(Player)

    /// Every player, in the order loops visit them.
    static QList<Player> allPlayers() { return {Player::music, Player::spotify}; }
    /// The player's bundle identifier ("com.apple.Music", "com.spotify.client").
    static QString bundleID(Player player);
    /// The player's application name ("Music", "Spotify").
    static QString appName(Player player);

    /// Transport commands for the session's owner.
    enum class Command { play, pause, togglePlayPause, next, previous };

    /// Automation consent check results, as status codes.
    static constexpr int consentGranted = 0;
    static constexpr int consentNeeded = -1744;
    static constexpr int consentDenied = -1743;
    static constexpr int consentNotRunning = -600;

    /// One report of the system session. Absent optionals are unknown values.
    struct Reading {
        bool unavailable = false;  ///< the session cannot be read at all
        bool playing = false;
        std::optional<QString> title;
        std::optional<QString> artist;
        std::optional<QString> album;
        std::optional<double> duration;   ///< seconds
        std::optional<double> elapsed;    ///< seconds, at `timestamp`
        std::optional<double> rate;       ///< media seconds per second
        std::optional<double> timestamp;  ///< seconds since 1970 at which `elapsed` was sampled
        std::optional<QString> bundleID;  ///< identifier of the application that plays
        std::optional<QString> parentBundleID;
        std::optional<QString> appName;
        std::optional<QString> itemID;
        std::optional<QString> artKey;  ///< identity of the current artwork
        /// Image bytes, only on the reading that first carries this artwork.
        QByteArray artBytes;
        /// Where a player keeps its artwork on the web (https only); its bytes are the
        /// caller's to fetch, carefully, and never come in `artBytes`.
        std::optional<QUrl> artURL;

        bool operator==(const Reading&) const = default;
    };

    /// One player's state as its notification or a status query tells it.
    struct PlayerState {
        Player player = Player::music;
        QString title;
        QString artist;
        QString album;
        std::optional<double> duration;
        std::optional<double> position;
        bool isPlaying = false;
        QString trackID;

        bool operator==(const PlayerState&) const = default;
    };

    /// One media player that publishes itself on the desktop's player interface.
    struct RemotePlayer {
        QString busName;        ///< its name on the bus, which identifies it
        QString identity;       ///< the name it gives itself
        QString desktopEntry;   ///< its desktop file id, when it names one
        int64_t pid = 0;        ///< its process, 0 when unknown
        double startedAt = -1;  ///< when its process started, in `systemUptime()` seconds; -1 unknown
        QString status;         ///< "Playing", "Paused" or "Stopped"
        bool operator==(const RemotePlayer&) const = default;
    };

    /// Results of a command sent to one remote player.
    static constexpr int commandDone = 0;
    static constexpr int commandNotRunning = -600;         ///< the player is gone
    static constexpr int commandConnectionInvalid = -609;  ///< the connection broke off
    static constexpr int commandFailed = -1;

    ~Media() override;

    // --- the system session -------------------------------------------------

    /// Whether this machine has a system now-playing session at all.
    virtual bool supportsSession() const = 0;
    /// Starts reading the session. `artKey` is the artwork the caller already
    /// shows, so its bytes are not sent again. Null when it cannot be started.
    virtual std::unique_ptr<MediaSession> startSession(const QString& artKey) = 0;
    /// Sends a transport command to the session's owner; false when nobody took it.
    virtual bool sendCommand(Command command) = 0;
    /// Moves the session's current item to `seconds`; false when nobody took it.
    virtual bool seek(double seconds) = 0;
    /// Display name of the application with `bundleID`, empty when unknown.
    virtual QString applicationName(const QString& bundleID) const = 0;
    /// Brings the application with `bundleID` to the front; false when unknown.
    virtual bool openApplication(const QString& bundleID) = 0;

    // --- the music players -------------------------------------------------

    /// Whether the players can be followed and scripted here.
    virtual bool supportsPlayers() const = 0;
    virtual bool isPlayerRunning(Player player) const = 0;
    /// Where the player is installed, when it is.
    virtual std::optional<QUrl> playerApplication(Player player) const = 0;
    /// Checks whether we may script `player`, asking the user when `ask` is
    /// true; `done` gets one of the consent status codes.
    virtual void checkPlayerConsent(Player player, bool ask, std::function<void(int status)> done) = 0;
    /// Asks the player for its state. `ok` false: the query failed or timed
    /// out; `ok` true without a state: the player is stopped or not running.
    virtual void queryPlayerStatus(Player player,
                                   std::function<void(bool ok, std::optional<PlayerState>)> done) = 0;
    /// Sends a command phrase ("play", "next track", ...) to the player.
    virtual void sendPlayerCommand(Player player, const QString& verb, std::function<void(bool ok)> done) = 0;
    /// The image bytes of the player's current artwork, empty when none.
    virtual void fetchPlayerArtwork(Player player, std::function<void(QByteArray)> done) = 0;
    /// Brings this application forward, so that a system prompt shows on top.
    virtual void activateApplication() = 0;

    // --- every player on the desktop's player interface ----------------------

    /// Whether players that publish themselves can be listed and steered here.
    virtual bool supportsRemotePlayers() const { return false; }
    /// The players present now, in no particular order.
    virtual std::vector<RemotePlayer> remotePlayers() const { return {}; }
    /// Asks a player to quit; `force` ends its process at once. False when the
    /// request could not be delivered (unknown player, a process not ours).
    virtual bool quitRemotePlayer(const QString& busName, bool force) {
        Q_UNUSED(busName);
        Q_UNUSED(force);
        return false;
    }
    /// Sends a transport command to one player; `done` gets one of the command results.
    virtual void sendRemoteCommand(const QString& busName, Command command, int timeoutMs,
                                   std::function<void(int result)> done);
    /// The player's own description of what it can be told (its interface
    /// description as XML); empty when it gives none.
    virtual void describeRemotePlayer(const QString& busName, std::function<void(QByteArray)> done);
    /// Checks whether this application may send `command` to the player,
    /// asking the user when `ask` is true and a decision is needed; `done` gets
    /// one of the consent status codes.
    virtual void checkRemoteConsent(const QString& busName, Command command, bool ask,
                                    std::function<void(int status)> done);

Q_SIGNALS:
    /// A player announced a change; `userInfo` is its notification's content.
    void playerNotification(quillmar::Media::Player player, const QVariantMap& userInfo);
    /// A player's application quit.
    void playerTerminated(quillmar::Media::Player player);
    /// A player that was not there before published itself (not the ones found at start).
    void remotePlayerAppeared(const quillmar::Media::RemotePlayer& player);
};

/// One run of the reader of the system session. Destroying it ends the run;
/// after that it reports nothing.
class MediaSession : public QObject {
    Q_OBJECT
public:
    ~MediaSession() override;

Q_SIGNALS:
    /// A changed state of the session, in order.
    void reading(const quillmar::Media::Reading& reading);
    /// The run ended by itself with `status` (0 for a clean end).
    void exited(int status);
};

}  // namespace quillmar
