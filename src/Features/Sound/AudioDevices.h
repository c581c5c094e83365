#pragma once

#include "Base/SerialQueue.h"
#include "Features/Sound/LatestValueWriter.h"
#include "Platform/Audio/Audio.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmar {

/// The system's audio as the user interface shows it: the output and input
/// devices that can be chosen, the defaults, and the default output's volume,
/// mute and whether its volume can be set; with the four actions on them.
///
/// Created idle; `start()` reads and subscribes to device and default changes.
/// Reads are coalesced (one in flight, at most one pending) and run on the
/// "com.quillmar.audio.hal" queue; volume writes go through a latest-value writer,
/// and read-backs of the volume are ignored for 0.3 s after a change made here.
class AudioDevices : public QObject {
    Q_OBJECT
public:
    struct Device {
        uint32_t id = 0;
        QString name;
        uint32_t transport = 0;
        QString uid;
        bool isPersonal = false;
        bool operator==(const Device&) const = default;
    };

    static constexpr double volumeHoldOff = 0.3;

    /// `audio` defaults to the active platform's facility.
    explicit AudioDevices(std::shared_ptr<Platform::Audio> audio = nullptr, QObject* parent = nullptr);
    ~AudioDevices() override;

    const std::vector<Device>& outputs() const { return m_outputs; }
    const std::vector<Device>& inputs() const { return m_inputs; }
    uint32_t defaultOutput() const { return m_defaultOutput; }
    uint32_t defaultInput() const { return m_defaultInput; }
    float volume() const { return m_volume; }
    bool isMuted() const { return m_isMuted; }
    bool hasVolumeControl() const { return m_hasVolumeControl; }
    /// Why the system's audio cannot be used (no sound server); empty while it can.
    const std::optional<QString>& unavailableReason() const { return m_unavailableReason; }
    bool isStarted() const { return !m_systemTokens.empty(); }

    void start();
    void stop();
    void setOutput(const Device& device);
    void setInput(const Device& device);
    void setVolume(float value);
    void setMuted(bool muted);
    /// The machine woke: listen to the default output's volume afresh and re-read.
    void handleWake();

    /// Replaces the uptime clock (seconds) of the read-back hold-off (tests).
    void setClock(std::function<double()> uptime) { m_uptime = std::move(uptime); }
    /// Blocks until queued device reads and writes have run (tests, shutdown).
    void drain() { m_queue.drain(); }

Q_SIGNALS:
    void devicesChanged();   ///< outputs or inputs
    void defaultsChanged();  ///< defaultOutput or defaultInput
    void volumeChanged();    ///< volume, isMuted, hasVolumeControl or unavailableReason
    /// A short confirmation for the user: title, symbol name and detail.
    void notice(const QString& title, const QString& symbol, const QString& detail);

private:
    struct Snapshot {
        std::vector<Platform::AudioDeviceDescription> outputs, inputs;
        uint32_t defaultOutput = 0, defaultInput = 0;
        std::optional<float> volume;
        std::optional<bool> isMuted;
        bool hasVolumeControl = false;
        std::optional<QString> unavailableReason;
    };
    struct VolumeRead {
        uint32_t device = 0;
        std::optional<float> volume;
        std::optional<bool> muted;
    };

    void refresh();
    void apply(const Snapshot& snapshot);
    void applyVolume(std::optional<float> volume, std::optional<bool> muted, bool hasControl);
    void watchVolume();
    void removeVolumeListeners();
    void readVolume(uint32_t device);
    static std::optional<float> readLevel(Platform::Audio& audio, uint32_t device);
    /// Shows the device's real mute state after a refused change.
    void muteRefused(uint32_t device, bool wanted);

    std::shared_ptr<Platform::Audio> m_audio;
    SerialQueue m_queue{QStringLiteral("com.quillmar.audio.hal")};
    std::function<double()> m_uptime;

    std::vector<Device> m_outputs, m_inputs;
    uint32_t m_defaultOutput = 0, m_defaultInput = 0;
    float m_volume = 0;
    bool m_isMuted = false;
    bool m_hasVolumeControl = false;
    std::optional<QString> m_unavailableReason;

    std::vector<int> m_systemTokens;
    std::vector<int> m_volumeTokens;
    uint32_t m_watchedVolumeDevice = 0;
    bool m_refreshInFlight = false;
    bool m_refreshPending = false;
    double m_volumeWriteUntil = 0;

    /// Volume writes: the level and the output it was meant for.
    LatestValueWriter<std::pair<float, uint32_t>> m_volumeWriter;
};

}  // namespace quillmar
