#pragma once

#include <QObject>

#include <optional>

namespace quillmar {

class DisplayPreferences;

/// Switches Bluetooth off as the machine goes to sleep and, if the user wants,
/// back on at wake, but only when this service switched it off. The promise is
/// stored before Bluetooth goes off, so a wake, the next launch or switching the
/// feature off pays it back even after a crash. Main thread only.
class BluetoothSleepService : public QObject {
    Q_OBJECT
public:
    /// Linux has no Bluetooth permission: access reads as allowed.
    enum class Access { unknown, allowed, denied };
    static constexpr const char* kRestoreOwed = "displays.bluetooth.restoreOwed";

    explicit BluetoothSleepService(DisplayPreferences& prefs);
    static BluetoothSleepService& shared();

    bool isSupported() const { return m_supported; }
    QString unsupportedReason() const { return m_reason; }
    Access access() const { return Access::allowed; }
    std::optional<bool> isPoweredOn() const { return m_powered; }
    bool isEnabled() const { return m_enabled; }

    void setEnabled(bool on);
    void payBackIfOwed();
    void refresh();
    void willSleep();

Q_SIGNALS:
    void changed();

private:
    DisplayPreferences& m_prefs;
    bool m_supported;
    QString m_reason;
    std::optional<bool> m_powered;
    bool m_enabled = false;
};

}  // namespace quillmar
