#pragma once

#include "Base/SerialQueue.h"
#include "Features/Sound/InputLevelMeter.h"
#include "Features/Sound/LatestValueWriter.h"
#include "Features/Sound/MicMuteSweep.h"
#include "Platform/Audio/Audio.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// The input side of the audio engine: the inputs and the default input, its
/// level, a preferred microphone that is made the default whenever it is
/// connected, and "mute all", which silences every input and records what it
/// changed so that unmuting restores exactly that, also after a relaunch.
///
/// Lives on the main thread; device work and every change of the mute record run
/// on the audio queue, one at a time.
class MicrophoneTools : public QObject {
    Q_OBJECT
public:
    static constexpr double kLevelHoldOff = 0.3;

    /// `audio` defaults to the active platform's facility, `defaults` to the standard store.
    explicit MicrophoneTools(std::shared_ptr<Platform::Audio> audio = nullptr,
                             DefaultsStore* defaults = nullptr, QObject* parent = nullptr);
    ~MicrophoneTools() override;

    /// Inputs that can be the default input, by name.
    const std::vector<Platform::AudioDeviceDescription>& inputs() const { return m_inputs; }
    const std::optional<QString>& defaultInputUID() const { return m_defaultInputUID; }
    bool isMicMuted() const { return m_isMicMuted; }
    bool muteWasPartial() const { return m_muteWasPartial; }
    std::optional<double> inputLevel() const { return m_inputLevel; }
    bool isRunning() const { return m_isRunning; }
    /// The live level of the default input; stopped with the tools.
    InputLevelMeter& meter() { return *m_meter; }
    const std::optional<QString>& preferredUID() const { return m_preferredUID; }
    void setPreferredUID(const std::optional<QString>& uid);
    const std::optional<QString>& originalUID() const { return m_originalUID; }
    /// The input's name, else the last name it was seen with, else "Unknown microphone".
    QString name(const QString& uid) const;

    void start();
    void stop();
    /// At quit: releases a mute (waiting at most 1 s) and gives the displaced input back.
    void shutdown();
    void refresh();
    void applyMute(bool muted, bool announce);
    void setDefaultInput(const Platform::AudioDeviceDescription& device);
    void setInputLevel(double level);

    void setClock(std::function<double()> uptime) { m_uptime = std::move(uptime); }
    /// Blocks until queued device work has run (checks).
    void drain() { m_queue.drain(); }

Q_SIGNALS:
    void changed();
    void notice(const QString& title, const QString& symbol, const QString& detail);

private:
    struct Shared {
        MicMuteRecord record;
    };
    struct RefreshResult {
        std::vector<Platform::AudioDeviceDescription> inputs;
        std::optional<QString> defaultUID;
        std::optional<double> level;
        std::optional<QString> replaced;
        std::set<QString> uids;
    };

    /// The facility and the store given at creation, else the active ones at the time of use.
    std::shared_ptr<Platform::Audio> audio() const;
    DefaultsStore& defaults() const;
    void apply(const RefreshResult& result);
    void watch(const std::vector<Platform::AudioDeviceDescription>& inputs);
    void unwatch();
    void restoreOriginalInput();
    /// Stores the record on the main thread, as the queue left it.
    void saveRecord(const QByteArray& bytes);

    std::shared_ptr<Platform::Audio> m_audio;
    DefaultsStore* m_defaults;
    SerialQueue m_queue{QStringLiteral("com.quillmar.audio.hal")};
    std::function<double()> m_uptime;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();

    std::vector<Platform::AudioDeviceDescription> m_inputs;
    std::optional<QString> m_defaultInputUID;
    bool m_isMicMuted = false;
    bool m_muteWasPartial = false;
    std::optional<double> m_inputLevel;
    bool m_isRunning = false;
    std::optional<QString> m_preferredUID;
    std::optional<QString> m_originalUID;
    std::map<QString, QString> m_names;
    std::vector<int> m_systemTokens;
    std::vector<int> m_deviceTokens;
    std::set<uint32_t> m_watched;
    bool m_refreshInFlight = false;
    bool m_refreshPending = false;
    double m_editingLevelUntil = 0;
    std::set<QString> m_sweptUIDs;
    bool m_firstSweepDone = false;

    LatestValueWriter<std::pair<float, uint32_t>> m_levelWriter;
    std::unique_ptr<InputLevelMeter> m_meter;
};

}  // namespace quillmar
