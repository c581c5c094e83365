#include "Features/Mixer/AudioMixer.h"

#include "Base/MonotonicClock.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/TapRenderer.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <set>
#include <thread>

namespace quillmar {

AudioMixer::AudioMixer(MixerStore* store, QObject* parent)
    : QObject(parent), m_store(store ? store : &MixerStore::shared()), m_uptime(processUptime) {
    m_timer.setInterval(kWatchIntervalMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AudioMixer::tick);
}

AudioMixer::~AudioMixer() {
    // Going away with the program, after its windows' toolkit: a page still listening
    // would rebuild its rows then and crash.
    blockSignals(true);
    stop();
    m_hal.drain();
}

void AudioMixer::setFacilities(std::shared_ptr<Platform::Audio> audio,
                               std::shared_ptr<Platform::Workspace> workspace) {
    m_audioOverride = std::move(audio);
    m_workspaceOverride = std::move(workspace);
}

// ---- life cycle

void AudioMixer::start() {
    if (m_running) return;
    m_running = true;
    const Platform::Services& platform = Platform::services();
    m_audio = m_audioOverride ? m_audioOverride : platform.audio;
    m_workspace = m_workspaceOverride ? m_workspaceOverride : platform.workspace;
    QPointer<AudioMixer> self(this);
    m_watcher = std::make_shared<ProcessWatcher>(m_audio, m_workspace->currentProcessIdentifier(), [self] {
        if (self) self->requestRefresh();
    });
    m_hal.async([watcher = m_watcher] { watcher->startSystemListeners(); });
    m_observers.push_back(connect(m_workspace.get(), &Platform::Workspace::didLaunchApplication, this,
                                  &AudioMixer::requestRefresh));
    m_observers.push_back(connect(m_workspace.get(), &Platform::Workspace::didTerminateApplication, this,
                                  &AudioMixer::requestRefresh));
    // No slot exists yet, so the decision is taken over as it stands.
    m_access = m_audio->captureAccess();
    Q_EMIT stateChanged();
    requestRefresh();
}

void AudioMixer::stop() {
    if (!m_running) return;
    m_running = false;
    for (auto& [key, slot] : m_slots) {
        if (slot.engine) slot.engine->retire();
    }
    m_slots.clear();
    if (m_watcher) {
        m_hal.async([watcher = m_watcher] { watcher->stopAll(); });
        m_watcher.reset();
    }
    for (const auto& c : m_observers) disconnect(c);
    m_observers.clear();
    m_timer.stop();
    const bool hadApps = !m_apps.empty();
    m_apps.clear();
    m_active.clear();
    m_failed.clear();
    m_consentHint = false;
    if (hadApps) Q_EMIT appsChanged();
    Q_EMIT stateChanged();
    m_store->flush();
}

void AudioMixer::shutdown() {
    std::vector<std::shared_ptr<TapEngine>> engines;
    for (const auto& [key, slot] : m_slots) {
        if (slot.engine) engines.push_back(slot.engine);
    }
    if (!engines.empty()) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        std::thread([engines, done] {
            for (const auto& e : engines) e->stop();
            done->set_value();
        }).detach();
        // Engines that take longer are left to the ending process.
        finished.wait_for(std::chrono::milliseconds(500));
    }
    m_store->flush();
}

void AudioMixer::drainQueues() {
    m_hal.drain();
    TapEngine::buildQueue().drain();
    TapEngine::teardownQueue().waitForDone();
}

// ---- refresh

void AudioMixer::requestRefresh() {
    if (!m_running) return;
    if (m_refreshInFlight) {
        m_refreshPending = true;
        return;
    }
    const double now = m_uptime();
    if (m_lastRefreshStart >= 0 && now - m_lastRefreshStart < kRefreshInterval) {
        if (m_refreshScheduled) return;
        m_refreshScheduled = true;
        const int delay = int(std::ceil((kRefreshInterval - (now - m_lastRefreshStart)) * 1000));
        QTimer::singleShot(delay, this, [this] {
            m_refreshScheduled = false;
            if (m_refreshInFlight)
                m_refreshPending = true;
            else
                runRefresh();
        });
        return;
    }
    runRefresh();
}

void AudioMixer::runRefresh() {
    if (!m_running || !m_watcher) return;
    m_refreshInFlight = true;
    m_lastRefreshStart = m_uptime();
    m_hal.async<RefreshResult>(
        [watcher = m_watcher, audio = m_audio] {
            RefreshResult r;
            r.processes = watcher->read();
            auto outputs = AudioDeviceInfo::readOutputs(*audio);
            r.devices = std::move(outputs.devices);
            r.defaultUID = std::move(outputs.defaultUID);
            return r;
        },
        this,
        [this](RefreshResult r) {
            m_refreshInFlight = false;
            // Results that arrive after a stop are dropped.
            if (!m_running) return;
            publish(r);
            reconcile();
            if (m_refreshPending) {
                m_refreshPending = false;
                requestRefresh();
            }
        });
}

void AudioMixer::publish(const RefreshResult& r) {
    std::map<int64_t, Platform::AppRef> regular;
    for (const Platform::AppRef& a : m_workspace->runningApplications()) {
        if (a && a->activationPolicy() == Platform::ActivationPolicy::regular)
            regular[a->processIdentifier()] = a;
    }
    std::vector<App> apps;
    for (const AudioProcessEntry& e : r.processes) {
        Platform::AppRef owner;
        int32_t matched = 0;
        for (int32_t pid : e.lineage) {
            auto it = regular.find(pid);
            if (it != regular.end()) {
                owner = it->second;
                matched = pid;
                break;
            }
        }
        QString name;
        std::optional<QString> bundleID;
        if (owner) {
            name = owner->localizedName();
            if (name.isEmpty()) name = m_audio->processName(matched).value_or(QStringLiteral("App"));
            if (!owner->bundleIdentifier().isEmpty())
                bundleID = owner->bundleIdentifier();
            else if (matched == e.pid && e.bundleID && !e.bundleID->isEmpty())
                bundleID = e.bundleID;
        } else if (e.appName && !e.appName->isEmpty()) {
            // A client that names itself (a player without a window) is listed under that name.
            matched = e.pid;
            name = *e.appName;
            if (e.bundleID && !e.bundleID->isEmpty()) bundleID = e.bundleID;
        } else {
            // A process that belongs to no regular application and names no client is not listed.
            continue;
        }
        const QString key = bundleID ? *bundleID : QStringLiteral("name:") + name;
        auto existing = std::find_if(apps.begin(), apps.end(), [&](const App& a) { return a.id == key; });
        if (existing != apps.end()) {
            existing->processes.push_back(e.object);
            existing->isPlaying = existing->isPlaying || e.isPlaying;
            continue;
        }
        apps.push_back(
            {key, name, bundleID, matched, {e.object}, e.isPlaying, AppPolicyRules::of(bundleID, name)});
    }
    for (App& a : apps) std::sort(a.processes.begin(), a.processes.end());
    apps = MixerOrdering::sorted<App>(
        std::move(apps), [](const App& a) { return a.id; }, [](const App& a) { return a.name; },
        m_store->favorites());
    for (const App& a : apps) {
        if (m_store->isCustomized(a.id) || m_store->favorites().contains(a.id))
            m_store->remember(a.name, a.id);
    }
    if (apps != m_apps) {
        m_apps = std::move(apps);
        Q_EMIT appsChanged();
    }

    std::vector<Platform::AudioDeviceDescription> devices = r.devices;
    std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
        if (r.defaultUID) {
            const bool da = a.uid == *r.defaultUID, db = b.uid == *r.defaultUID;
            if (da != db) return da;
        }
        const int c = Format::compareNames(a.name, b.name);
        if (c != 0) return c < 0;
        return a.uid < b.uid;
    });
    bool outputsChanged = false;
    if (devices != m_outputs) {
        m_outputs = std::move(devices);
        outputsChanged = true;
    }
    if (r.defaultUID != m_defaultOutputUID) {
        m_defaultOutputUID = r.defaultUID;
        outputsChanged = true;
    }
    if (outputsChanged) Q_EMIT this->outputsChanged();
}

// ---- rows and levels

std::vector<AudioMixer::App> AudioMixer::visibleApps() const {
    std::vector<App> sorted = MixerOrdering::sorted<App>(
        m_apps, [](const App& a) { return a.id; }, [](const App& a) { return a.name; }, m_store->favorites());
    if (m_store->showsSilentApps()) return sorted;
    std::erase_if(sorted, [this](const App& a) {
        return !a.isPlaying && !m_store->isCustomized(a.id) && !m_store->favorites().contains(a.id);
    });
    return sorted;
}

std::vector<AudioMixer::App> AudioMixer::playingApps() const {
    std::vector<App> playing;
    for (const App& a : m_apps) {
        if (a.isPlaying) playing.push_back(a);
    }
    return MixerOrdering::sorted<App>(
        std::move(playing), [](const App& a) { return a.id; }, [](const App& a) { return a.name; },
        m_store->favorites());
}

bool AudioMixer::isAdjustable(const App& app) const {
    return app.policy == AppPolicy::normal ||
           (app.policy == AppPolicy::optIn && m_store->optedIn().contains(app.id));
}

double AudioMixer::position(const App& app) const {
    if (!isAdjustable(app)) return 1.0;
    return m_store->levels().value(app.id, 1.0);
}

void AudioMixer::setPosition(double level, const App& app) {
    if (!isAdjustable(app)) return;
    m_store->remember(app.name, app.id);
    m_store->setPosition(level, app.id);
    // Raising a muted app's slider unmutes it; dragging it to 0 does not mute.
    if (level > 0.001 && m_store->muted().contains(app.id)) m_store->setMuted(false, app.id);
    clearFailure(app.id);
    reconcile();
}

void AudioMixer::toggleMute(const App& app) {
    if (!isAdjustable(app)) return;
    m_store->remember(app.name, app.id);
    m_store->setMuted(!m_store->muted().contains(app.id), app.id);
    clearFailure(app.id);
    reconcile();
}

std::optional<QString> AudioMixer::outputName(const QString& uid) const {
    for (const auto& d : m_outputs) {
        if (d.uid == uid) return d.name;
    }
    return std::nullopt;
}

// ---- claims and the watch timer

void AudioMixer::claim(const QString& id) {
    if (m_uiClaims.contains(id)) return;
    m_uiClaims.insert(id);
    refreshAccess();
    requestRefresh();
    updateTimer();
}

void AudioMixer::release(const QString& id) {
    if (!m_uiClaims.remove(id)) return;
    updateTimer();
}

void AudioMixer::updateTimer() {
    bool engines = false;
    for (const auto& [key, slot] : m_slots) engines = engines || slot.engine;
    const bool wanted = m_running && (engines || !m_uiClaims.isEmpty());
    if (wanted && !m_timer.isActive())
        m_timer.start();
    else if (!wanted)
        m_timer.stop();
}

void AudioMixer::tick() {
    ++m_ticks;
    const double now = m_uptime();
    QSet<QString> playing;
    for (const App& a : m_apps) {
        if (a.isPlaying) playing.insert(a.id);
    }
    bool reconcileDue = false;
    std::vector<QString> keys;
    for (const auto& [key, slot] : m_slots) keys.push_back(key);
    for (const QString& key : keys) {
        Slot& slot = m_slots[key];
        if (!slot.engine) continue;
        const TapEngine& engine = *slot.engine;
        const uint64_t count = engine.renderer().renders();
        // Silence, an engine idle by its own choice, a format change under way or a
        // system that runs no IO cycle of ours are never taken for a stall.
        const bool progress = count != slot.lastCount || engine.renderer().isSuspended() || engine.isIdle() ||
                              !engine.hasIOCycles() || !playing.contains(key);
        if (progress) {
            slot.lastCount = count;
            slot.lastProgress = now;
        } else if (now - slot.lastProgress > kStallLimit) {
            const TapConfig config = engine.config();
            slot.engine->retire();
            slot.engine.reset();
            markWedged(key, slot, config);
            reconcileDue = true;
        }
    }
    // About once a second the access decision is re-read, so a grant made in the
    // settings takes effect without the user touching the mixer.
    if (m_ticks % 2 == 0) refreshAccess();
    // While a view shows the mixer, new and silenced apps appear within about a second.
    if (m_ticks % 2 == 0 && !m_uiClaims.isEmpty()) requestRefresh();
    if (reconcileDue)
        reconcile();
    else
        publishActive();
}

void AudioMixer::markWedged(const QString& key, Slot& slot, const TapConfig& config) {
    // One rebuild per configuration; a second stall leaves the app untouched and says so.
    if (slot.wedgeRetried == config) {
        slot.failedConfig = config;
        QSet<QString> failed = m_failed;
        failed.insert(key);
        setFailed(failed);
    } else {
        slot.wedgeRetried = config;
    }
}

void AudioMixer::formatChanged(const QString& key, int token) {
    auto it = m_slots.find(key);
    if (it == m_slots.end() || it->second.token != token || !it->second.engine) return;
    QPointer<AudioMixer> self(this);
    m_hal.async([self, engine = it->second.engine, key] {
        // A rate changed and changed back needs no rebuild: the tap plays on.
        if (engine->formatUnchanged()) {
            engine->renderer().resume(engine->sampleRate());
            return;
        }
        MainThread::post([self, engine, key] {
            if (!self) return;
            auto slot = self->m_slots.find(key);
            if (slot == self->m_slots.end() || slot->second.engine != engine) return;
            // The old engine stays installed, silent, until its replacement is in.
            slot->second.invalid = true;
            self->reconcile();
        });
    });
}

void AudioMixer::resumeFailed(const QString& key, int token) {
    auto it = m_slots.find(key);
    if (it == m_slots.end() || it->second.token != token || !it->second.engine) return;
    Slot& slot = it->second;
    const TapConfig config = slot.engine->config();
    slot.engine->retire();
    slot.engine.reset();
    markWedged(key, slot, config);
    reconcile();
}

// ---- reconciliation

const AudioMixer::App* AudioMixer::app(const QString& key) const {
    for (const App& a : m_apps) {
        if (a.id == key) return &a;
    }
    return nullptr;
}

float AudioMixer::effectiveGain(const QString& key) const {
    if (m_store->muted().contains(key)) return 0;
    const double level = m_store->levels().value(key, 1.0);
    if (!std::isfinite(level)) return 1;
    if (level <= 0) return 0;
    if (level > 2.0) return 2;
    if (level >= 1.0) return float(level);
    return float(level * level);
}

std::optional<TapConfig> AudioMixer::desiredConfig(const App& app) const {
    if (!m_running || m_access == Platform::AudioCaptureAccess::denied || !isAdjustable(app) ||
        !m_store->isCustomized(app.id))
        return std::nullopt;
    auto present = [this](const QString& uid) {
        return std::any_of(m_outputs.begin(), m_outputs.end(), [&](const auto& d) { return d.uid == uid; });
    };
    std::optional<QString> output;
    // A routed app whose device is gone follows the default output until it returns.
    if (auto route = m_store->route(app.id); route && present(*route))
        output = route;
    else if (m_defaultOutputUID && present(*m_defaultOutputUID))
        output = m_defaultOutputUID;
    if (!output || app.processes.empty()) return std::nullopt;
    return TapConfig{app.processes, *output};
}

void AudioMixer::reconcile() {
    if (!m_running) return;
    const double now = m_uptime();
    std::map<QString, TapConfig> desired;
    for (const App& a : m_apps) {
        if (auto config = desiredConfig(a)) desired[a.id] = *config;
    }
    std::vector<QString> keys;
    for (const auto& [key, slot] : m_slots) keys.push_back(key);
    for (const QString& key : keys) {
        if (desired.count(key)) continue;
        Slot& slot = m_slots[key];
        if (app(key) || !slot.engine || !m_store->isCustomized(key)) {
            teardown(key);
            continue;
        }
        // The app vanished from the list: keep its tap through a short gap in its audio.
        if (!slot.goneSince) slot.goneSince = now;
        if (now - *slot.goneSince >= kGoneGrace)
            teardown(key);
        else
            scheduleReconcile(0.22);
    }
    // Builds wait for the user's answer; the answer or its time-out reconciles again.
    bool asking = false;
    if (!desired.empty() && m_access == Platform::AudioCaptureAccess::unknown && !m_askTimedOut &&
        m_audio->canRequestCaptureAccess()) {
        askForAccess();
        asking = true;
    }
    std::set<QString> outputs;
    for (const auto& d : m_outputs) outputs.insert(d.uid);
    for (const auto& [key, config] : desired) {
        Slot& slot = m_slots[key];
        slot.goneSince.reset();
        if (slot.engine) {
            if (!outputs.count(slot.engine->config().outputUID)) {
                slot.engine->retire();
                slot.engine.reset();
            } else if (slot.engine->config() == config && !slot.invalid) {
                // A level or mute change only changes the gain; nothing is rebuilt.
                slot.engine->setGain(effectiveGain(key));
                continue;
            }
        }
        if (slot.building) continue;  // its result is compared with what is wanted when it arrives
        if (slot.failedConfig == config || asking) continue;
        build(key, config, slot);
    }
    publishActive();
    updateTimer();
}

void AudioMixer::scheduleReconcile(double delay) {
    if (m_reconcileScheduled) return;
    m_reconcileScheduled = true;
    QTimer::singleShot(int(delay * 1000), this, [this] {
        m_reconcileScheduled = false;
        reconcile();
    });
}

void AudioMixer::build(const QString& key, const TapConfig& config, Slot& slot) {
    const int token = ++slot.token;
    slot.building = config;
    const float gain = effectiveGain(key);
    QPointer<AudioMixer> self(this);
    // The callbacks only post; the token ties them to this build.
    auto onResumeFailure = [self, key, token] {
        MainThread::post([self, key, token] {
            if (self) self->resumeFailed(key, token);
        });
    };
    auto onFormatChange = [self, key, token] {
        MainThread::post([self, key, token] {
            if (self) self->formatChanged(key, token);
        });
    };
    TapEngine::buildQueue().async([self, audio = m_audio, key, token, config, gain, onResumeFailure,
                                   onFormatChange, uptime = m_uptime] {
        TapEngine::Result result =
            TapEngine::make(audio, config, gain, onResumeFailure, onFormatChange, uptime);
        MainThread::post([self, key, token, config, result]() mutable {
            if (self) {
                self->finishBuild(key, token, config, std::move(result));
            } else if (auto* engine = std::get_if<std::shared_ptr<TapEngine>>(&result)) {
                (*engine)->retire();
            }
        });
    });
}

void AudioMixer::finishBuild(const QString& key, int token, const TapConfig& config,
                             TapEngine::Result result) {
    auto it = m_slots.find(key);
    auto* engine = std::get_if<std::shared_ptr<TapEngine>>(&result);
    if (it == m_slots.end()) {
        if (engine) (*engine)->retire();
        return;
    }
    Slot& slot = it->second;
    slot.building.reset();
    const bool firstBuild = !slot.invalid;
    const App* a = app(key);
    const bool wanted = token == slot.token && m_running && a && desiredConfig(*a) == config;
    if (!engine) {
        if (!wanted) {
            reconcile();
            return;
        }
        if (slot.invalid && !slot.renegotiationRetried) {
            // The first rebuild after a format change may race the device settling: try once more.
            slot.renegotiationRetried = true;
            QPointer<AudioMixer> self(this);
            QTimer::singleShot(500, this, [self] {
                if (self) self->reconcile();
            });
            return;
        }
        // The app plays untouched until the user changes it again.
        if (slot.engine) {
            slot.engine->retire();
            slot.engine.reset();
        }
        slot.failedConfig = config;
        slot.invalid = false;
        const auto failure = std::get<TapEngine::Failure>(result).kind;
        if (firstBuild &&
            (failure == Platform::ProcessTapFailure::tap || failure == Platform::ProcessTapFailure::start) &&
            m_access != Platform::AudioCaptureAccess::granted)
            setConsentHint(true);
        QSet<QString> failed = m_failed;
        failed.insert(key);
        setFailed(failed);
        publishActive();
        updateTimer();
        return;
    }
    if (!wanted) {
        (*engine)->retire();
        reconcile();
        return;
    }
    // A level changed while the build ran is applied now.
    (*engine)->setGain(effectiveGain(key));
    std::shared_ptr<TapEngine> old = std::move(slot.engine);
    slot.engine = *engine;
    slot.failedConfig.reset();
    slot.invalid = false;
    slot.renegotiationRetried = false;
    slot.lastCount = slot.engine->renderer().renders();
    slot.lastProgress = m_uptime();
    // The new tap is in place before the old one goes, so there is no gap.
    if (old) old->retire();
    setConsentHint(false);
    if (m_failed.contains(key)) {
        QSet<QString> failed = m_failed;
        failed.remove(key);
        setFailed(failed);
    }
    // A tap that works shows that recording is allowed, whatever was read before.
    if (m_access == Platform::AudioCaptureAccess::unknown) setAccess(m_audio->captureAccess());
    publishActive();
    updateTimer();
}

void AudioMixer::teardown(const QString& key) {
    auto it = m_slots.find(key);
    if (it == m_slots.end()) return;
    Slot& slot = it->second;
    if (slot.engine) {
        slot.engine->retire();
        slot.engine.reset();
    }
    slot.invalid = false;
    ++slot.token;
    // A slot with a build in flight stays, so the late result sees its stale token.
    if (!slot.building) m_slots.erase(it);
}

void AudioMixer::clearFailure(const QString& key) {
    auto it = m_slots.find(key);
    if (it != m_slots.end()) {
        it->second.failedConfig.reset();
        it->second.wedgeRetried.reset();
    }
    if (m_failed.contains(key)) {
        QSet<QString> failed = m_failed;
        failed.remove(key);
        setFailed(failed);
    }
}

void AudioMixer::setFailed(QSet<QString> failed) {
    if (failed == m_failed) return;
    m_failed = std::move(failed);
    Q_EMIT stateChanged();
}

void AudioMixer::publishActive() {
    QSet<QString> active;
    for (const auto& [key, slot] : m_slots) {
        if (slot.engine) active.insert(key);
    }
    if (active == m_active) return;
    m_active = std::move(active);
    Q_EMIT stateChanged();
}

// ---- capture access

QUrl AudioMixer::accessSettingsURL() const {
    const std::shared_ptr<Platform::Audio>& audio = m_audio ? m_audio : m_audioOverride;
    if (audio) return audio->captureAccessSettingsURL();
    return Platform::services().audio ? Platform::services().audio->captureAccessSettingsURL() : QUrl();
}

void AudioMixer::setAccess(Platform::AudioCaptureAccess access) {
    if (access == m_access) return;
    m_access = access;
    Q_EMIT stateChanged();
}

void AudioMixer::setConsentHint(bool on) {
    if (on == m_consentHint) return;
    m_consentHint = on;
    Q_EMIT stateChanged();
}

void AudioMixer::askForAccess() {
    if (m_askingAccess) return;
    m_askingAccess = true;
    QPointer<AudioMixer> self(this);
    m_audio->requestCaptureAccess([self](bool allowed) {
        MainThread::post([self, allowed] {
            if (self) self->accessAnswered(allowed);
        });
    });
    QTimer::singleShot(int(m_accessTimeout * 1000), this, [this] {
        // An answer that comes later is ignored; refreshAccess() picks the decision up.
        if (!m_askingAccess) return;
        m_askingAccess = false;
        m_askTimedOut = true;
        reconcile();
    });
}

void AudioMixer::accessAnswered(bool allowed) {
    if (!m_askingAccess) return;
    m_askingAccess = false;
    using Access = Platform::AudioCaptureAccess;
    Access decision = Access::granted;
    if (!allowed) {
        // A plain refusal counts as one even while the system records no decision.
        const Access read = m_audio ? m_audio->captureAccess() : Access::unknown;
        decision = read != Access::unknown ? read : Access::denied;
    }
    setAccess(decision);
    reconcile();
}

void AudioMixer::refreshAccess() {
    if (!m_running || !m_audio) return;
    using Access = Platform::AudioCaptureAccess;
    const Access now = m_audio->captureAccess();
    if (now == m_access) return;
    // A granted mixer stays granted while the system reports no decision.
    if (now == Access::unknown && m_access != Access::denied) return;
    const Access old = m_access;
    setAccess(now);
    if (now == Access::denied) {
        std::vector<QString> keys;
        for (const auto& [key, slot] : m_slots) keys.push_back(key);
        for (const QString& key : keys) teardown(key);
        publishActive();
        updateTimer();
        return;
    }
    if (old == Access::denied) {
        setConsentHint(false);
        QSet<QString> failed = m_failed;
        for (auto& [key, slot] : m_slots) {
            slot.failedConfig.reset();
            slot.wedgeRetried.reset();
            failed.remove(key);
        }
        setFailed(failed);
        reconcile();
    }
}

}  // namespace quillmar
