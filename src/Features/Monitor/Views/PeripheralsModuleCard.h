#pragma once

#include "Features/Monitor/Hardware/Peripherals.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmar {

class ExtrasClaim;
class MonitorExtras;
class MonitorMeasuringRow;
class MonitorNote;
class MonitorPreferences;
class PressableButton;

/// The monitor tab's "Devices" card: accessories with their battery levels and,
/// when the user wants them, the attached USB devices. While shown it claims
/// the extras sampler's "peripherals" metric.
class PeripheralsModuleCard : public QWidget {
    Q_OBJECT
public:
    enum class Status { measuring, empty, none };

    /// `extras` defaults to the monitor module's sampler.
    explicit PeripheralsModuleCard(MonitorPreferences& prefs, MonitorExtras* extras = nullptr,
                                   QWidget* parent = nullptr);

    /// The symbol of a kind of accessory.
    static QString symbol(Peripheral::Kind kind);
    /// The battery symbol for a level 0...1.
    static QString batterySymbol(double level);
    /// At most 0.2.
    static bool isLow(double level) { return level <= 0.2; }
    /// Vendor and speed joined by " · "; empty without either.
    static QString usbDetail(const USBDevice& device);
    /// One accessory row.
    static QWidget* peripheralRow(const Peripheral& device);

    Status status() const { return m_status; }
    ExtrasClaim* claim() const { return m_claim; }
    PressableButton* refreshButton() const { return m_refresh; }
    /// Rebuilds from the sampler and the preferences (after `showUSBDevices` changed).
    void refresh();

private:
    MonitorPreferences& m_prefs;
    MonitorExtras& m_extras;
    Status m_status = Status::measuring;
    ExtrasClaim* m_claim = nullptr;
    PressableButton* m_refresh = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};

}  // namespace quillmar
