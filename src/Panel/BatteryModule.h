#pragma once

#include "Features/Monitor/SystemMonitor.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace quillmar {

class ModuleHeader;
class RingGauge;
class TextLabel;

/// One battery reading: a charge ring, the charging state or the time left,
/// and health, cycle count and power where the reading has them.
class BatteryModule : public QWidget {
    Q_OBJECT
public:
    explicit BatteryModule(QWidget* parent = nullptr);

    void setBattery(const SystemMonitor::Battery& battery);

    /// "1h 30m to full", "45m 0s left", "Charging", "Plugged in" or "On battery".
    static QString statusText(const SystemMonitor::Battery& battery);
    /// The lines under the status, each only when its field is known.
    static QStringList detailLines(const SystemMonitor::Battery& battery);
    /// The header symbol.
    static QString symbol(const SystemMonitor::Battery& battery);

    TextLabel* statusLabel() const { return m_status; }
    RingGauge* ring() const { return m_ring; }
    QStringList shownDetails() const;

private:
    ModuleHeader* m_header;
    RingGauge* m_ring;
    TextLabel* m_status;
    std::vector<TextLabel*> m_details;
};

}  // namespace quillmar
