#pragma once

#include "Base/SerialQueue.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Features/Sound/OutputChoice.h"
#include "Platform/Audio/Audio.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// The sound outputs and the policies on them: the switch-output action that
/// steps through the user's cycle, the guard that turns the speakers down when
/// headphones go away (and back up when they return), and the priority list that
/// makes a preferred output the default when it connects.
///
/// Lives on the main thread; device reads and writes run on the
/// "com.quillmar.audio.hal" queue and their results come back to the main thread.
class OutputSwitcher : public QObject {
    Q_OBJECT
public:
    /// A volume change the guard made and has not undone yet.
    struct LoweredRecord {
        QString deviceUID;
        float previousLevel = 1;
        float appliedLevel = 0;
        bool didMute = false;
        bool operator==(const LoweredRecord&) const = default;

        QByteArray encode() const;
        static std::optional<LoweredRecord> decode(const QByteArray& bytes);
    };

    static constexpr double kRequestMemory = 2.0;
    static constexpr int kPriorityDelayMs = 250;
    static constexpr int kPlaceDelayMs = 2050;
    static constexpr double kPlaceAfter = 2.0;
    static constexpr int kRestoreWaitMs = 500;

    /// `audio` defaults to the active platform's facility, `defaults` to the standard store.
    explicit OutputSwitcher(std::shared_ptr<Platform::Audio> audio = nullptr,
                            DefaultsStore* defaults = nullptr, QObject* parent = nullptr);
    ~OutputSwitcher() override;

    const std::vector<Platform::AudioDeviceDescription>& outputs() const { return m_outputs; }
    /// The outputs that can be the default, in `outputs` order.
    std::vector<Platform::AudioDeviceDescription> switchable() const;
    const std::optional<QString>& defaultOutputUID() const { return m_defaultOutputUID; }
    bool isRunning() const { return m_isRunning; }
    const std::vector<QString>& cycle() const { return m_cycle; }
    bool lowersOnDisconnect() const { return m_lowersOnDisconnect; }
    double disconnectLevel() const { return m_disconnectLevel; }
    bool priorityEnabled() const { return m_priorityEnabled; }
    const std::vector<QString>& priority() const { return m_priority; }
    const std::map<QString, QString>& names() const { return m_names; }
    const std::optional<LoweredRecord>& lowered() const { return m_lowered; }

    /// Every assignment is saved at once, also of the current value.
    void setCycle(const std::vector<QString>& cycle);
    void setPriority(const std::vector<QString>& priority);
    void setLowersOnDisconnect(bool on);
    void setDisconnectLevel(double level);
    /// Also ranks the outputs not ranked yet (when turned on) and takes the
    /// present outputs as the baseline, so turning it on never switches.
    void setPriorityEnabled(bool on);

    void start();
    void stop();
    /// At quit: puts back a level the guard lowered, waiting at most 0.5 s.
    void shutdown();
    /// Re-reads the outputs (coalesced: one in flight, at most one pending).
    void refresh();
    /// The switch-output action.
    void switchToNext();

    /// The output's present name, else the last name seen, else "Unknown device".
    QString name(const QString& uid) const;
    bool isConnected(const QString& uid) const;
    void toggleInCycle(const QString& uid);
    void forgetFromPriority(const QString& uid);

    void setClock(std::function<double()> uptime) { m_uptime = std::move(uptime); }
    /// Whether a priority check waits to run (checks).
    bool isPriorityCheckPending() const { return m_priorityWork.isActive(); }
    /// Blocks until queued device work has run (checks).
    void drain() { m_queue.drain(); }

Q_SIGNALS:
    /// Any published value changed.
    void changed();
    /// A short message for the user: title, symbol name and detail.
    void notice(const QString& title, const QString& symbol, const QString& detail);

private:
    std::shared_ptr<Platform::Audio> audio() const;
    DefaultsStore& defaults() const;
    void apply(const AudioDeviceInfo::Outputs& result);
    void setDefault(const Platform::AudioDeviceDescription& device);
    void setLowered(const std::optional<LoweredRecord>& record);
    void lower(const Platform::AudioDeviceDescription& device, const std::optional<QString>& from);
    void restoreLowered(bool wait);
    void schedulePriorityCheck();
    void seedPriority();
    void evaluatePriority();
    void placePending();
    bool isVirtualEntry(const QString& uid) const;
    void insertBeforeVirtual(std::vector<QString>& list, const QString& uid) const;
    const Platform::AudioDeviceDescription* output(const QString& uid) const;

    std::shared_ptr<Platform::Audio> m_audio;
    DefaultsStore* m_defaults;
    SerialQueue m_queue{QStringLiteral("com.quillmar.audio.hal")};
    std::function<double()> m_uptime;

    std::vector<Platform::AudioDeviceDescription> m_outputs;
    std::optional<QString> m_defaultOutputUID;
    /// Why the sound system can't be used, as last read.
    std::optional<QString> m_unavailableReason;
    bool m_isRunning = false;
    std::vector<QString> m_cycle;
    bool m_lowersOnDisconnect = true;
    double m_disconnectLevel = 0.25;
    bool m_priorityEnabled = false;
    std::vector<QString> m_priority;
    std::map<QString, QString> m_names;
    std::optional<LoweredRecord> m_lowered;

    std::vector<int> m_tokens;
    /// Re-reads after the machine wakes: devices may have come or gone while it slept.
    QMetaObject::Connection m_wakeObserver;
    bool m_refreshInFlight = false;
    bool m_refreshPending = false;
    std::optional<DisconnectGuard::Snapshot> m_lastSnapshot;
    std::optional<std::set<QString>> m_lastAvailable;
    QTimer m_priorityWork;
    std::map<QString, double> m_pendingNew;
    std::optional<std::pair<QString, double>> m_requested;
};

}  // namespace quillmar
