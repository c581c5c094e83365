#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmar {

namespace Platform {
class UPowerWatch;
}

/// One reading of the power state.
struct PowerSourceSnapshot {
    bool onACPower = true;
    bool hasBattery = false;
    std::optional<int> batteryPercent;
    bool operator==(const PowerSourceSnapshot&) const = default;

    /// Reads the power state now: AC power and no battery when nothing can be read.
    static PowerSourceSnapshot read();
};

/// Tells registered clients when the power state changes and keeps the latest
/// reading. It listens (to UPower) only while a client is registered. Main thread only.
class PowerSourceWatcher : public QObject {
    Q_OBJECT
public:
    static PowerSourceWatcher& shared();
    PowerSourceWatcher();
    ~PowerSourceWatcher() override;

    void observe(const QString& client, std::function<void(const PowerSourceSnapshot&)> handler);
    void remove(const QString& client);
    const PowerSourceSnapshot& snapshot() const { return m_snapshot; }
    bool isListening() const { return m_source != nullptr; }

    /// A change notice: reads again and calls every client when anything differs.
    void check();

private:
    std::map<QString, std::function<void(const PowerSourceSnapshot&)>> m_handlers;
    PowerSourceSnapshot m_snapshot;
    std::unique_ptr<Platform::UPowerWatch> m_source;
};

}  // namespace quillmar
