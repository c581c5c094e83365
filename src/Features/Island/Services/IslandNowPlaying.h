#pragma once

#include "Features/Island/Services/IslandMediaBridge.h"
#include "Features/Island/Services/IslandMediaRemote.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmar {

class IslandClock;
class MediaSession;
class SerialQueue;

/// What is playing, for the island and the panel's now-playing card: one
/// published track with its play state, artwork and tint, merged from the
/// system's now-playing session and the two music players followed directly.
/// Sends transport commands and seeks to the current source and shows their
/// effect at once through short-lived optimistic overrides. Main thread only;
/// every property signal fires only when the value really changes.
class IslandNowPlaying : public QObject {
    Q_OBJECT
public:
    using Player = Media::Player;
    using Command = IslandMediaRemote::Command;

    struct Track {
        QString title;                   ///< never empty in a published track
        QString artist;                  ///< empty when unknown
        QString album;                   ///< empty when unknown
        std::optional<double> duration;  ///< seconds, only when greater than 0
        std::optional<double> elapsed;   ///< seconds, true at `timestamp`
        QDateTime timestamp;
        double rate = 0;  ///< media seconds per wall-clock second
        std::optional<QString> bundleID;
        std::optional<QString> appName;

        bool operator==(const Track&) const = default;
        /// Same title, album, player and (rounded) duration; artists are not compared.
        bool isSameSong(const Track& other) const;
        /// The position at `now`: `elapsed` advanced at `rate` while playing,
        /// clamped to 0 … duration.
        double position(const QDateTime& now, bool isPlaying) const;
    };

    /// Where the published track comes from.
    struct Source {
        std::optional<Player> player;  ///< none: the system session
        static Source system() { return {}; }
        static Source of(Player p) { return {p}; }
        bool isSystem() const { return !player; }
        bool operator==(const Source&) const = default;
    };

    /// Whether we may script the player that is the current source.
    enum class Consent { unknown, granted, needed, denied };

    struct LaunchablePlayer {
        QString name;
        QUrl url;
    };

    /// `media` none: the active platform's. `clock` none: the wall clock.
    explicit IslandNowPlaying(std::shared_ptr<Media> media = {}, IslandClock* clock = nullptr,
                              QObject* parent = nullptr);
    ~IslandNowPlaying() override;

    /// Where the "ask the players directly" preference comes from; by default
    /// the standard store's "island.askMusicApps" (default true).
    void setAskMusicApps(std::function<bool()> allowed) { m_askMusicApps = std::move(allowed); }

    void start();
    void stop();
    bool isRunning() const { return m_isRunning; }

    // Published state.
    const std::optional<Track>& track() const { return m_track; }
    bool isPlaying() const { return m_isPlaying; }
    /// Artwork of the current track; a null image when there is none.
    QImage artwork() const;
    std::optional<QColor> tint() const { return m_tint; }
    Source source() const { return m_source; }
    bool systemAvailable() const { return m_systemAvailable; }
    Consent consent() const { return m_consent; }
    int graceTick() const { return m_graceTick; }

    /// Whether the now-playing activity should show: playing, or paused less
    /// than 8 s after it was last seen playing.
    bool isActive() const;
    /// Display name of the playing application, when known.
    std::optional<QString> appName() const;
    /// Brings the playing application to the front.
    void openSourceApp();
    /// Pauses when playing, plays otherwise; shows the new state at once.
    void togglePlayPause();
    /// Sends a transport command to the current source. `verb` is the
    /// player's wording ("play", "pause", "next track", "previous track").
    void perform(Command command, const QString& verb);
    /// Moves the current track to `seconds`, limited to 0 … duration.
    void seek(double seconds);
    /// Asks the user to let us script the player that is the current source.
    void requestConsent();
    /// The installed players, for offering to open one.
    QList<LaunchablePlayer> launchablePlayers() const;

    /// Number of system-session readings applied since creation.
    int appliedReadings() const { return m_appliedReadings; }

Q_SIGNALS:
    void trackChanged();
    void isPlayingChanged();
    /// The artwork or its tint changed.
    void artworkChanged();
    void sourceChanged();
    void systemAvailableChanged();
    void consentChanged();
    void graceTickChanged();

private:
    /// Publishes "nothing playing": no track, not playing, no artwork.
    void clearPublished();
    using ArtworkPtr = std::shared_ptr<const IslandMediaBridge::Artwork>;
    using Reading = IslandMediaBridge::Reading;
    using PlayerState = IslandMediaBridge::PlayerState;

    // Choosing and publishing.
    void publish();
    void apply(const Reading& reading, ArtworkPtr artwork);
    /// Fetches artwork a player keeps on the web, and shows it while its song plays.
    void fetchWebArtwork(const QUrl& url, const QString& key);
    void scheduleGraceEnd();
    void scheduleReconcile();

    // The system session reader.
    void startHelper();
    void stopHelper();
    void helperExited(int status);
    void markSystemUnavailable();
    void dropHelper();

    // The players.
    void observePlayers();
    void playerChanged(Player player, std::optional<PlayerState> state);
    bool usesPlayerFallback() const { return !m_systemAvailable || !m_systemTrack; }
    bool askMusicApps() const;
    void refreshPlayersIfAllowed();
    void refreshStatus(Player player, std::function<void()> done);
    void checkConsent(Player player, bool ask, std::function<void(Consent)> done);
    void runPlayerCommand(const QString& verb, Player player);
    void loadArtwork(Player player, const QString& trackID, std::function<void()> done);

    void cancel(quint64& ticket);
    void setConsent(Consent consent);
    QDateTime now() const;

    std::shared_ptr<Media> m_media;
    std::unique_ptr<IslandClock> m_ownClock;
    IslandClock* m_clock = nullptr;
    std::function<bool()> m_askMusicApps;

    // Published.
    std::optional<Track> m_track;
    bool m_isPlaying = false;
    ArtworkPtr m_artwork;
    std::optional<QColor> m_tint;
    Source m_source;
    bool m_systemAvailable = true;
    Consent m_consent = Consent::unknown;
    int m_graceTick = 0;

    // Internal.
    bool m_isRunning = false;
    std::unique_ptr<MediaSession> m_helper;
    QDateTime m_helperStarted;
    int m_helperGeneration = 0;
    int m_failures = 0;
    quint64 m_restartWork = 0;
    std::optional<QDateTime> m_lastPlaying;
    quint64 m_graceWork = 0;
    std::optional<Track> m_systemTrack;
    bool m_systemPlaying = false;
    ArtworkPtr m_systemArtwork;
    QString m_systemArtKey;
    QString m_lastSystemArtKey;  ///< the artwork the latest reading names
    QString m_webArtKey;         ///< the web artwork being fetched
    quint64 m_emptyWork = 0;
    quint64 m_artworkClearWork = 0;
    std::map<Player, PlayerState> m_playerStates;
    std::map<Player, QDateTime> m_playerStamps;
    std::map<Player, std::pair<QString, ArtworkPtr>> m_playerArtwork;
    QList<QMetaObject::Connection> m_playerObservers;
    std::map<Player, Consent> m_consentChecked;
    std::optional<std::pair<bool, QDateTime>> m_optimisticPlaying;
    std::optional<std::pair<double, QDateTime>> m_seekOverride;
    quint64 m_reconcileWork = 0;
    int m_appliedReadings = 0;

    // Last member: joined first on destruction, before anything it reports to.
    std::unique_ptr<SerialQueue> m_decoder;
};

}  // namespace quillmar
