#include "Platform/Media/SimMedia.h"

#include "Base/MainThread.h"
#include "Platform/SimMachine.h"

#include <algorithm>

namespace quillmar {
namespace {

/// A session on the simulated machine: reports `SimMediaState::current`
/// whenever the world says it changed, sending artwork bytes once per key.
class SimMediaSession : public MediaSession {
public:
    SimMediaSession(SimMediaState& state, QString artKey) : m_state(&state), m_lastArt(std::move(artKey)) {
        connect(m_state, &SimMediaState::sessionChanged, this, &SimMediaSession::report);
        connect(m_state, &SimMediaState::sessionsEnded, this, [this](int status) {
            if (m_ended) return;
            m_ended = true;
            disconnect(m_state, nullptr, this, nullptr);
            Q_EMIT exited(status);
        });
        // The first report comes a moment after the start, as from a real reader.
        MainThread::post(this, [this] { report(); });
    }

private:
    void report() {
        if (m_ended || !m_state) return;
        if (!m_state->sessionAvailable) {
            Media::Reading unavailable;
            unavailable.unavailable = true;
            Q_EMIT reading(unavailable);
            return;
        }
        Media::Reading r = m_state->current;
        const QString key = r.artKey.value_or(QString());
        if (key.isEmpty() || key == m_lastArt) r.artBytes.clear();
        m_lastArt = key;
        Q_EMIT reading(r);
    }

    QPointer<SimMediaState> m_state;
    QString m_lastArt;
    bool m_ended = false;
};

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

}  // namespace

SimMedia::SimMedia(std::shared_ptr<SimMachine> machine) : m_machine(std::move(machine)) {
    connect(&state(), &SimMediaState::playerNotified, this, &Media::playerNotification);
    connect(&state(), &SimMediaState::playerQuit, this, &Media::playerTerminated);
    connect(&state(), &SimMediaState::remoteAppeared, this, &Media::remotePlayerAppeared);
}

std::vector<Media::RemotePlayer> SimMedia::remotePlayers() const { return state().remotePlayers; }

bool SimMedia::quitRemotePlayer(const QString& busName, bool force) {
    SimMediaState& s = state();
    const bool known = std::any_of(s.remotePlayers.begin(), s.remotePlayers.end(),
                                   [&](const RemotePlayer& p) { return p.busName == busName; });
    if (!known || (force && s.remoteKillRefused)) return false;
    s.remoteRequests << (force ? QStringLiteral("kill ") : QStringLiteral("quit ")) + busName;
    s.removeRemote(busName);
    return true;
}

void SimMedia::sendRemoteCommand(const QString& busName, Command command, int,
                                 std::function<void(int)> done) {
    SimMediaState& s = state();
    s.remoteRequests << QStringLiteral("%1 %2").arg(static_cast<int>(command)).arg(busName);
    int result = commandDone;
    if (!s.remoteResults.empty()) {
        result = s.remoteResults.front();
        s.remoteResults.erase(s.remoteResults.begin());
    }
    MainThread::post(this, [done = std::move(done), result] { done(result); });
}

void SimMedia::describeRemotePlayer(const QString& busName, std::function<void(QByteArray)> done) {
    auto it = state().remoteDescriptions.find(busName);
    QByteArray description = it == state().remoteDescriptions.end() ? QByteArray() : it->second;
    MainThread::post(this, [done = std::move(done), description] { done(description); });
}

void SimMedia::checkRemoteConsent(const QString& busName, Command, bool ask, std::function<void(int)> done) {
    SimMediaState& s = state();
    int status = consentNotRunning;
    if (std::any_of(s.remotePlayers.begin(), s.remotePlayers.end(),
                    [&](const RemotePlayer& p) { return p.busName == busName; })) {
        auto it = s.remoteConsent.find(busName);
        status = it == s.remoteConsent.end() ? consentGranted : it->second;
        if (status == consentNeeded && ask) {
            ++s.remoteConsentPrompts;
            status = s.remoteConsent[busName] = s.remoteConsentAfterAsk;
        }
    }
    MainThread::post(this, [done = std::move(done), status] { done(status); });
}

SimMedia::~SimMedia() = default;

SimMediaState& SimMedia::state() const { return m_machine->media(); }

std::unique_ptr<MediaSession> SimMedia::startSession(const QString& artKey) {
    SimMediaState& s = state();
    if (s.sessionLaunchFails) return nullptr;
    ++s.sessionsStarted;
    s.lastStartArtKey = artKey;
    return std::make_unique<SimMediaSession>(s, artKey);
}

bool SimMedia::sendCommand(Command command) {
    SimMediaState& s = state();
    if (!s.commandsAccepted) return false;
    static const char* const names[] = {"play", "pause", "togglePlayPause", "next", "previous"};
    s.commands << QString::fromLatin1(names[static_cast<int>(command)]);
    Media::Reading& r = s.current;
    if (!r.title) return true;
    bool playing = r.playing;
    if (command == Command::play) playing = true;
    if (command == Command::pause) playing = false;
    if (command == Command::togglePlayPause) playing = !playing;
    if (playing != r.playing) {
        // Freeze the position at this moment, then run at the new rate from here.
        const double now = nowSeconds();
        if (r.elapsed && r.timestamp && r.playing) *r.elapsed += r.rate.value_or(1) * (now - *r.timestamp);
        if (r.duration && r.elapsed) r.elapsed = std::min(*r.elapsed, *r.duration);
        r.timestamp = now;
        r.playing = playing;
        r.rate = playing ? 1.0 : 0.0;
    }
    MainThread::post(&s, [state = QPointer<SimMediaState>(&s)] {
        if (state) state->update();
    });
    return true;
}

bool SimMedia::seek(double seconds) {
    SimMediaState& s = state();
    if (!s.commandsAccepted) return false;
    s.commands << QStringLiteral("seek ") + QString::number(seconds);
    s.current.elapsed = seconds;
    s.current.timestamp = nowSeconds();
    MainThread::post(&s, [state = QPointer<SimMediaState>(&s)] {
        if (state) state->update();
    });
    return true;
}

QString SimMedia::applicationName(const QString& bundleID) const {
    auto it = state().applications.find(bundleID);
    return it == state().applications.end() ? QString() : it->second;
}

bool SimMedia::openApplication(const QString& bundleID) {
    if (!state().applications.count(bundleID)) return false;
    state().openedApplications << bundleID;
    return true;
}

bool SimMedia::isPlayerRunning(Player player) const {
    auto it = state().players.find(player);
    return it != state().players.end() && it->second.running;
}

std::optional<QUrl> SimMedia::playerApplication(Player player) const {
    auto it = state().players.find(player);
    if (it == state().players.end() || !it->second.installed) return std::nullopt;
    return QUrl::fromLocalFile(QStringLiteral("/Applications/") + appName(player) + QStringLiteral(".app"));
}

void SimMedia::checkPlayerConsent(Player player, bool ask, std::function<void(int)> done) {
    MainThread::post(this, [this, player, ask, done = std::move(done)] {
        SimMediaState::PlayerSim& p = state().players[player];
        int status = Media::consentNotRunning;
        if (p.running) {
            if (ask && p.consent == Media::consentNeeded) {
                ++p.prompts;
                p.consent = p.consentAfterAsk;
            }
            status = p.consent;
        }
        done(status);
    });
}

void SimMedia::queryPlayerStatus(Player player, std::function<void(bool, std::optional<PlayerState>)> done) {
    MainThread::post(this, [this, player, done = std::move(done)] {
        SimMediaState::PlayerSim& p = state().players[player];
        ++p.statusQueries;
        if (p.statusFails) return done(false, std::nullopt);
        done(true, p.running ? p.state : std::nullopt);
    });
}

void SimMedia::sendPlayerCommand(Player player, const QString& verb, std::function<void(bool)> done) {
    MainThread::post(this, [this, player, verb, done = std::move(done)] {
        SimMediaState::PlayerSim& p = state().players[player];
        if (!p.running) return done(false);
        p.commands << verb;
        if (p.state && (verb == u"play" || verb == u"pause")) p.state->isPlaying = verb == u"play";
        done(true);
    });
}

void SimMedia::fetchPlayerArtwork(Player player, std::function<void(QByteArray)> done) {
    MainThread::post(this, [this, player, done = std::move(done)] {
        SimMediaState::PlayerSim& p = state().players[player];
        ++p.artworkFetches;
        done(p.running ? p.artwork : QByteArray());
    });
}

void SimMedia::activateApplication() { ++state().activations; }

}  // namespace quillmar
