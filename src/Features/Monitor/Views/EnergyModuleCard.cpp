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

}  // namespace

/// One application: icon, name and detail, a bar and the impact figure. A row
/// stays while its application stays in place; a sample only sets its figures.
class EnergyRowView : public QWidget {
public:
    explicit EnergyRowView(const EnergyAppIdentity::Identity& app) : m_name(app.name), m_isApp(app.isApp) {
        setObjectName(QStringLiteral("energyRow"));
        setFixedHeight(32);
        setToolTip(kImpactHelp);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        if (app.icon.isNull()) {
            // Without an icon theme entry: a neutral glyph for applications and system processes.
            auto* glyph =
                new SymbolView(app.isApp ? QStringLiteral("square.grid.2x2") : QStringLiteral("gearshape"),
                               14, TextStyle::secondary);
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
        m_detail = new TextLabel({}, Theme::font(10), TextStyle::tertiary);
        m_detail->setObjectName(QStringLiteral("energyDetail"));
        text->addWidget(m_detail);
        row->addLayout(text, 1);
        row->addSpacing(4);
        m_meter = new Meter(0, 2, 2, 4);
        m_meter->setObjectName(QStringLiteral("energyMeter"));
        m_meter->setFixedWidth(44);
        row->addWidget(m_meter, 0, Qt::AlignVCenter);
        m_figure =
            new TextLabel({}, Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
        m_figure->setObjectName(QStringLiteral("energyImpact"));
        m_figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_figure->setFixedWidth(38);
        m_figure->setNumericTransition(true);
        row->addWidget(m_figure, 0, Qt::AlignVCenter);
    }

    bool shows(const EnergyAppIdentity::Identity& app) const {
        return app.name == m_name && app.isApp == m_isApp;
    }

    void setUsage(const EnergyUsage& entry, double scale) {
        const double impact = entry.impact();
        setAccessibleName(m_name + QStringLiteral(", energy impact ") +
                          QString::number(std::llround(impact)));
        m_detail->setText(EnergyModuleCard::detail(entry, m_isApp));
        m_meter->setFraction(impact / scale);
        m_figure->setText(format("%.0f", impact));
    }

private:
    QString m_name;
    bool m_isApp;
    TextLabel* m_detail;
    Meter* m_meter;
    TextLabel* m_figure;
};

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
    m_basis = new TextLabel({}, Theme::caption(), TextStyle::secondary);
    m_basis->setObjectName(QStringLiteral("energyBasis"));
    m_basis->setMaxLines(2);
    column->addWidget(m_basis);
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

    showList();
    showPower(battery, power);
}

QString EnergyModuleCard::basisText(EnergyBasis basis) {
    switch (basis) {
        case EnergyBasis::packagePower:
            return QStringLiteral("Watts share the processor's measured power out by processor time.");
        case EnergyBasis::processorTime:
            return QStringLiteral(
                "Based on processor and graphics time: this computer's power counters "
                "aren't readable.");
    }
    return {};
}

void EnergyModuleCard::showList() {
    const ListState state = !m_extras.energyReady()     ? ListState::measuring
                            : m_extras.energy().empty() ? ListState::empty
                                                        : ListState::rows;
    m_basis->setText(basisText(m_extras.energyBasis()));
    m_basis->setVisible(state == ListState::rows);
    if (state == ListState::rows) {
        std::vector<EnergyUsage> shown = mergedByApp(m_extras.energy());
        if (shown.size() > 5) shown.resize(5);
        std::vector<EnergyAppIdentity::Identity> apps;
        for (const EnergyUsage& entry : shown)
            apps.push_back(EnergyAppIdentity::resolve(entry.id, entry.name));
        // The same applications in the same order keep their rows.
        bool same = m_listState == ListState::rows && m_rows.size() == shown.size();
        for (size_t i = 0; same && i < shown.size(); ++i) same = m_rows[i]->shows(apps[i]);
        if (!same) {
            clearLayout(m_listLayout);
            m_rows.clear();
            for (const auto& app : apps) {
                m_rows.push_back(new EnergyRowView(app));
                m_listLayout->addWidget(m_rows.back());
            }
        }
        m_listState = state;
        const double s = scale(shown);
        for (size_t i = 0; i < shown.size(); ++i) m_rows[i]->setUsage(shown[i], s);
        return;
    }
    if (state == m_listState && m_listLayout->count() > 0) return;
    clearLayout(m_listLayout);
    m_rows.clear();
    m_listState = state;
    if (state == ListState::measuring) {
        m_listLayout->addWidget(new MonitorMeasuringRow(QStringLiteral("Measuring…")));
    } else {
        auto* note =
            cardNote(QStringLiteral("Nothing is using much energy right now."), QStringLiteral("leaf"));
        note->setMinimumHeight(26);
        m_listLayout->addWidget(note);
    }
}

void EnergyModuleCard::showPower(const Battery& battery, const std::optional<PowerReading>& power) {
    const bool section = battery.has_value() || (power && power->adapterWatts);
    m_power->setVisible(section);
    if (!section) {
        clearLayout(m_powerLayout);
        m_cells.clear();
        m_condition = nullptr;
        return;
    }
    std::vector<Cell> cells{{QStringLiteral("Battery"), batteryState(battery), std::nullopt},
                            {QStringLiteral("Charger"), chargerText(power, battery), std::nullopt},
                            chargeFlow(battery)};
    std::optional<QString> condition;
    if (battery) {
        cells.push_back(healthCell(battery));
        cells.push_back(cyclesCell(battery));
        std::optional<double> celsius = battery->temperature;
        if (auto it = m_extras.temperatures().find(SensorGroup::battery); it != m_extras.temperatures().end())
            celsius = it->second.hottest;
        cells.push_back(temperatureCell(celsius, m_prefs.temperatureUnit.get()));
        if (battery->condition && *battery->condition != QLatin1String("Normal"))
            condition = QStringLiteral("Battery condition: ") + *battery->condition + u'.';
    }
    // The grid keeps its cells while their labels stay; new readings only set values.
    bool same = m_cells.size() == cells.size() && (m_condition != nullptr) == condition.has_value();
    for (size_t i = 0; same && i < cells.size(); ++i)
        same = m_cells[i]->objectName() == QStringLiteral("cell.") + cells[i].label;
    if (same) {
        for (size_t i = 0; i < cells.size(); ++i) {
            m_cells[i]->setValue(cells[i].value);
            m_cells[i]->setTint(cells[i].tint);
        }
        if (m_condition) m_condition->setText(*condition);
        return;
    }
    clearLayout(m_powerLayout);
    m_cells.clear();
    m_condition = nullptr;
    auto* line = new Hairline(0);
    line->setContentsMargins(0, 4, 0, 4);
    m_powerLayout->addWidget(line);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (size_t i = 0; i < cells.size(); ++i) {
        auto* widget = new MonitorInfoCell(cells[i].label, cells[i].value, cells[i].tint);
        widget->setObjectName(QStringLiteral("cell.") + cells[i].label);
        grid->addWidget(widget, int(i / 3), int(i % 3));
        m_cells.push_back(widget);
    }
    if (condition) {
        m_condition = cardNote(*condition, QStringLiteral("exclamationmark.triangle.fill"), Theme::orange());
        m_condition->setObjectName(QStringLiteral("conditionNote"));
        grid->addWidget(m_condition, 2, 0, 1, 3);
    }
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    m_powerLayout->addLayout(grid);
}

}  // namespace quillmar
