#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmar {
namespace Platform {
class UPowerWatch;
}

/// The internal battery for the island: charge level, charging, on the adapter,
/// a symbol for it, and the moment the adapter is connected. Reads the machine's
/// power sources, and again on every change the power daemon announces while
/// started; nothing polls. Main thread only; signals fire only on real changes.
class IslandPower : public QObject {
    Q_OBJECT
public:
    explicit IslandPower(QObject* parent = nullptr);
    ~IslandPower() override;

    /// Reads once without announcing, then follows changes. Does nothing while started.
    void start();
    /// Stops following changes; the last values stay.
    void stop();
    bool isStarted() const { return bool(m_source) || m_started; }

    /// Reads the power sources; with `announce`, a new connection of the adapter calls `onConnect`.
    void read(bool announce);

    /// Charge from 0 to 1; none without an internal battery or readable figures.
    std::optional<double> level() const { return m_level; }
    bool isCharging() const { return m_isCharging; }
    bool isPluggedIn() const { return m_isPluggedIn; }
    /// The symbol name for the state ("powerplug", "battery.25percent", ...).
    QString symbol() const;
    static QString symbol(std::optional<double> level, bool charging, bool pluggedIn);

    /// Called when the adapter has just been connected.
    std::function<void()> onConnect;

Q_SIGNALS:
    void changed();

private:
    std::optional<double> m_level;
    bool m_isCharging = false;
    bool m_isPluggedIn = false;
    bool m_started = false;
    std::unique_ptr<Platform::UPowerWatch> m_source;
};

}  // namespace quillmar
