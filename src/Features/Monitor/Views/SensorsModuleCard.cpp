#include "Features/Monitor/Views/SensorsModuleCard.h"

#include "Core/FeatureStore.h"
#include "Design/Meter.h"
#include "Design/ModuleButtons.h"
#include "Design/ModuleSlider.h"
#include "Design/ModuleSurface.h"
#include "Design/SectionHeader.h"
#include "Design/Sparkline.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/Fans/FanController.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Views/CardSupport.h"
#include "Features/Monitor/Views/MonitorRows.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {
namespace {

std::optional<QColor> thresholdTint(double celsius, double orange, double red) {
    if (celsius >= red) return Theme::red();
    if (celsius >= orange) return Theme::orange();
    return std::nullopt;
}

}  // namespace

FanControlStrip::FanControlStrip(MonitorPreferences& prefs, FanController& controller, QWidget* parent)
    : QWidget(parent), m_prefs(prefs), m_controller(controller) {
    setObjectName(QStringLiteral("fanControlStrip"));
    applyFanMode = [] { MonitorModule::shared().applyFanMode(); };
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    // Queued: a change may come from inside one of the strip's own controls.
    connect(&controller, &FanController::changed, this, &FanControlStrip::rebuild, Qt::QueuedConnection);
    rebuild();
}

QString FanControlStrip::curveSummary(const FanCurve& curve, TemperatureUnit unit) {
    if (curve.points.empty()) return FanCurveSources::title(curve.source);
    const auto& first = curve.points.front();
    const auto& last = curve.points.back();
    return FanCurveSources::title(curve.source) + QStringLiteral(": %1% at ").arg(first.level) +
           TemperatureUnits::format(unit, first.temperature) + QStringLiteral(", %1% at ").arg(last.level) +
           TemperatureUnits::format(unit, last.temperature);
}

int FanControlStrip::levelForSlider(double value) { return int(std::lround(value * 20)) * 5; }

void FanControlStrip::choose(const QString& mode) {
    if (m_prefs.fanMode.get() == mode) return;
    m_prefs.fanMode.set(mode);
    if (applyFanMode) applyFanMode();
    QMetaObject::invokeMethod(this, &FanControlStrip::rebuild, Qt::QueuedConnection);
}

void FanControlStrip::rebuild() {
    clearLayout(m_column);
    using Kind = FanController::AvailabilityKind;
    const auto availability = m_controller.availability();
    switch (availability.kind) {
        case Kind::checking:
        case Kind::noFans: return;
        case Kind::needsSignedBuild:
            m_column->addWidget(cardNote(
                QStringLiteral("Setting fan speeds needs Quillmar's fan service, which isn't installed. "
                               "Speeds above are live."),
                QStringLiteral("info.circle")));
            return;
        case Kind::needsApproval:
            m_column->addWidget(
                cardNote(QStringLiteral("Quillmar's fan service doesn't accept this user. Join its group to "
                                        "set fan speeds."),
                         QStringLiteral("lock")));
            return;
        case Kind::failed:
            m_column->addWidget(cardNote(availability.text, QStringLiteral("exclamationmark.triangle.fill"),
                                         Theme::orange()));
            return;
        case Kind::ready: break;
    }
    const QString mode = m_prefs.fanMode.get();
    auto* modes = new QHBoxLayout;
    modes->setSpacing(6);
    const std::pair<const char*, const char*> chips[] = {
        {"Auto", "automatic"}, {"Fixed", "manual"}, {"Curve", "curve"}};
    for (const auto& [title, raw] : chips) {
        const QString value = QString::fromLatin1(raw);
        auto* chip =
            new ChipButton(QString::fromLatin1(title), mode == value, [this, value] { choose(value); });
        chip->setObjectName(QStringLiteral("fanMode.") + value);
        modes->addWidget(chip);
    }
    modes->addStretch(1);
    if (m_controller.isBusy()) {
        auto* busy = new QProgressBar;
        busy->setObjectName(QStringLiteral("fanBusy"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(36, 6);
        modes->addWidget(busy);
    }
    m_column->addLayout(modes);
    if (mode == QLatin1String("manual")) {
        auto* text = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
        text->setObjectName(QStringLiteral("fanLevelText"));
        auto showLevel = [text](int level) {
            text->setText(QStringLiteral("%1% of each fan's range").arg(level));
        };
        showLevel(m_prefs.fanLevel.get());
        auto* slider = new ModuleSlider(
            m_prefs.fanLevel.get() / 100.0, [](double) { return QStringLiteral("fan"); }, true, {}, 26);
        slider->setObjectName(QStringLiteral("fanLevelSlider"));
        slider->setOnValueChanged([this, showLevel](double value) {
            const int level = levelForSlider(value);
            m_prefs.fanLevel.set(level);
            showLevel(level);
        });
        slider->setOnEditingEnded([this] {
            if (applyFanMode) applyFanMode();
        });
        m_column->addWidget(slider);
        m_column->addWidget(text);
    } else if (mode == QLatin1String("curve")) {
        auto* summary = new TextLabel(curveSummary(FanCurve::fromStored(m_prefs.fanCurve.get()),
                                                   TemperatureUnits::fromRaw(m_prefs.temperatureUnit.get())),
                                      Theme::rowSubtitle(), TextStyle::secondary);
        summary->setObjectName(QStringLiteral("fanCurveSummary"));
        m_column->addWidget(summary);
    }
    if (const auto message = m_controller.message())
        m_column->addWidget(
            cardNote(*message, QStringLiteral("exclamationmark.triangle.fill"), Theme::orange()));
}

SensorsModuleCard::SensorsModuleCard(FeatureStore& features, MonitorPreferences& prefs, MonitorExtras* extras,
                                     QWidget* parent)
    : QWidget(parent),
      m_features(features),
      m_prefs(prefs),
      m_extras(extras ? *extras : MonitorModule::shared().extras()) {
    setObjectName(QStringLiteral("monitor.sensors"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_average = new TextLabel({}, Theme::caption(), TextStyle::secondary);
    m_average->setObjectName(QStringLiteral("sensorsAverage"));
    column->addWidget(
        new ModuleHeader(QStringLiteral("Temperatures"), QStringLiteral("thermometer.medium"), m_average));
    auto* body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    column->addWidget(body);
    m_stripSlot = new QVBoxLayout;
    m_stripSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_stripSlot);
    outer->addWidget(new Module(12, content, this));

    connect(&m_extras, &MonitorExtras::temperaturesChanged, this, &SensorsModuleCard::refresh);
    connect(&m_extras, &MonitorExtras::fansChanged, this, &SensorsModuleCard::refresh);
    connect(&m_features, &FeatureStore::enabledChanged, this, [this](FeatureID id, bool) {
        if (id == FeatureID::fanControl) refresh();
    });
    refresh();
    m_claim =
        new ExtrasClaim(this, m_extras, QStringLiteral("sensors"), {ExtraMetric::sensors, ExtraMetric::fans});
}

std::vector<double> SensorsModuleCard::normalised(const std::vector<double>& celsius) {
    std::vector<double> out;
    out.reserve(celsius.size());
    for (double v : celsius) out.push_back(std::clamp((v - 30) / 75, 0.0, 1.0));
    return out;
}

std::optional<QColor> SensorsModuleCard::cpuTint(double celsius) { return thresholdTint(celsius, 90, 100); }

std::vector<SensorsModuleCard::Cell> SensorsModuleCard::otherCells(
    const std::map<SensorGroup, TemperatureValue>& temperatures, TemperatureUnit unit) {
    struct Row {
        SensorGroup group;
        const char* label;
        double red, orange;
    };
    static const Row rows[] = {{SensorGroup::gpu, "GPU", 100, 90},
                               {SensorGroup::soc, "Chip", 100, 90},
                               {SensorGroup::ssd, "SSD", 80, 70},
                               {SensorGroup::battery, "Battery", 45, 40}};
    std::vector<Cell> cells;
    for (const Row& r : rows) {
        auto it = temperatures.find(r.group);
        if (it == temperatures.end()) continue;
        const double hottest = it->second.hottest;
        cells.push_back({r.group, QString::fromUtf8(r.label), TemperatureUnits::format(unit, hottest),
                         thresholdTint(hottest, r.orange, r.red)});
    }
    return cells;
}

double SensorsModuleCard::fanFraction(const FanReading& fan) {
    if (fan.minRPM < fan.maxRPM)
        return std::clamp((fan.rpm - fan.minRPM) / (fan.maxRPM - fan.minRPM), 0.0, 1.0);
    if (fan.maxRPM > 0) return std::clamp(fan.rpm / fan.maxRPM, 0.0, 1.0);
    return 0;
}

std::optional<QString> SensorsModuleCard::fanRange(const FanReading& fan) {
    if (!(fan.maxRPM > 0)) return std::nullopt;
    QLocale locale;
    return locale.toString(qlonglong(std::trunc(fan.minRPM))) + QStringLiteral("–") +
           locale.toString(qlonglong(std::trunc(fan.maxRPM))) + QStringLiteral(" rpm");
}

QString SensorsModuleCard::fanSpeed(const FanReading& fan) {
    return QLocale().toString(qlonglong(std::llround(fan.rpm))) + QStringLiteral(" rpm");
}

QWidget* SensorsModuleCard::fanRow(const FanReading& fan, const QString& title) {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("fanRow"));
    widget->setAccessibleName(title + QStringLiteral(", ") + QString::number(qlonglong(std::trunc(fan.rpm))) +
                              QStringLiteral(" rpm"));
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new SymbolView(QStringLiteral("fan"), 11, TextStyle::secondary), 0, Qt::AlignVCenter);
    auto* name = new TextLabel(title, Theme::rowTitle(), TextStyle::primary);
    name->setObjectName(QStringLiteral("fanTitle"));
    line->addWidget(name);
    if (fan.mode == 1) {
        auto* manual =
            new TextLabel(QStringLiteral("Manual"), Theme::font(10, QFont::DemiBold), TextStyle::accent);
        manual->setObjectName(QStringLiteral("fanManual"));
        line->addWidget(manual);
    }
    line->addStretch(1);
    line->addSpacing(4);
    auto* speed = new TextLabel(fanSpeed(fan), Theme::font(12.5, QFont::DemiBold, Theme::Design::rounded),
                                TextStyle::primary);
    speed->setObjectName(QStringLiteral("fanSpeed"));
    speed->setNumericTransition(true);
    line->addWidget(speed);
    column->addLayout(line);
    auto* meter = new Meter(fanFraction(fan), 2, 2, 4);
    meter->setObjectName(QStringLiteral("fanMeter"));
    column->addWidget(meter);
    if (auto range = fanRange(fan)) {
        auto* label = new TextLabel(*range, Theme::font(10), TextStyle::tertiary);
        label->setObjectName(QStringLiteral("fanRange"));
        column->addWidget(label);
    }
    return widget;
}

void SensorsModuleCard::refresh() {
    const TemperatureUnit unit = TemperatureUnits::fromRaw(m_prefs.temperatureUnit.get());
    const auto& temperatures = m_extras.temperatures();
    const auto cpu = temperatures.find(SensorGroup::cpu);
    const bool hasCPU = cpu != temperatures.end();
    const bool average = hasCPU && cpu->second.sensorCount > 1;
    m_average->setText(average
                           ? QStringLiteral("Average ") + TemperatureUnits::format(unit, cpu->second.average)
                           : QString());
    m_average->setVisible(average);

    const std::optional<bool> available = m_extras.sensorsAvailable();
    const std::vector<Cell> cells = otherCells(temperatures, unit);
    const auto& fans = m_extras.fans();
    const bool fanControl = m_features.isEnabled(FeatureID::fanControl);
    const TemperatureState temperatureState = hasCPU                      ? TemperatureState::cpu
                                              : !available.value_or(true) ? TemperatureState::unavailable
                                              : !temperatures.empty()     ? TemperatureState::others
                                                                          : TemperatureState::measuring;
    const bool noFanFound = fanControl && m_extras.fanCount() && *m_extras.fanCount() <= 0;
    const FansState fansState = !fans.empty()                      ? FansState::rows
                                : noFanFound && m_extras.fanless() ? FansState::noFans
                                : noFanFound                       ? FansState::unreadable
                                                                   : FansState::none;
    // What the body is made of; while it stays the same, a sample only sets
    // figures on the views already there (and the numbers can roll).
    QStringList structure{QString::number(int(temperatureState)), QString::number(int(fansState))};
    if (temperatureState == TemperatureState::cpu || temperatureState == TemperatureState::others)
        for (const Cell& c : cells) structure << c.label;
    if (fansState == FansState::rows)
        for (const FanReading& fan : fans)
            structure << fan.title(int(fans.size())) + (fan.mode == 1 ? u'*' : u' ') +
                             (fanRange(fan) ? u'r' : u' ');
    m_temperatureState = temperatureState;
    m_fansState = fansState;
    if (structure != m_structure) {
        m_structure = structure;
        rebuildBody(unit, cells);
    } else {
        showFigures(unit, cells);
    }

    const bool strip = fanControl && !fans.empty();
    if (strip && !m_strip) {
        m_strip = new FanControlStrip(m_prefs, MonitorModule::shared().fanController());
        m_stripSlot->addWidget(m_strip);
    } else if (!strip && m_strip) {
        delete m_strip;
        m_strip = nullptr;
    }
}

std::vector<double> SensorsModuleCard::cpuChartValues() const {
    const auto& histories = m_extras.temperatureHistory();
    const auto history = histories.find(SensorGroup::cpu);
    return normalised(history == histories.end() ? std::vector<double>{} : history->second);
}

void SensorsModuleCard::showFigures(TemperatureUnit unit, const std::vector<Cell>& cells) {
    const auto& temperatures = m_extras.temperatures();
    if (const auto cpu = temperatures.find(SensorGroup::cpu); cpu != temperatures.end() && m_hottest) {
        m_hottest->setText(TemperatureUnits::format(unit, cpu->second.hottest));
        if (auto tint = cpuTint(cpu->second.hottest))
            m_hottest->setColor(*tint);
        else
            m_hottest->setTextStyle(TextStyle::primary);
        m_chart->setValues(cpuChartValues());
    }
    for (size_t i = 0; i < cells.size() && i < m_cells.size(); ++i) {
        m_cells[i]->setValue(cells[i].value);
        m_cells[i]->setTint(cells[i].tint);
    }
    const auto& fans = m_extras.fans();
    for (size_t i = 0; i < fans.size() && i < m_fanRows.size(); ++i) {
        const FanReading& fan = fans[i];
        QWidget* row = m_fanRows[i];
        row->setAccessibleName(fan.title(int(fans.size())) + QStringLiteral(", ") +
                               QString::number(qlonglong(std::trunc(fan.rpm))) + QStringLiteral(" rpm"));
        row->findChild<TextLabel*>(QStringLiteral("fanSpeed"))->setText(fanSpeed(fan));
        row->findChild<Meter*>(QStringLiteral("fanMeter"))->setFraction(fanFraction(fan));
        if (auto* range = row->findChild<TextLabel*>(QStringLiteral("fanRange")))
            range->setText(fanRange(fan).value_or(QString()));
    }
}

void SensorsModuleCard::rebuildBody(TemperatureUnit unit, const std::vector<Cell>& cells) {
    clearLayout(m_body);
    m_hottest = nullptr;
    m_chart = nullptr;
    m_cells.clear();
    m_fanRows.clear();
    const auto& temperatures = m_extras.temperatures();
    auto addOthers = [&] {
        if (cells.empty()) return;
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (const Cell& c : cells) {
            auto* cell = new MonitorInfoCell(c.label, c.value, c.tint);
            cell->setObjectName(QStringLiteral("sensor.") + SensorGroups::rawValue(c.group));
            row->addWidget(cell, 1, Qt::AlignTop);
            m_cells.push_back(cell);
        }
        m_body->addLayout(row);
    };
    switch (m_temperatureState) {
        case TemperatureState::cpu: {
            const TemperatureValue& cpu = temperatures.at(SensorGroup::cpu);
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            auto* figures = new QVBoxLayout;
            figures->setSpacing(0);
            figures->addWidget(
                new TextLabel(QStringLiteral("CPU, hottest core"), Theme::caption(), TextStyle::secondary));
            m_hottest = new TextLabel(TemperatureUnits::format(unit, cpu.hottest), Theme::heroNumber(),
                                      TextStyle::primary);
            m_hottest->setObjectName(QStringLiteral("cpuHottest"));
            m_hottest->setNumericTransition(true);
            if (auto tint = cpuTint(cpu.hottest)) m_hottest->setColor(*tint);
            figures->addWidget(m_hottest);
            row->addLayout(figures);
            m_chart = new Sparkline(cpuChartValues(), 1.0);
            m_chart->setObjectName(QStringLiteral("cpuChart"));
            m_chart->setFixedHeight(40);
            row->addWidget(m_chart, 1);
            m_body->addLayout(row);
            addOthers();
            break;
        }
        case TemperatureState::others: addOthers(); break;
        case TemperatureState::measuring:
            m_body->addWidget(new MonitorMeasuringRow(QStringLiteral("Measuring…")));
            break;
        case TemperatureState::unavailable:
            m_body->addWidget(
                cardNote(QStringLiteral("Temperature sensors aren't available on this computer."),
                         QStringLiteral("info.circle")));
            break;
    }

    const auto& fans = m_extras.fans();
    if (m_fansState == FansState::rows) {
        m_body->addWidget(new Hairline(0));
        auto* list = new QVBoxLayout;
        list->setSpacing(8);
        for (const FanReading& fan : fans) {
            m_fanRows.push_back(fanRow(fan, fan.title(int(fans.size()))));
            list->addWidget(m_fanRows.back());
        }
        m_body->addLayout(list);
    } else if (m_fansState == FansState::noFans || m_fansState == FansState::unreadable) {
        m_body->addWidget(new Hairline(0));
        auto* note = cardNote(m_fansState == FansState::noFans
                                  ? QStringLiteral("No fans: this computer is cooled passively.")
                                  : FanProbe::unreadableText(),
                              QStringLiteral("fan.slash"));
        note->setObjectName(QStringLiteral("noFans"));
        m_body->addWidget(note);
    }
}

}  // namespace quillmar
