#include "Features/Island/Services/IslandNowPlaying.h"

#include "Core/SafeFetcher.h"

#include "Base/MainThread.h"
#include "Base/SerialQueue.h"
#include "Core/DefaultsStore.h"
#include "Features/Island/Services/IslandClock.h"
#include "Platform/Platform.h"

#include <QPointer>

#include <cmath>

namespace quillmar {
namespace {

constexpr int kGraceMs = 8000;
constexpr int kGraceTickMs = 8100;
constexpr int kEmptyClearMs = 1500;
constexpr int kArtworkClearMs = 1500;
/// Artwork fetched from a player's web address: a cover, never more than this.
constexpr qint64 kArtworkBytesLimit = 4000000;
constexpr int kOptimisticMs = 1500;
constexpr int kReconcileMs = 2000;
constexpr int kCleanRunMs = 5000;
constexpr int kLongRunMs = 60000;
constexpr int kMaxFailures = 2;

QDateTime fromUnixSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
}

/// Seconds as a script would print a double: always with a fraction ("42.0", "42.5").
QString decimalText(double seconds) {
    QString text = QString::number(seconds, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

IslandNowPlaying::Consent consentFor(int status) {
    switch (status) {
        case Media::consentGranted: return IslandNowPlaying::Consent::granted;
        case Media::consentNeeded: return IslandNowPlaying::Consent::needed;
        case Media::consentDenied: return IslandNowPlaying::Consent::denied;
        default: return IslandNowPlaying::Consent::unknown;
    }
}

}  // namespace

// --- Track ------------------------------------------------------------------

bool IslandNowPlaying::Track::isSameSong(const Track& other) const {
    if (title != other.title || album != other.album || bundleID != other.bundleID) return false;
    if (duration && other.duration) return std::round(*duration) == std::round(*other.duration);
    return true;
}

double IslandNowPlaying::Track::position(const QDateTime& now, bool isPlaying) const {
    double value = elapsed.value_or(0);
    if (isPlaying && rate > 0 && timestamp.isValid()) value += rate * timestamp.msecsTo(now) / 1000.0;
    if (duration) value = std::min(value, *duration);
    return std::max(value, 0.0);
}

// --- Object -------------------------------------------------------------------

IslandNowPlaying::IslandNowPlaying(std::shared_ptr<Media> media, IslandClock* clock, QObject* parent)
    : QObject(parent),
      m_media(media ? std::move(media) : Platform::services().media),
      m_helperStarted(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      m_decoder(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.island.nowplaying"))) {
    if (clock) {
        m_clock = clock;
    } else {
        m_ownClock = std::make_unique<WallClock>();
        m_clock = m_ownClock.get();
    }
    m_askMusicApps = [] {
        return DefaultsStore::standard().boolValue(QStringLiteral("island.askMusicApps")).value_or(true);
    };
}

IslandNowPlaying::~IslandNowPlaying() {
    for (quint64* t : {&m_restartWork, &m_graceWork, &m_emptyWork, &m_artworkClearWork, &m_reconcileWork})
        cancel(*t);
    m_helper.reset();
    m_decoder.reset();
}

QDateTime IslandNowPlaying::now() const { return m_clock->now(); }

void IslandNowPlaying::cancel(quint64& ticket) {
    if (ticket) m_clock->cancel(ticket);
    ticket = 0;
}

QImage IslandNowPlaying::artwork() const { return m_artwork ? m_artwork->image : QImage(); }

bool IslandNowPlaying::askMusicApps() const { return m_askMusicApps && m_askMusicApps(); }

void IslandNowPlaying::setConsent(Consent consent) {
    if (m_consent == consent) return;
    m_consent = consent;
    Q_EMIT consentChanged();
}

// --- Lifecycle ----------------------------------------------------------------

void IslandNowPlaying::start() {
    if (m_isRunning) return;
    m_isRunning = true;
    m_failures = 0;
    if (!m_systemAvailable) {
        m_systemAvailable = true;
        Q_EMIT systemAvailableChanged();
    }
    startHelper();
    observePlayers();
}

void IslandNowPlaying::clearPublished() {
    if (m_track) {
        m_track.reset();
        Q_EMIT trackChanged();
    }
    if (m_isPlaying) {
        m_isPlaying = false;
        Q_EMIT isPlayingChanged();
    }
    if (m_artwork || m_tint) {
        m_artwork.reset();
        m_tint.reset();
        Q_EMIT artworkChanged();
    }
}

void IslandNowPlaying::stop() {
    if (!m_isRunning) return;
    m_isRunning = false;
    stopHelper();
    for (const auto& c : m_playerObservers) disconnect(c);
    m_playerObservers.clear();
    for (quint64* t : {&m_restartWork, &m_graceWork, &m_emptyWork, &m_artworkClearWork, &m_reconcileWork})
        cancel(*t);
    m_systemTrack.reset();
    m_systemPlaying = false;
    m_systemArtwork.reset();
    m_systemArtKey.clear();
    m_playerStates.clear();
    m_playerArtwork.clear();
    m_optimisticPlaying.reset();
    m_seekOverride.reset();
    clearPublished();
    m_lastPlaying.reset();
}

// --- Publishing ---------------------------------------------------------------

void IslandNowPlaying::publish() {
    struct Candidate {
        Source source;
        Track track;
        bool playing = false;
        ArtworkPtr artwork;
    };
    std::optional<Candidate> candidate;
    if (m_systemTrack)
        candidate = Candidate{Source::system(), *m_systemTrack, m_systemPlaying, m_systemArtwork};

    if (!candidate || !candidate->playing) {
        const PlayerState* best = nullptr;
        auto stamp = [this](Player p) {
            auto it = m_playerStamps.find(p);
            return it == m_playerStamps.end() ? QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) : it->second;
        };
        for (Player p : Media::allPlayers()) {
            auto it = m_playerStates.find(p);
            if (it == m_playerStates.end()) continue;
            const PlayerState& s = it->second;
            if (!best || (s.isPlaying && !best->isPlaying) ||
                (s.isPlaying == best->isPlaying && stamp(p) > stamp(best->player)))
                best = &s;
        }
        if (best && (!candidate || best->isPlaying)) {
            Track t;
            t.title = best->title;
            t.artist = best->artist;
            t.album = best->album;
            t.duration = best->duration;
            t.elapsed = best->position;
            auto st = m_playerStamps.find(best->player);
            t.timestamp = st == m_playerStamps.end() ? now() : st->second;
            t.rate = best->isPlaying ? 1 : 0;
            t.bundleID = Media::bundleID(best->player);
            t.appName = Media::appName(best->player);
            ArtworkPtr art;
            auto a = m_playerArtwork.find(best->player);
            if (a != m_playerArtwork.end() && a->second.first == best->trackID) art = a->second.second;
            candidate = Candidate{Source::of(best->player), t, best->isPlaying, art};
        }
    }

    if (!candidate) {
        clearPublished();
        setConsent(Consent::unknown);
        return;
    }

    if (!(candidate->source == m_source)) {
        m_source = candidate->source;
        Q_EMIT sourceChanged();
        if (const auto player = m_source.player) {
            auto it = m_consentChecked.find(*player);
            const Consent known = it == m_consentChecked.end() ? Consent::unknown : it->second;
            setConsent(known);
            if (known == Consent::unknown) {
                MainThread::post(this, [this, p = *player] { checkConsent(p, false, {}); });
            }
        } else {
            setConsent(Consent::unknown);
        }
    }

    if (m_seekOverride) {
        candidate->track.elapsed = m_seekOverride->first;
        candidate->track.timestamp = m_seekOverride->second;
    }
    if (m_track != candidate->track) {
        m_track = candidate->track;
        Q_EMIT trackChanged();
    }

    bool playing = candidate->playing;
    if (m_optimisticPlaying && m_optimisticPlaying->second > now()) playing = m_optimisticPlaying->first;
    const bool wasPlaying = m_isPlaying;
    // Players say nothing while they play steadily: the grace period counts from the moment
    // playing stopped, not from the last reading taken while it played. Set before the change
    // is announced, so whoever asks then finds the track still active.
    if (playing) {
        m_lastPlaying = now();
        cancel(m_graceWork);
    } else {
        if (wasPlaying) m_lastPlaying = now();
        if (m_lastPlaying) scheduleGraceEnd();
    }
    if (m_isPlaying != playing) {
        m_isPlaying = playing;
        Q_EMIT isPlayingChanged();
    }

    if (candidate->artwork && candidate->artwork != m_artwork) {
        m_artwork = candidate->artwork;
        m_tint = m_artwork->tint;
        Q_EMIT artworkChanged();
    } else if (!candidate->artwork && m_artwork) {
        m_artwork.reset();
        m_tint.reset();
        Q_EMIT artworkChanged();
    }
}

void IslandNowPlaying::scheduleGraceEnd() {
    cancel(m_graceWork);
    m_graceWork = m_clock->after(kGraceTickMs, [this] {
        m_graceWork = 0;
        ++m_graceTick;
        Q_EMIT graceTickChanged();
    });
}

bool IslandNowPlaying::isActive() const {
    if (!m_track) return false;
    if (m_isPlaying) return true;
    if (!m_lastPlaying) return false;
    return m_lastPlaying->msecsTo(now()) < kGraceMs;
}

void IslandNowPlaying::scheduleReconcile() {
    cancel(m_reconcileWork);
    m_reconcileWork = m_clock->after(kReconcileMs, [this] {
        m_reconcileWork = 0;
        m_optimisticPlaying.reset();
        m_seekOverride.reset();
        publish();
    });
}

// --- System readings ----------------------------------------------------------

void IslandNowPlaying::apply(const Reading& reading, ArtworkPtr artwork) {
    ++m_appliedReadings;
    m_lastSystemArtKey = reading.artKey.value_or(QString());
    if (reading.unavailable) {
        stopHelper();
        markSystemUnavailable();
        return;
    }
    const QString title = reading.title.value_or(QString());
    if (title.isEmpty()) {
        // A gap between two songs often reads as empty; wait before clearing.
        if (!m_systemTrack || m_emptyWork) return;
        m_emptyWork = m_clock->after(kEmptyClearMs, [this] {
            m_emptyWork = 0;
            m_systemTrack.reset();
            m_systemPlaying = false;
            m_systemArtwork.reset();
            m_systemArtKey.clear();
            publish();
        });
        return;
    }
    cancel(m_emptyWork);

    Track t;
    t.title = title;
    t.artist = reading.artist.value_or(QString());
    t.album = reading.album.value_or(QString());
    if (reading.duration && *reading.duration > 0) t.duration = reading.duration;
    t.elapsed = reading.elapsed;
    t.timestamp = reading.timestamp ? fromUnixSeconds(*reading.timestamp) : now();
    t.rate = reading.rate ? *reading.rate : (reading.playing ? 1.0 : 0.0);
    t.bundleID = reading.parentBundleID ? reading.parentBundleID : reading.bundleID;
    if (!reading.parentBundleID) t.appName = reading.appName;

    const bool continues = m_systemTrack && t.isSameSong(*m_systemTrack);
    m_systemTrack = t;
    m_systemPlaying = reading.playing;

    if (artwork && reading.artKey) {
        cancel(m_artworkClearWork);
        m_systemArtwork = std::move(artwork);
        m_systemArtKey = *reading.artKey;
    } else if ((!reading.artKey || (reading.artURL && *reading.artKey != m_systemArtKey)) && !continues &&
               m_systemArtwork) {
        // The new song may still bring its own artwork (or have it fetched); keep the old one briefly.
        cancel(m_artworkClearWork);
        m_systemArtKey.clear();
        m_artworkClearWork = m_clock->after(kArtworkClearMs, [this, copy = t] {
            m_artworkClearWork = 0;
            if (m_systemArtKey.isEmpty() || (m_systemTrack && m_systemTrack->isSameSong(copy))) {
                m_systemArtwork.reset();
                m_systemArtKey.clear();
                publish();
            }
        });
    }

    m_optimisticPlaying.reset();
    m_seekOverride.reset();
    publish();
}

void IslandNowPlaying::startHelper() {
    if (!m_isRunning || !m_systemAvailable || m_helper) return;
    const int generation = ++m_helperGeneration;
    std::unique_ptr<MediaSession> session = m_media->startSession(m_systemArtKey);
    if (!session) {
        markSystemUnavailable();
        return;
    }
    connect(session.get(), &MediaSession::reading, this, [this, generation](const Reading& r) {
        Reading reading = r;
        QByteArray bytes = std::move(reading.artBytes);
        reading.artBytes.clear();
        if (bytes.isEmpty() && reading.artURL && reading.artKey)
            fetchWebArtwork(*reading.artURL, *reading.artKey);
        // Artwork is decoded off the main thread, in the order readings came.
        m_decoder->async<ArtworkPtr>(
            [bytes = std::move(bytes)]() -> ArtworkPtr {
                if (bytes.isEmpty()) return nullptr;
                auto art = IslandMediaBridge::artwork(bytes);
                return art ? std::make_shared<const IslandMediaBridge::Artwork>(std::move(*art)) : nullptr;
            },
            this,
            [this, generation, reading](ArtworkPtr art) {
                if (generation == m_helperGeneration) apply(reading, std::move(art));
            });
    });
    connect(session.get(), &MediaSession::exited, this, [this, generation](int status) {
        MainThread::post(this, [this, generation, status] {
            if (generation == m_helperGeneration) helperExited(status);
        });
    });
    m_helper = std::move(session);
    m_helperStarted = now();
}

void IslandNowPlaying::fetchWebArtwork(const QUrl& url, const QString& key) {
    if (key == m_systemArtKey || key == m_webArtKey) return;
    m_webArtKey = key;
    // A player names the address: only public https hosts, a small image, a short wait.
    SafeFetcher::Limits limits;
    limits.cap = kArtworkBytesLimit;
    limits.idleMs = 5000;
    limits.totalMs = 10000;
    SafeFetcher::shared().fetch(url, limits, this, [this, key](SafeFetcher::Result result) {
        if (key != m_webArtKey) return;
        if (!result.ok()) {
            m_webArtKey.clear();
            return;
        }
        m_decoder->async<ArtworkPtr>(
            [bytes = std::move(result.body)]() -> ArtworkPtr {
                auto art = IslandMediaBridge::artwork(bytes);
                return art ? std::make_shared<const IslandMediaBridge::Artwork>(std::move(*art)) : nullptr;
            },
            this,
            [this, key](ArtworkPtr art) {
                if (key != m_webArtKey) return;
                m_webArtKey.clear();
                // Only while the song that named it still plays.
                if (!art || !m_systemTrack || m_lastSystemArtKey != key) return;
                cancel(m_artworkClearWork);
                m_systemArtwork = std::move(art);
                m_systemArtKey = key;
                publish();
            });
    });
}

void IslandNowPlaying::dropHelper() {
    // The session may still be inside one of its own signals.
    if (m_helper) m_helper.release()->deleteLater();
}

void IslandNowPlaying::stopHelper() {
    ++m_helperGeneration;
    cancel(m_restartWork);
    dropHelper();
}

void IslandNowPlaying::helperExited(int status) {
    dropHelper();
    if (!m_isRunning || !m_systemAvailable) return;
    const qint64 uptime = m_helperStarted.msecsTo(now());
    if (status == 0 && uptime > kCleanRunMs) {
        m_failures = 0;
        startHelper();
        return;
    }
    if (uptime > kLongRunMs) m_failures = 0;
    ++m_failures;
    if (m_failures > kMaxFailures) {
        markSystemUnavailable();
        return;
    }
    cancel(m_restartWork);
    m_restartWork = m_clock->after(m_failures * 1000, [this] {
        m_restartWork = 0;
        startHelper();
    });
}

void IslandNowPlaying::markSystemUnavailable() {
    if (m_systemAvailable) {
        m_systemAvailable = false;
        Q_EMIT systemAvailableChanged();
    }
    m_systemTrack.reset();
    m_systemPlaying = false;
    m_systemArtwork.reset();
    publish();
    refreshPlayersIfAllowed();
}

// --- Commands -----------------------------------------------------------------

void IslandNowPlaying::togglePlayPause() {
    const bool p = m_isPlaying;
    if (p)
        perform(Command::pause, QStringLiteral("pause"));
    else
        perform(Command::play, QStringLiteral("play"));
    m_optimisticPlaying = std::make_pair(!p, now().addMSecs(kOptimisticMs));
    // Haptic feedback is absent: desktops here have no haptic performer.
    publish();
    scheduleReconcile();
}

void IslandNowPlaying::perform(Command command, const QString& verb) {
    if (m_source.isSystem()) {
        IslandMediaRemote::send(*m_media, command);
        return;
    }
    MainThread::post(this, [this, verb, player = *m_source.player] { runPlayerCommand(verb, player); });
}

void IslandNowPlaying::seek(double seconds) {
    // A position that is not a number cannot be sent anywhere meaningful.
    if (std::isnan(seconds)) return;
    double target = seconds;
    if (m_track && m_track->duration) target = std::min(target, *m_track->duration);
    target = std::max(target, 0.0);
    if (!std::isfinite(target)) return;
    if (m_source.isSystem()) {
        IslandMediaRemote::seek(*m_media, target);
    } else {
        const QString verb = QStringLiteral("set player position to ") + decimalText(target);
        MainThread::post(this, [this, verb, player = *m_source.player] { runPlayerCommand(verb, player); });
    }
    m_seekOverride = std::make_pair(target, now());
    publish();
    scheduleReconcile();
}

std::optional<QString> IslandNowPlaying::appName() const {
    if (!m_track) return std::nullopt;
    if (m_track->appName && !m_track->appName->isEmpty()) return m_track->appName;
    if (m_track->bundleID) {
        QString name = m_media->applicationName(*m_track->bundleID);
        name.remove(QStringLiteral(".app"));
        if (!name.isEmpty()) return name;
    }
    return std::nullopt;
}

void IslandNowPlaying::openSourceApp() {
    if (m_track && m_track->bundleID) m_media->openApplication(*m_track->bundleID);
}

// --- Players ------------------------------------------------------------------

void IslandNowPlaying::observePlayers() {
    if (!m_playerObservers.isEmpty()) return;
    m_playerObservers << connect(m_media.get(), &Media::playerNotification, this,
                                 [this](Player player, const QVariantMap& info) {
                                     playerChanged(player, IslandMediaBridge::playerState(info, player));
                                 });
    m_playerObservers << connect(m_media.get(), &Media::playerTerminated, this, [this](Player player) {
        m_playerStates.erase(player);
        m_playerArtwork.erase(player);
        publish();
    });
    if (!m_systemAvailable) refreshPlayersIfAllowed();
}

void IslandNowPlaying::playerChanged(Player player, std::optional<PlayerState> state) {
    std::optional<PlayerState> previous;
    if (auto it = m_playerStates.find(player); it != m_playerStates.end()) previous = it->second;
    if (state)
        m_playerStates[player] = *state;
    else
        m_playerStates.erase(player);
    m_playerStamps[player] = now();
    publish();
    if (!state || !usesPlayerFallback() || !askMusicApps()) return;

    const bool needsStatus = !state->position || !previous || previous->trackID != state->trackID;
    const QString trackID = state->trackID;
    MainThread::post(this, [this, player, needsStatus, trackID] {
        checkConsent(player, false, [this, player, needsStatus, trackID](Consent c) {
            if (c != Consent::granted) return;
            auto artworkStep = [this, player, trackID] {
                auto it = m_playerArtwork.find(player);
                if (it == m_playerArtwork.end() || it->second.first != trackID)
                    loadArtwork(player, trackID, {});
            };
            if (needsStatus)
                refreshStatus(player, artworkStep);
            else
                artworkStep();
        });
    });
}

void IslandNowPlaying::refreshPlayersIfAllowed() {
    if (!askMusicApps()) return;
    for (Player player : Media::allPlayers()) {
        if (!m_media->isPlayerRunning(player)) continue;
        MainThread::post(this, [this, player] {
            checkConsent(player, false, [this, player](Consent c) {
                if (c == Consent::granted) refreshStatus(player, {});
            });
        });
    }
}

void IslandNowPlaying::refreshStatus(Player player, std::function<void()> done) {
    QPointer<IslandNowPlaying> self(this);
    m_media->queryPlayerStatus(player, [self, player, done](bool ok, std::optional<PlayerState> state) {
        if (!self) return;
        auto finish = [&] {
            if (done) done();
        };
        if (!self->m_isRunning || !ok) return finish();
        if (state) {
            state->player = player;
            self->m_playerStates[player] = *state;
        } else {
            self->m_playerStates.erase(player);
        }
        self->m_playerStamps[player] = self->now();
        self->publish();
        if (state) {
            auto it = self->m_playerArtwork.find(player);
            if (it == self->m_playerArtwork.end() || it->second.first != state->trackID)
                return self->loadArtwork(player, state->trackID, done);
        }
        finish();
    });
}

void IslandNowPlaying::checkConsent(Player player, bool ask, std::function<void(Consent)> done) {
    if (!ask) {
        auto it = m_consentChecked.find(player);
        if (it != m_consentChecked.end() && it->second == Consent::granted) {
            if (done) done(Consent::granted);
            return;
        }
    }
    QPointer<IslandNowPlaying> self(this);
    m_media->checkPlayerConsent(player, ask, [self, player, done](int status) {
        if (!self) return;
        const Consent c = consentFor(status);
        self->m_consentChecked[player] = c;
        if (self->m_source == Source::of(player)) self->setConsent(c);
        if (done) done(c);
    });
}

void IslandNowPlaying::requestConsent() {
    if (m_source.isSystem()) return;
    const Player player = *m_source.player;
    m_media->activateApplication();
    MainThread::post(this, [this, player] {
        checkConsent(player, true, [this, player](Consent c) {
            if (c == Consent::granted) refreshStatus(player, {});
        });
    });
}

void IslandNowPlaying::runPlayerCommand(const QString& verb, Player player) {
    auto send = [this, verb, player] {
        QPointer<IslandNowPlaying> self(this);
        // A failed command is followed by the status read all the same.
        m_media->sendPlayerCommand(player, verb, [self, player](bool) {
            if (self) self->refreshStatus(player, {});
        });
    };
    checkConsent(player, false, [this, player, send](Consent c) {
        if (c == Consent::granted) return send();
        m_media->activateApplication();
        checkConsent(player, true, [send](Consent asked) {
            if (asked == Consent::granted) send();
        });
    });
}

void IslandNowPlaying::loadArtwork(Player player, const QString& trackID, std::function<void()> done) {
    QPointer<IslandNowPlaying> self(this);
    m_media->fetchPlayerArtwork(player, [self, player, trackID, done](QByteArray bytes) {
        if (!self) return;
        if (!self->m_isRunning || bytes.isEmpty()) {
            if (done) done();
            return;
        }
        self->m_decoder->async<ArtworkPtr>(
            [bytes = std::move(bytes)]() -> ArtworkPtr {
                auto art = IslandMediaBridge::artwork(bytes);
                return art ? std::make_shared<const IslandMediaBridge::Artwork>(std::move(*art)) : nullptr;
            },
            self.data(),
            [self, player, trackID, done](ArtworkPtr art) {
                auto it = self->m_playerStates.find(player);
                if (art && it != self->m_playerStates.end() && it->second.trackID == trackID) {
                    self->m_playerArtwork[player] = {trackID, std::move(art)};
                    self->publish();
                }
                if (done) done();
            });
    });
}

QList<IslandNowPlaying::LaunchablePlayer> IslandNowPlaying::launchablePlayers() const {
    QList<LaunchablePlayer> result;
    for (Player player : Media::allPlayers())
        if (auto url = m_media->playerApplication(player)) result.append({Media::appName(player), *url});
    return result;
}

}  // namespace quillmar
