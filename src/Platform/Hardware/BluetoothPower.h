#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quillmar::Platform {

/// The Bluetooth controller's power switch, and the machine's sleep and wake,
/// which decide when Bluetooth goes off and comes back. Main thread only.
class BluetoothPower {
public:
    virtual ~BluetoothPower() = default;
    /// Whether a controller exists whose power can be switched.
    virtual bool isSupported() = 0;
    /// Why it cannot be switched, in one sentence for the user; empty while it can.
    virtual QString unsupportedReason() { return {}; }
    /// The controller's power; empty when unknown.
    virtual std::optional<bool> isPoweredOn() = 0;
    virtual bool setPowered(bool on) = 0;
    /// `willSleep` runs before the machine sleeps (the sleep waits for it),
    /// `didWake` after it woke. Empty handlers stop watching.
    virtual void setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) = 0;
};

/// A controller in memory; tests switch it and send sleep and wake.
class SimBluetoothPower : public BluetoothPower {
public:
    bool supported = true;
    std::optional<bool> powered = true;
    int switches = 0;

    bool isSupported() override { return supported; }
    QString unsupportedReason() override {
        return supported ? QString() : QStringLiteral("No Bluetooth controller.");
    }
    std::optional<bool> isPoweredOn() override { return supported ? powered : std::nullopt; }
    bool setPowered(bool on) override {
        if (!supported) return false;
        powered = on;
        ++switches;
        return true;
    }
    void setSleepHandlers(std::function<void()> willSleep, std::function<void()> didWake) override {
        m_willSleep = std::move(willSleep);
        m_didWake = std::move(didWake);
    }
    void sleep() {
        if (m_willSleep) m_willSleep();
    }
    void wake() {
        if (m_didWake) m_didWake();
    }

private:
    std::function<void()> m_willSleep, m_didWake;
};

}  // namespace quillmar::Platform
