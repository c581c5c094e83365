#pragma once

#include "Base/SerialQueue.h"
#include "Platform/Hardware/Hardware.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace quillmar {

class SystemMonitor;

/// Samples every process's processor time every two seconds while started and
/// publishes the five that used the most in the last interval. The process walk
/// runs on the monitor's sampling worker; results are applied on the main
/// thread. It keeps no count of its users: one `stop()` stops it for everyone.
class TopProcesses : public QObject {
    Q_OBJECT
public:
    struct Entry {
        int32_t id = 0;
        QString name;
        double cpu = 0;  ///< share of the whole machine, 0...1
        uint64_t memory = 0;
        /// Same process, same memory and the same share in whole thousandths; the name does not count.
        bool operator==(const Entry& other) const;
    };
    /// A process's processor time and when it was read (monotonic nanoseconds).
    struct Reading {
        uint64_t cpuTimeNs = 0;
        uint64_t at = 0;
    };
    struct ReadResult {
        std::map<int32_t, Reading> snapshot;
        std::vector<Entry> entries;
    };

    static constexpr double threshold = 0.002;
    static constexpr int maximumEntries = 5;
    static constexpr int periodMs = 2000;

    explicit TopProcesses(std::shared_ptr<Platform::Hardware> hardware = nullptr, QObject* parent = nullptr);
    ~TopProcesses() override;

    const std::vector<Entry>& entries() const { return m_entries; }
    bool isRunning() const { return m_timer.isActive(); }
    /// Whether a sample since the last start has laid the baseline.
    bool hasBaseline() const { return m_previousAt != 0; }
    void start();
    void stop();
    /// Samples on the monitor's ticks, riding along with its reading, while the
    /// monitor ticks at least as often as this sampler's period (a faster
    /// monitor carries every tick that falls due); its own timer only stands
    /// in for missing ticks.
    void paceWith(SystemMonitor* monitor);

    /// One walk over all processes against the previous snapshot (times in
    /// nanoseconds of the monotonic clock). Entries only with a baseline; each
    /// process's share is taken over the time between its own two readings.
    static ReadResult read(Platform::Hardware& hardware, const std::map<int32_t, Reading>& previous,
                           uint64_t previousAt, uint64_t now, double cores);

Q_SIGNALS:
    void entriesChanged();
    /// After every applied sample, whether or not the list changed.
    void sampled();

private:
    /// With a `carrier` the walk rides on that monitor's tick.
    void sample(SystemMonitor* carrier = nullptr);
    void apply(ReadResult result, uint64_t oldPreviousAt, uint64_t now);

    std::shared_ptr<Platform::Hardware> m_hardware;
    std::shared_ptr<SerialQueue> m_queue;
    QElapsedTimer m_sinceSample;
    std::vector<Entry> m_entries;
    QTimer m_timer;
    std::map<int32_t, Reading> m_previous;
    uint64_t m_previousAt = 0;
    /// Bumped by `stop()`, so a walk that was out when sampling stopped is dropped.
    uint64_t m_generation = 0;
    QMetaObject::Connection m_pace;
};

}  // namespace quillmar
