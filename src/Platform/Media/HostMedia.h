#pragma once

#include "Platform/Media/Media.h"

#include <memory>

namespace quillmar {

class MprisTracker;

/// Media over the desktop's media-player interface on the D-Bus session bus:
/// every player that publishes itself there is followed, and the one that
/// plays (else the one that changed last) is the session's owner. The two
/// directly scripted music players have no counterpart here and are reported
/// as not available.
class HostMedia : public Media {
    Q_OBJECT
public:
    /// `busAddress` empty: the user's session bus; otherwise that bus (tests).
    explicit HostMedia(QString busAddress = {});
    ~HostMedia() override;

    bool supportsSession() const override { return true; }
    std::unique_ptr<MediaSession> startSession(const QString& artKey) override;
    bool sendCommand(Command command) override;
    bool seek(double seconds) override;
    QString applicationName(const QString& bundleID) const override;
    bool openApplication(const QString& bundleID) override;

    bool supportsPlayers() const override { return false; }
    bool isPlayerRunning(Player) const override { return false; }
    std::optional<QUrl> playerApplication(Player) const override { return std::nullopt; }
    void checkPlayerConsent(Player player, bool ask, std::function<void(int)> done) override;
    void queryPlayerStatus(Player player,
                           std::function<void(bool, std::optional<PlayerState>)> done) override;
    void sendPlayerCommand(Player player, const QString& verb, std::function<void(bool)> done) override;
    void fetchPlayerArtwork(Player player, std::function<void(QByteArray)> done) override;
    void activateApplication() override {}

    bool supportsRemotePlayers() const override { return true; }
    std::vector<RemotePlayer> remotePlayers() const override;
    bool quitRemotePlayer(const QString& busName, bool force) override;
    void sendRemoteCommand(const QString& busName, Command command, int timeoutMs,
                           std::function<void(int)> done) override;
    void describeRemotePlayer(const QString& busName, std::function<void(QByteArray)> done) override;
    /// The session bus asks no consent: any of the user's own clients may call
    /// another's player interface, so a present player answers granted and
    /// nobody is ever asked.
    void checkRemoteConsent(const QString& busName, Command command, bool ask,
                            std::function<void(int status)> done) override;

    /// Where a process's start time is read (tests point it elsewhere).
    void setProcRoot(QString root) { m_procRoot = std::move(root); }

private:
    MprisTracker& tracker() const;

    RemotePlayer remote(const QString& busName) const;

    QString m_address;
    QString m_procRoot = QStringLiteral("/proc");
    mutable std::unique_ptr<MprisTracker> m_tracker;
};

}  // namespace quillmar
