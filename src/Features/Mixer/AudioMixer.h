#pragma once

#include "Base/SerialQueue.h"
#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/ProcessWatcher.h"
#include "Features/Mixer/TapEngine.h"
#include "Platform/Audio/Audio.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class MixerStore;
namespace Platform {
class Workspace;
}

/// The per-app volume engine. It watches which applications use audio, lists
/// them, and gives every application whose level, mute or output the user
/// changed its own tap at the right gain; the others play untouched.
///
/// Lives on the main thread. Process and device reads run on the
/// "com.quillmar.audio.hal" queue, at most one every 0.2 s however many change
/// signals arrive; taps are built on the build queue and their results carry a
/// per-app token, so a late result never installs a tap nobody wants.
class AudioMixer : public QObject {
    Q_OBJECT
public:
    /// One application in the mixer, keyed by its app key.
    struct App {
        QString id;  ///< bundle identifier, or "name:" and the name
        QString name;
        std::optional<QString> bundleID;
        int32_t pid = 0;
        std::vector<uint32_t> processes;  ///< ascending
        bool isPlaying = false;
        AppPolicy policy = AppPolicy::normal;
        bool operator==(const App&) const = default;
    };

    static constexpr double kRefreshInterval = 0.2;
    static constexpr int kWatchIntervalMs = 500;
    static constexpr double kGoneGrace = 0.2;
    /// How long an access request may stay unanswered before taps are tried anyway.
    static constexpr double kAccessRequestTimeout = 60;
    /// An engine of a playing app that renders nothing for longer is wedged.
    static constexpr double kStallLimit = 1.5;

    /// Works from `store`, the shared store when none is given.
    explicit AudioMixer(MixerStore* store = nullptr, QObject* parent = nullptr);
    ~AudioMixer() override;

    /// The facilities used from the next start(); the active platform's when unset.
    void setFacilities(std::shared_ptr<Platform::Audio> audio,
                       std::shared_ptr<Platform::Workspace> workspace);
    /// Replaces the uptime clock in seconds (checks).
    void setClock(std::function<double()> uptime) { m_uptime = std::move(uptime); }

    MixerStore& store() const { return *m_store; }
    const std::vector<App>& apps() const { return m_apps; }
    const std::vector<Platform::AudioDeviceDescription>& outputs() const { return m_outputs; }
    const std::optional<QString>& defaultOutputUID() const { return m_defaultOutputUID; }
    const QSet<QString>& active() const { return m_active; }
    const QSet<QString>& failed() const { return m_failed; }
    bool isRunning() const { return m_running; }
    const QSet<QString>& uiClaims() const { return m_uiClaims; }
    bool isWatchTimerRunning() const { return m_timer.isActive(); }
    /// Watch ticks run so far (checks).
    int watchTicks() const { return m_ticks; }
    /// The mixer's view of the permission to record other apps' audio.
    Platform::AudioCaptureAccess access() const { return m_access; }
    /// A tap failed while access was not known to be granted: the views ask the
    /// user to allow recording.
    bool consentHint() const { return m_consentHint; }
    bool isAskingAccess() const { return m_askingAccess; }
    bool askTimedOut() const { return m_askTimedOut; }
    /// Replaces the access request time-out (checks).
    void setAccessRequestTimeout(double seconds) { m_accessTimeout = seconds; }
    /// The page where the user allows recording; empty where the desktop has none.
    QUrl accessSettingsURL() const;

    void start();
    void stop();
    /// At quit: gives every tapped application its direct output back (waiting
    /// at most 0.5 s) and saves the store. The mixer's state is left as it is.
    void shutdown();

    /// Asks for a fresh read of processes and devices, coalesced.
    void requestRefresh();
    /// A view shows live mixer data ("panel", "window") / stops showing it.
    void claim(const QString& id);
    void release(const QString& id);

    /// Mixer window rows: favourites first, then by name; silent apps only when
    /// the store lists them or they are customised or pinned.
    std::vector<App> visibleApps() const;
    /// The apps playing now, in the same order.
    std::vector<App> playingApps() const;
    /// Whether the user may change this app's level and mute.
    bool isAdjustable(const App& app) const;
    /// The level a slider shows, 1.0 = 100 %.
    double position(const App& app) const;
    void setPosition(double level, const App& app);
    void toggleMute(const App& app);
    std::optional<QString> outputName(const QString& uid) const;

    /// Re-reads the access decision and follows a change: a refusal tears every
    /// tap down, leaving a refusal clears the failure marks and rebuilds.
    void refreshAccess();

    /// Forgets that an app's tap failed, so the next reconcile tries again.
    void clearFailure(const QString& key);
    /// Brings the per-app taps in line with the store.
    void reconcile();
    /// The gain an app is heard at: 0 when muted, the level squared below
    /// 100 %, linear above it, at most 2.
    float effectiveGain(const QString& key) const;
    /// The tap an app should have now, or none.
    std::optional<TapConfig> desiredConfig(const App& app) const;

    /// Blocks until queued reads and builds have run (checks, shutdown).
    void drainQueues();

Q_SIGNALS:
    void appsChanged();
    void outputsChanged();
    /// `active`, `failed`, `isRunning`, `access` or `consentHint` changed.
    void stateChanged();

private:
    struct Slot {
        std::shared_ptr<TapEngine> engine;
        std::optional<TapConfig> building;
        int token = 0;
        std::optional<TapConfig> failedConfig;
        std::optional<double> goneSince;
        bool invalid = false;  ///< the output's format changed; rebuilt with the same configuration
        bool renegotiationRetried = false;  ///< the first failed rebuild after a format change was retried
        std::optional<TapConfig> wedgeRetried;  ///< the configuration already rebuilt once after a stall
        uint64_t lastCount = 0;                 ///< the renderer's count at the last progress
        double lastProgress = 0;                ///< uptime of the last progress
    };
    struct RefreshResult {
        std::vector<AudioProcessEntry> processes;
        std::vector<Platform::AudioDeviceDescription> devices;
        std::optional<QString> defaultUID;
    };

    void runRefresh();
    void publish(const RefreshResult& result);
    void build(const QString& key, const TapConfig& config, Slot& slot);
    void finishBuild(const QString& key, int token, const TapConfig& config, TapEngine::Result result);
    void teardown(const QString& key);
    void resumeFailed(const QString& key, int token);
    void formatChanged(const QString& key, int token);
    /// Records that `key`'s configuration failed for good, or grants it one rebuild.
    void markWedged(const QString& key, Slot& slot, const TapConfig& config);
    void publishActive();
    void setFailed(QSet<QString> failed);
    void updateTimer();
    void tick();
    void scheduleReconcile(double delay);
    void askForAccess();
    void accessAnswered(bool allowed);
    void setAccess(Platform::AudioCaptureAccess access);
    void setConsentHint(bool on);
    const App* app(const QString& key) const;

    MixerStore* m_store;
    std::shared_ptr<Platform::Audio> m_audioOverride;
    std::shared_ptr<Platform::Workspace> m_workspaceOverride;
    std::shared_ptr<Platform::Audio> m_audio;
    std::shared_ptr<Platform::Workspace> m_workspace;
    std::function<double()> m_uptime;
    SerialQueue m_hal{QStringLiteral("com.quillmar.audio.hal")};

    std::vector<App> m_apps;
    std::vector<Platform::AudioDeviceDescription> m_outputs;
    std::optional<QString> m_defaultOutputUID;
    QSet<QString> m_active;
    QSet<QString> m_failed;
    bool m_running = false;
    std::map<QString, Slot> m_slots;
    std::shared_ptr<ProcessWatcher> m_watcher;
    std::vector<QMetaObject::Connection> m_observers;
    QTimer m_timer;
    int m_ticks = 0;
    QSet<QString> m_uiClaims;
    bool m_refreshInFlight = false;
    bool m_refreshPending = false;
    bool m_refreshScheduled = false;
    double m_lastRefreshStart = -1;
    bool m_reconcileScheduled = false;
    Platform::AudioCaptureAccess m_access = Platform::AudioCaptureAccess::unknown;
    bool m_consentHint = false;
    bool m_askingAccess = false;
    bool m_askTimedOut = false;
    double m_accessTimeout = kAccessRequestTimeout;
};

}  // namespace quillmar
