#include "Features/Monitor/Views/EnergyModuleCard.h"

#include "Core/Format.h"
#include "Design/Meter.h"
#include "Design/ModuleSurface.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Views/CardSupport.h"
#include "Features/Monitor/Views/MonitorRows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace quillmar {
namespace {

const QString kImpactHelp = QStringLiteral("Energy impact: CPU percent of one core plus GPU percent");

QString format(const char* pattern, double value) { return QString::asprintf(pattern, value); }

/// One application: icon, name and detail, a bar and the impact figure.
QWidget* energyRow(const EnergyUsage& entry, double scale) {
    const EnergyAppIdentity::Identity app = EnergyAppIdentity::resolve(entry.id, entry.name);
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("energyRow"));
    widget->setFixedHeight(32);
    widget->setToolTip(kImpactHelp);
    const double impact = entry.impact();
    widget->setAccessibleName(app.name + QStringLiteral(", energy impact ") +
                              QString::number(std::llround(impact)));
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (app.icon.isNull()) {
        // Without an icon theme entry: a neutral glyph for applications and system processes.
        auto* glyph =
            new SymbolView(app.isApp ? QStringLiteral("square.grid.2x2") : QStringLiteral("gearshape"), 14,
                           TextStyle::secondary);
        glyph->setBoxSize(20);
        glyph->setFixedSize(20, 20);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
    } else {
        auto* icon = new QLabel;
        icon->setFixedSize(20, 20);
        icon->setPixmap(app.icon.pixmap(20, 20));
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(new TextLabel(app.name, Theme::rowTitle(), TextStyle::primary));
    auto* detail =
        new TextLabel(EnergyModuleCard::detail(entry, app.isApp), Theme::font(10), TextStyle::tertiary);
    detail->setObjectName(QStringLiteral("energyDetail"));
    text->addWidget(detail);
    row->addLayout(text, 1);
    row->addSpacing(4);
    auto* meter = new Meter(impact / scale, 2, 2, 4);
    meter->setObjectName(QStringLiteral("energyMeter"));
    meter->setFixedWidth(44);
    row->addWidget(meter, 0, Qt::AlignVCenter);
    auto* figure = new TextLabel(
        format("%.0f", impact), Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
    figure->setObjectName(QStringLiteral("energyImpact"));
    figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    figure->setFixedWidth(38);
    figure->setNumericTransition(true);
    row->addWidget(figure, 0, Qt::AlignVCenter);
    return widget;
}

}  // namespace

EnergyModuleCard::EnergyModuleCard(SystemMonitor& monitor, MonitorPreferences& prefs, MonitorExtras* extras,
                                   QWidget* parent)
    : QWidget(parent),
      m_monitor(monitor),
      m_prefs(prefs),
      m_extras(extras ? *extras : MonitorModule::shared().extras()) {
    setObjectName(QStringLiteral("monitor.energy"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_draw = new TextLabel({}, Theme::caption(), TextStyle::secondary);
    m_draw->setObjectName(QStringLiteral("energyDraw"));
    column->addWidget(new ModuleHeader(QStringLiteral("Energy"), QStringLiteral("bolt"), m_draw));
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    column->addWidget(m_list);
    m_power = new QWidget;
    m_power->setObjectName(QStringLiteral("energyPower"));
    m_powerLayout = new QVBoxLayout(m_power);
    m_powerLayout->setContentsMargins(0, 0, 0, 0);
    m_powerLayout->setSpacing(8);
    column->addWidget(m_power);
    outer->addWidget(new Module(12, content, this));

    connect(&m_extras, &MonitorExtras::energyChanged, this, &EnergyModuleCard::refresh);
    connect(&m_extras, &MonitorExtras::powerChanged, this, &EnergyModuleCard::refresh);
    connect(&m_extras, &MonitorExtras::temperaturesChanged, this, &EnergyModuleCard::refresh);
    connect(&m_monitor, &SystemMonitor::batteryChanged, this, &EnergyModuleCard::refresh);
    refresh();
    m_claim = new ExtrasClaim(this, m_extras, QStringLiteral("energy"),
                              {ExtraMetric::energy, ExtraMetric::power, ExtraMetric::sensors}, &m_monitor);
}

std::vector<EnergyUsage> EnergyModuleCard::mergedByApp(const std::vector<EnergyUsage>& usages) {
    std::vector<EnergyUsage> merged;
    std::map<QString, size_t> position;
    for (const EnergyUsage& entry : usages) {
        const QString key = EnergyAppIdentity::resolve(entry.id, entry.name).name;
        auto it = position.find(key);
        if (it == position.end()) {
            position[key] = merged.size();
            merged.push_back(entry);
            continue;
        }
        EnergyUsage& kept = merged[it->second];
        kept.cpu += entry.cpu;
        kept.gpu = std::min(kept.gpu + entry.gpu, 1.0);
        if (entry.watts) kept.watts = kept.watts.value_or(0) + *entry.watts;
        kept.processCount += entry.processCount;
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const EnergyUsage& a, const EnergyUsage& b) { return a.impact() > b.impact(); });
    return merged;
}

double EnergyModuleCard::scale(const std::vector<EnergyUsage>& shown) {
    return shown.empty() ? 1 : std::max(shown.front().impact(), 1.0);
}

QString EnergyModuleCard::detail(const EnergyUsage& entry, bool isApp) {
    QStringList parts;
    if (!isApp) parts << QStringLiteral("System");
    if (entry.cpu >= 0.005 || entry.gpu < 0.005)
        parts << QStringLiteral("CPU ") + QString::number(std::llround(entry.cpu * 100)) + u'%';
    if (entry.gpu >= 0.005)
        parts << QStringLiteral("GPU ") + QString::number(std::llround(entry.gpu * 100)) + u'%';
    if (entry.watts.value_or(0) >= 0.05) parts << format("%.1f W", *entry.watts);
    if (entry.processCount > 1) parts << QString::number(entry.processCount) + QStringLiteral(" processes");
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> EnergyModuleCard::presentDraw(const std::optional<PowerReading>& power,
                                                     const Battery& battery) {
    if (power && power->systemWatts) return format("%.1f W now", *power->systemWatts);
    if (battery && !battery->isPluggedIn && battery->watts) return format("%.1f W now", *battery->watts);
    return std::nullopt;
}

QString EnergyModuleCard::batteryState(const Battery& battery) {
    if (!battery) return QStringLiteral("None");
    QString text = Format::percent(battery->level);
    if (!battery->minutesRemaining) {
        if (battery->isCalculating) text += QStringLiteral(", calculating");
        return text;
    }
    const QString time = Format::abbreviatedDuration(std::max(0, *battery->minutesRemaining) * 60.0);
    if (battery->isCharging) return text + QStringLiteral(", full in ") + time;
    return text + QStringLiteral(", ") + time + QStringLiteral(" left");
}

QString EnergyModuleCard::chargerText(const std::optional<PowerReading>& power, const Battery& battery) {
    const std::optional<double> adapter = power ? power->adapterWatts : std::nullopt;
    const std::optional<int> rating = battery ? battery->adapterRating : std::nullopt;
    if (adapter && rating) return QString::asprintf("%.0f of %d W", *adapter, *rating);
    if (adapter) return format("%.1f W in", *adapter);
    if (rating) return QString::number(*rating) + QStringLiteral(" W");
    return battery && battery->isPluggedIn ? QStringLiteral("Connected") : QStringLiteral("Not connected");
}

EnergyModuleCard::Cell EnergyModuleCard::chargeFlow(const Battery& battery) {
    if (!battery) return {QStringLiteral("Battery"), kValueDash, std::nullopt};
    const std::optional<QString> watts =
        battery->watts ? std::optional<QString>(format("%.1f W", *battery->watts)) : std::nullopt;
    if (!battery->isPluggedIn) return {QStringLiteral("Draining"), watts.value_or(kValueDash), std::nullopt};
    if (battery->isCharging)
        return {QStringLiteral("Charging"), watts.value_or(QStringLiteral("On")), std::nullopt};
    return {QStringLiteral("Charging"),
            battery->isFullyCharged ? QStringLiteral("Full") : QStringLiteral("Paused"), std::nullopt};
}

EnergyModuleCard::Cell EnergyModuleCard::healthCell(const Battery& battery) {
    if (!battery || !battery->health) return {QStringLiteral("Health"), kValueDash, std::nullopt};
    const double health = *battery->health;
    return {QStringLiteral("Health"), Format::percent(health),
            health < 0.8 ? std::optional<QColor>(Theme::orange()) : std::nullopt};
}

EnergyModuleCard::Cell EnergyModuleCard::cyclesCell(const Battery& battery) {
    if (!battery || !battery->cycleCount) return {QStringLiteral("Cycles"), kValueDash, std::nullopt};
    return {QStringLiteral("Cycles"), QLocale().toString(*battery->cycleCount), std::nullopt};
}

EnergyModuleCard::Cell EnergyModuleCard::temperatureCell(std::optional<double> celsius, const QString& unit) {
    if (!celsius) return {QStringLiteral("Temperature"), kValueDash, std::nullopt};
    std::optional<QColor> tint;
    if (*celsius >= 45)
        tint = Theme::red();
    else if (*celsius >= 40)
        tint = Theme::orange();
    return {QStringLiteral("Temperature"),
            TemperatureUnits::format(TemperatureUnits::fromRaw(unit), *celsius), tint};
}

void EnergyModuleCard::refresh() {
    const Battery& battery = m_monitor.battery();
    const auto& power = m_extras.power();
    const auto draw = presentDraw(power, battery);
    m_draw->setText(draw.value_or(QString()));
    m_draw->setVisible(draw.has_value());

    clearLayout(m_listLayout);
    if (!m_extras.energyReady()) {
        m_listState = ListState::measuring;
        m_listLayout->addWidget(new MonitorMeasuringRow(QStringLiteral("Measuring…")));
    } else if (m_extras.energy().empty()) {
        m_listState = ListState::empty;
        auto* note =
            cardNote(QStringLiteral("Nothing is using much energy right now."), QStringLiteral("leaf"));
        note->setMinimumHeight(26);
        m_listLayout->addWidget(note);
    } else {
        m_listState = ListState::rows;
        std::vector<EnergyUsage> shown = mergedByApp(m_extras.energy());
        if (shown.size() > 5) shown.resize(5);
        const double s = scale(shown);
        for (const EnergyUsage& entry : shown) m_listLayout->addWidget(energyRow(entry, s));
    }

    clearLayout(m_powerLayout);
    const bool section = battery.has_value() || (power && power->adapterWatts);
    m_power->setVisible(section);
    if (!section) return;
    auto* line = new Hairline(0);
    line->setContentsMargins(0, 4, 0, 4);
    m_powerLayout->addWidget(line);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    auto put = [grid](const Cell& cell, int row, int column) {
        auto* widget = new MonitorInfoCell(cell.label, cell.value, cell.tint);
        widget->setObjectName(QStringLiteral("cell.") + cell.label);
        grid->addWidget(widget, row, column);
    };
    const Cell flow = chargeFlow(battery);
    put({QStringLiteral("Battery"), batteryState(battery), std::nullopt}, 0, 0);
    put({QStringLiteral("Charger"), chargerText(power, battery), std::nullopt}, 0, 1);
    put(flow, 0, 2);
    if (battery) {
        put(healthCell(battery), 1, 0);
        put(cyclesCell(battery), 1, 1);
        std::optional<double> celsius = battery->temperature;
        if (auto it = m_extras.temperatures().find(SensorGroup::battery); it != m_extras.temperatures().end())
            celsius = it->second.hottest;
        put(temperatureCell(celsius, m_prefs.temperatureUnit.get()), 1, 2);
        if (battery->condition && *battery->condition != QLatin1String("Normal")) {
            auto* note = cardNote(QStringLiteral("Battery condition: ") + *battery->condition + u'.',
                                  QStringLiteral("exclamationmark.triangle.fill"), Theme::orange());
            note->setObjectName(QStringLiteral("conditionNote"));
            grid->addWidget(note, 2, 0, 1, 3);
        }
    }
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    m_powerLayout->addLayout(grid);
}

}  // namespace quillmar
