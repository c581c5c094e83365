#include "Panel/BatteryModule.h"

#include "Core/Format.h"
#include "Design/ModuleSurface.h"
#include "Design/RingGauge.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmar {

BatteryModule::BatteryModule(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("monitor.battery"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_header = new ModuleHeader(QStringLiteral("Battery"), QStringLiteral("battery.75percent"));
    column->addWidget(m_header);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // Thresholds above any fraction: the ring keeps its normal colour.
    m_ring = new RingGauge(QString(), 0, Format::percent(0), std::nullopt, 2.0, 2.0, 46);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addStretch(1);
    m_status = new TextLabel({}, Theme::font(13, QFont::DemiBold), TextStyle::primary);
    m_status->setObjectName(QStringLiteral("battery.status"));
    lines->addWidget(m_status);
    QFont detailFont = Theme::rowSubtitle();
    for (int i = 0; i < 3; ++i) {
        auto* line = new TextLabel({}, detailFont, TextStyle::secondary);
        m_details.push_back(line);
        lines->addWidget(line);
    }
    lines->addStretch(1);
    row->addLayout(lines, 1);
    column->addLayout(row);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
}

QString BatteryModule::statusText(const SystemMonitor::Battery& battery) {
    if (battery.minutesRemaining && *battery.minutesRemaining >= 1) {
        const QString time = Format::abbreviatedDuration(double(*battery.minutesRemaining) * 60);
        return time + (battery.isCharging ? QStringLiteral(" to full") : QStringLiteral(" left"));
    }
    if (battery.isCharging) return QStringLiteral("Charging");
    if (battery.isPluggedIn) return QStringLiteral("Plugged in");
    return QStringLiteral("On battery");
}

QStringList BatteryModule::detailLines(const SystemMonitor::Battery& battery) {
    QStringList lines;
    if (battery.health) lines << QStringLiteral("Health ") + Format::percent(*battery.health);
    if (battery.cycleCount) lines << QString::number(*battery.cycleCount) + QStringLiteral(" cycles");
    if (battery.watts) lines << QString::asprintf("%.1f W", *battery.watts);
    return lines;
}

QString BatteryModule::symbol(const SystemMonitor::Battery& battery) {
    return battery.isCharging ? QStringLiteral("battery.100percent.bolt")
                              : QStringLiteral("battery.75percent");
}

void BatteryModule::setBattery(const SystemMonitor::Battery& battery) {
    if (m_header->symbolView()) m_header->symbolView()->setSymbol(symbol(battery));
    m_ring->setFraction(battery.level);
    m_ring->setValueText(Format::percent(battery.level));
    m_status->setText(statusText(battery));
    const QStringList lines = detailLines(battery);
    for (size_t i = 0; i < m_details.size(); ++i) {
        const bool shown = int(i) < lines.size();
        m_details[i]->setText(shown ? lines[int(i)] : QString());
        m_details[i]->setVisible(shown);
    }
}

QStringList BatteryModule::shownDetails() const {
    QStringList lines;
    for (TextLabel* line : m_details)
        if (!line->isHidden()) lines << line->text();
    return lines;
}

}  // namespace quillmar
