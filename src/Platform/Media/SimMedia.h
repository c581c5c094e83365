#pragma once

#include "Platform/Media/Media.h"

#include <QPointer>

#include <map>
#include <memory>

namespace quillmar {

class SimMachine;

/// The simulated world's media: the system session's current item, what the
/// commands did to it, and the two music players.
class SimMediaState : public QObject {
    Q_OBJECT
public:
    /// One simulated music player.
    struct PlayerSim {
        bool installed = false;
        bool running = false;
        int consent = Media::consentNeeded;           ///< what a check without asking answers
        int consentAfterAsk = Media::consentGranted;  ///< what the user answers when asked
        std::optional<Media::PlayerState> state;      ///< what a status query reports
        bool statusFails = false;
        QByteArray artwork;
        int statusQueries = 0;
        int artworkFetches = 0;
        int prompts = 0;
        QStringList commands;  ///< command phrases received, in order
    };

    // --- the system session ---
    bool sessionAvailable = true;     ///< false: sessions report the unavailable reading
    bool sessionLaunchFails = false;  ///< false: sessions start
    bool commandsAccepted = true;     ///< false: nobody takes commands
    int sessionsStarted = 0;
    QString lastStartArtKey;
    /// The session's current state; `artBytes` holds the current artwork's bytes
    /// whenever `artKey` is set (sessions send them once per key).
    Media::Reading current;
    /// Commands received, in order: "play", "pause", "togglePlayPause", "next",
    /// "previous", or "seek " and the seconds.
    QStringList commands;
    /// Bundle identifier → display name, for applications that are installed.
    std::map<QString, QString> applications;
    QStringList openedApplications;
    int activations = 0;

    // --- the players ---
    std::map<Media::Player, PlayerSim> players;

    // --- players on the desktop's player interface ---
    std::vector<Media::RemotePlayer> remotePlayers;
    /// What each player (by bus name) says it can be told; players without one give none.
    std::map<QString, QByteArray> remoteDescriptions;
    /// Results the next sends get, first first; empty: every send succeeds.
    std::vector<int> remoteResults;
    /// Each player's consent decision (by bus name) as a consent status code:
    /// absent is granted; `consentNeeded` is answered by `remoteConsentAfterAsk`
    /// when the check may ask.
    std::map<QString, int> remoteConsent;
    int remoteConsentAfterAsk = Media::consentGranted;
    int remoteConsentPrompts = 0;
    /// Requests received, in order: "quit <bus>", "kill <bus>", "<Command index> <bus>".
    QStringList remoteRequests;
    bool remoteKillRefused = false;  ///< a force quit is refused (a process not ours)

    /// A player publishes itself: listed, and announced as a newcomer.
    void publishRemote(const Media::RemotePlayer& player) {
        remotePlayers.push_back(player);
        Q_EMIT remoteAppeared(player);
    }
    void removeRemote(const QString& busName) {
        std::erase_if(remotePlayers, [&](const Media::RemotePlayer& p) { return p.busName == busName; });
    }

    /// Tells every live session that `current` changed.
    void update() { Q_EMIT sessionChanged(); }
    /// Every live session ends by itself with `status`.
    void endSessions(int status) { Q_EMIT sessionsEnded(status); }
    /// Posts a player's change notification.
    void notifyPlayer(Media::Player player, const QVariantMap& userInfo) {
        Q_EMIT playerNotified(player, userInfo);
    }
    /// The player's application quits.
    void quitPlayer(Media::Player player) {
        players[player].running = false;
        Q_EMIT playerQuit(player);
    }

Q_SIGNALS:
    void sessionChanged();
    void sessionsEnded(int status);
    void playerNotified(quillmar::Media::Player player, const QVariantMap& userInfo);
    void playerQuit(quillmar::Media::Player player);
    void remoteAppeared(const quillmar::Media::RemotePlayer& player);
};

/// Media on the simulated machine. Commands act on `SimMediaState::current`
/// the way a player would, so the demo world responds.
class SimMedia : public Media {
    Q_OBJECT
public:
    explicit SimMedia(std::shared_ptr<SimMachine> machine);
    ~SimMedia() override;

    bool supportsSession() const override { return true; }
    std::unique_ptr<MediaSession> startSession(const QString& artKey) override;
    bool sendCommand(Command command) override;
    bool seek(double seconds) override;
    QString applicationName(const QString& bundleID) const override;
    bool openApplication(const QString& bundleID) override;

    bool supportsPlayers() const override { return true; }
    bool isPlayerRunning(Player player) const override;
    std::optional<QUrl> playerApplication(Player player) const override;
    void checkPlayerConsent(Player player, bool ask, std::function<void(int)> done) override;
    void queryPlayerStatus(Player player,
                           std::function<void(bool, std::optional<PlayerState>)> done) override;
    void sendPlayerCommand(Player player, const QString& verb, std::function<void(bool)> done) override;
    void fetchPlayerArtwork(Player player, std::function<void(QByteArray)> done) override;
    void activateApplication() override;

    bool supportsRemotePlayers() const override { return true; }
    std::vector<RemotePlayer> remotePlayers() const override;
    bool quitRemotePlayer(const QString& busName, bool force) override;
    void sendRemoteCommand(const QString& busName, Command command, int timeoutMs,
                           std::function<void(int)> done) override;
    void describeRemotePlayer(const QString& busName, std::function<void(QByteArray)> done) override;
    void checkRemoteConsent(const QString& busName, Command command, bool ask,
                            std::function<void(int status)> done) override;

private:
    SimMediaState& state() const;
    std::shared_ptr<SimMachine> m_machine;
};

}  // namespace quillmar
