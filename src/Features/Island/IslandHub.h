#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace quillmar {

class CountdownTimer;
class DefaultsStore;
class FeatureStore;
class IslandCalendar;
class IslandClock;
class IslandDownloads;
class IslandFileTray;
class IslandNowPlaying;
class IslandPower;
class IslandSettings;
class KeepAwake;
class QuickToggles;
enum class ShortcutAction;

/// The live activities shown beside the notch, highest priority first.
enum class IslandActivityKind {
    charging,
    recording,
    downloaded,
    timer,
    download,
    nowPlaying,
    keepAwake,
    tray
};

namespace IslandActivityKinds {
const std::vector<IslandActivityKind>& all();
QString rawValue(IslandActivityKind kind);
std::optional<IslandActivityKind> fromRaw(const QString& raw);
}  // namespace IslandActivityKinds

/// The running screen recording as the island shows it.
struct IslandRecording {
    /// The time recorded so far is the time since this moment (pauses left out: a resume
    /// moves it on by the pause).
    QDateTime startedAt;
    /// Stops the recording; may be empty.
    std::function<void()> stop;
    /// While the recording's own clock stands (starting, paused, finishing): when it stopped.
    /// The island's clock then stands at the time from `startedAt` to this moment.
    std::optional<QDateTime> heldAt;
    /// The user paused it: it shows as paused (an orange dot that stands still), as its
    /// controls do, not as recording.
    bool paused = false;

    /// The whole seconds recorded at `now`, rounded down as the recording's controls count them.
    qint64 seconds(const QDateTime& now) const;
    /// Milliseconds from `now` until the shown second turns; none while the clock stands.
    std::optional<int> msToNextSecond(const QDateTime& now) const;
    /// Starts `tick` a little past the next turn of the shown second, never just before it;
    /// stops it while the clock stands or without a recording.
    static void armTick(QTimer& tick, const std::optional<IslandRecording>& recording);
};

/// What the island has room for: one activity in the ears beside the notch, and
/// at most one more in a bubble. `secondary` is never set without `primary`.
struct IslandArrangement {
    std::optional<IslandActivityKind> primary;
    std::optional<IslandActivityKind> secondary;
    bool operator==(const IslandArrangement&) const = default;
    static IslandArrangement arrange(const std::vector<IslandActivityKind>& kinds);
};

/// The one place that knows which live activities are active. It owns the
/// island's data services and starts or stops them with the island, holds what
/// other parts publish (the running screen recording) and the short flashes of a
/// connected charger and a finished download. Main thread only.
class IslandHub : public QObject {
    Q_OBJECT
public:
    /// What the hub reads besides its own services.
    struct Context {
        FeatureStore* features = nullptr;
        // Weak: the hub outlives the delegate that owns them (tests make several).
        QPointer<CountdownTimer> timer;
        QPointer<KeepAwake> keepAwake;
        IslandSettings* settings = nullptr;
        DefaultsStore* store = nullptr;
        IslandClock* clock = nullptr;  ///< none: the wall clock
        QString downloadsFolder;       ///< empty: the user's downloads folder
        QuickToggles* toggles = nullptr;
        /// Runs a shortcut's action as its hot key would; may be empty.
        std::function<void(ShortcutAction)> perform;
        /// Mutes or opens the microphone through the microphone tools (with their HUD); may be empty.
        std::function<void(bool muted)> setMicMuted;
    };

    explicit IslandHub(Context context, QObject* parent = nullptr);
    ~IslandHub() override;
    /// The process's hub over the service container, created on first use.
    static IslandHub& shared();

    /// The now-playing service. The panel's card reads it too, so reading it
    /// through this call keeps it running while the island is off.
    IslandNowPlaying& nowPlaying();
    /// The same service, without claiming it for the panel.
    IslandNowPlaying& nowPlayingService() { return *m_nowPlaying; }
    IslandCalendar& calendar() { return *m_calendar; }
    IslandDownloads& downloads() { return *m_downloads; }
    IslandFileTray& tray() { return *m_tray; }
    IslandPower& power() { return *m_power; }

    const std::optional<IslandRecording>& recording() const { return m_recording; }
    /// Always announces, even when nothing changed, so a new stop action is seen.
    void setRecording(std::optional<IslandRecording> recording);
    const std::optional<QDateTime>& chargingUntil() const { return m_chargingUntil; }
    const std::optional<QDateTime>& downloadedUntil() const { return m_downloadedUntil; }
    const std::optional<QUrl>& lastDownloaded() const { return m_lastDownloaded; }

    /// Shows `charging` or `downloaded` for `seconds`; any other kind is ignored.
    void flash(IslandActivityKind kind, double seconds);
    /// The active activities in priority order, minus those the user hid.
    std::vector<IslandActivityKind> activeKinds() const;
    IslandArrangement arrangement() const { return IslandArrangement::arrange(activeKinds()); }
    /// Starts the services for a shown island or stops them all.
    void configure(bool islandOn);

    const Context& context() const { return m_context; }
    /// Joins the container's countdown timer and keep-awake session (at launch).
    void attach(CountdownTimer* timer, KeepAwake* keepAwake);
    /// Joins the container's quick toggles and its action runner (at launch).
    void attachControls(QuickToggles* toggles, std::function<void(ShortcutAction)> perform);
    /// Joins the microphone tools; `microphoneChanged` is to be emitted when they change.
    void attachMicrophone(std::function<void(bool muted)> setMuted);

Q_SIGNALS:
    /// Anything that `activeKinds` or the compact views read may have changed.
    void changed();
    void recordingChanged();
    /// The microphone tools changed what they did or know.
    void microphoneChanged();

private:
    IslandClock& clock() const;
    void watch(QObject* sender);

    Context m_context;
    std::unique_ptr<IslandClock> m_ownClock;
    std::unique_ptr<IslandNowPlaying> m_nowPlaying;
    std::unique_ptr<IslandCalendar> m_calendar;
    std::unique_ptr<IslandDownloads> m_downloads;
    std::unique_ptr<IslandFileTray> m_tray;
    std::unique_ptr<IslandPower> m_power;
    std::optional<IslandRecording> m_recording;
    std::optional<QDateTime> m_chargingUntil;
    std::optional<QDateTime> m_downloadedUntil;
    std::optional<QUrl> m_lastDownloaded;
    std::map<IslandActivityKind, quint64> m_flashWork;
    bool m_panelWantsNowPlaying = false;
    bool m_islandWantsNowPlaying = false;
};

}  // namespace quillmar
