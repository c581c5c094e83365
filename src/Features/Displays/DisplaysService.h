#pragma once

#include "Features/Displays/DisplayPreferences.h"
#include "Platform/Displays/Displays.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

class SoftwareDimmer;
namespace Platform {
class CompositorWatch;
}

/// One display as the panel shows and controls it.
struct ManagedDisplay {
    /// How the display's brightness is controlled.
    enum class Control { system, ddc, ddcWriteOnly, software, checking };

    uint32_t id = 0;
    /// Fingerprint, "@" and the display's location; names it in the per-display preferences.
    QString key;
    /// Vendor, model and serial number joined by "-".
    QString fingerprint;
    QString name;
    bool isBuiltIn = false;
    Control control = Control::checking;
    /// The shown level, 0...1.
    double brightness = 1;
    std::optional<double> contrast;
    std::optional<double> volume;
    bool extraDimming = false;
    bool forcedSoftware = false;
    bool isOff = false;
    bool isMirror = false;

    bool operator==(const ManagedDisplay&) const = default;
    static const char* controlName(Control c);
};

/// The mapping between the shown level and a display's hardware and software
/// levels, shared by every brightness path.
namespace BrightnessScale {
/// Hardware and software targets for shown level `b` (with or without extra dimming).
std::pair<double, double> split(double b, bool extraDimming);
/// The shown level of an extra-dimming display at these levels.
double shown(double hardware, double software);
/// The factor the software dimmer gets for software level `s`: never below a tenth.
double dimFactor(double s);
/// A reconnected display is never left nearly black.
double reconnectFloor(double s);
/// A hardware level this low counts as zero.
constexpr double kZero = 0.0005;
}  // namespace BrightnessScale

/// One brightness-key step, snapped to the grid of multiples of `size`.
namespace BrightnessStepper {
double step(double current, bool up, double size);
}

/// The centre of display control: one record per display that can be dimmed,
/// the choice of control per display (system, DDC/CI or software), and every
/// brightness change from the panel and the keys. Main thread only; DDC/CI
/// traffic runs on the display queue and its results are dropped when the
/// display list was rebuilt meanwhile.
class DisplaysService : public QObject {
    Q_OBJECT
public:
    static constexpr uint8_t kBrightness = 0x10;
    static constexpr uint8_t kContrast = 0x12;
    static constexpr uint8_t kVolume = 0x62;

    DisplaysService(DisplayPreferences& prefs, SoftwareDimmer& dimmer);
    ~DisplaysService() override;
    static DisplaysService& shared();

    const std::vector<ManagedDisplay>& displays() const { return m_displays; }
    bool isRunning() const { return m_running; }
    /// The displays that show a picture now.
    const std::vector<uint32_t>& drawable() const { return m_drawable; }
    /// Displays found that nothing here can darken (no backlight or DDC control, and the
    /// desktop can neither cover nor recolour them): they get no slider.
    int undimmableCount() const { return m_undimmable; }

    void setEnabled(bool on);
    /// How far a rebuild goes: only when the displays changed, the whole list again (the ways
    /// to dim changed), or that with a new look at every monitor's controls (start, wake).
    enum class Rebuild { onChange, again, reprobe };
    void rebuild(Rebuild depth);
    /// Undoes every dim and forgets all state; the service stays enabled.
    void tearDown();
    /// Rebuilds when the displays changed and reads levels back from the hardware.
    void refresh();

    void setBrightness(double level, uint32_t display);
    /// One key step on `displays`; the new level of the first one stepped.
    std::optional<double> step(const std::vector<uint32_t>& displays, bool up, double size);
    std::vector<uint32_t> keyTargets(DisplayPreferences::KeyTarget target);
    /// Contrast (0x12) or volume (other codes) of a DDC display that answered a read of it.
    void setControl(uint8_t code, double value, uint32_t display);
    void setExtraDimming(bool on, uint32_t display);
    void setForcedSoftware(bool on, uint32_t display);

    /// Switches a display's picture on or off and tells the user how it went.
    void turnOn(uint32_t display);
    void turnOff(uint32_t display);
    /// Whether `turnOff` would go ahead: displays can be switched, and another one shows a picture.
    bool canTurnOff(uint32_t display) const;
    /// The key of a display in the per-display records: fingerprint "@" location.
    static QString keyOf(const Platform::DisplayDescription& d);

    /// Levels of a display's state, for tests and the settings views.
    std::optional<double> hardwareLevel(uint32_t display) const;
    std::optional<double> softwareLevel(uint32_t display) const;
    /// Replaces the clock (seconds, monotonic); tests step time with it.
    void setClockForTesting(std::function<double()> clock) { m_clock = std::move(clock); }
    /// How long after the last wake the displays are looked at again (3 s); tests shorten it.
    void setWakeDelayForTesting(int ms) { m_wake.setInterval(ms); }
    /// The display the pointer is on: the keys' "pointer" target and where their bar shows.
    std::optional<uint32_t> pointerDisplay() const;

Q_SIGNALS:
    void displaysChanged();
    void runningChanged();

private:
    struct Runtime {
        QString fingerprint;
        std::optional<int> channel;
        std::map<uint8_t, uint16_t> maxima;
        std::map<uint8_t, uint16_t> lastRaw;
        double hardware = 1;
        double software = 1;
        double hardwareStamp = -1e12;
        double userChange = -1e12;
        int failedWrites = 0;
        /// Counts brightness writes; coalesced writes share one result, which counts once.
        uint64_t writeSerial = 0;
        std::optional<ManagedDisplay::Control> verdict;
    };
    struct Probe {
        uint32_t id;
        QString key;
        Platform::DisplayDescription identity;
        bool reconnected;
    };
    struct Topology {
        std::vector<uint32_t> online;
        std::vector<uint32_t> active;
        std::map<uint32_t, uint32_t> mirrors;
        bool operator==(const Topology&) const = default;
    };

    double now() const;
    static bool recordedOff(const std::map<QString, uint32_t>& record, const Platform::DisplayDescription& d);
    void forgetOff(const Platform::DisplayDescription& d);
    std::optional<Platform::DisplayDescription> describe(uint32_t display) const;
    void finishWaitingForLid();
    void bringBackTurnedOffDisplays();
    void reapplyTurnedOffDisplays();
    void willSleep();
    void didWake();
    void ensureADrawableDisplay(const std::vector<Platform::DisplayDescription>& online);
    void setDisplays(std::vector<ManagedDisplay> list);
    void storeRecord(const ManagedDisplay& record);
    std::optional<int> slot(uint32_t display) const;
    Runtime* state(uint32_t display);
    bool canChange(uint32_t display) const;

    void screensChanged();
    std::optional<double> readSystem(uint32_t display);
    void probe(std::vector<Probe> probes, int generation);
    void probeNext(std::shared_ptr<std::vector<Probe>> probes,
                   std::map<size_t, Platform::DDCService> assigned, size_t index, int generation);
    void probeExtras(uint32_t display, int channel, int generation, uint8_t code, std::function<void()> then);
    void finishProbe(uint32_t display, ManagedDisplay::Control control, std::optional<double> hardware,
                     bool reconnected);
    void applyStoredExtraDimming(ManagedDisplay& display, Runtime& state, bool reconnected);
    void readExtrasIfNeeded(ManagedDisplay& display, Runtime& state);
    void updateHardware(uint32_t display, double level);
    void scheduleReread(uint32_t display);
    void apply(ManagedDisplay& record, Runtime& state, bool smooth);
    void setSoftware(const ManagedDisplay& record, Runtime& state, double level);
    void write(double value, uint8_t code, const ManagedDisplay& record, Runtime& state);
    void writeFinished(uint32_t display, bool accepted, uint64_t serial);

    DisplayPreferences& m_prefs;
    SoftwareDimmer& m_dimmer;
    std::vector<ManagedDisplay> m_displays;
    bool m_running = false;
    std::map<uint32_t, Runtime> m_runtime;
    std::optional<Topology> m_topology;
    QTimer m_screenChange;
    QTimer m_wake;
    bool m_asleep = false;
    std::vector<QMetaObject::Connection> m_sleepWatch;
    int m_generation = 0;
    std::vector<uint32_t> m_drawable;
    int m_undimmable = 0;
    Platform::CompositorWatch* m_compositor = nullptr;  ///< while running
    std::set<uint32_t> m_waitingForLid;
    std::function<double()> m_clock;
};

}  // namespace quillmar
