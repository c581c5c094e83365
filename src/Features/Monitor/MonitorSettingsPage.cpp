#include "Features/Monitor/MonitorSettingsPage.h"

#include "Base/MainThread.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/Preferences.h"
#include "Design/ModuleButtons.h"
#include "Design/Theme.h"
#include "Features/Monitor/Hardware/Sensors.h"
#include "Features/Monitor/MenuBarReadoutToggles.h"
#include "Features/Monitor/MonitorAlerts.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/Views/FanSettingsSection.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/SettingsBinding.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

/// A slider over a double setting in steps, with its value text on the right.
QWidget* monitorSlider(Setting<double>& setting, double from, double to, double step,
                       std::function<QString(double)> text, const QString& name, bool enabled = true) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    const int steps = int(std::round((to - from) / step));
    slider->setRange(0, steps);
    slider->setFixedWidth(160);
    slider->setEnabled(enabled);
    const auto toIndex = [from, step, steps](double v) {
        return std::clamp(int(std::round((v - from) / step)), 0, steps);
    };
    slider->setValue(toIndex(setting.get()));
    // The text face's digits share one width, so right-aligned numbers line up.
    const QFont digits = Theme::rowTitle();
    auto* label =
        new TextLabel(text(setting.get()), digits, enabled ? TextStyle::primary : TextStyle::tertiary);
    label->setObjectName(name + QStringLiteral(".value"));
    label->setFixedWidth(96);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QObject::connect(slider, &QSlider::valueChanged, slider, [&setting, from, step](int i) {
        setting.set(std::round((from + i * step) * 1000) / 1000);
    });
    QObject::connect(&setting, &SettingSignals::changed, slider, [slider, label, &setting, toIndex, text] {
        QSignalBlocker block(slider);
        slider->setValue(toIndex(setting.get()));
        label->setText(text(setting.get()));
    });
    layout->addWidget(slider);
    layout->addWidget(label);
    return row;
}

QComboBox* boundPicker(FormSection* section, const QString& title, const QStringList& labels, int current,
                       std::function<void(int)> write, const QString& name) {
    QComboBox* combo = section->addPicker(title, labels, std::max(current, 0), std::move(write));
    combo->setObjectName(name);
    return combo;
}

/// A picker over a list of values, labelled by `label`; choosing another value
/// stores it and then runs `after`.
template <typename T>
QComboBox* valuePicker(FormSection* section, const QString& title, const std::vector<T>& values,
                       std::function<QString(T)> label, Setting<T>& setting, const QString& name,
                       std::function<void()> after = {}) {
    // A stored value that is not among the choices (set elsewhere, or by an
    // older version) shows as itself, in its place, rather than as the first choice.
    std::vector<T> choices = values;
    if (std::find(choices.begin(), choices.end(), setting.get()) == choices.end())
        choices.insert(std::upper_bound(choices.begin(), choices.end(), setting.get()), setting.get());
    QStringList labels;
    int current = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        labels << label(choices[i]);
        if (choices[i] == setting.get()) current = int(i);
    }
    return boundPicker(
        section, title, labels, current,
        [values = choices, &setting, after](int i) {
            if (i < 0 || size_t(i) >= values.size() || values[size_t(i)] == setting.get()) return;
            setting.set(values[size_t(i)]);
            if (after) after();
        },
        name);
}

SwitchButton* boundToggle(FormSection* section, const QString& title, Setting<bool>& setting,
                          const QString& name, std::function<void()> after = {}) {
    SwitchButton* s = section->addToggle(title, setting.get(), {});
    s->setObjectName(name);
    bindSwitch(s, setting);
    if (after) QObject::connect(s, &QAbstractButton::clicked, s, [after] { after(); });
    return s;
}

}  // namespace

MonitorSettingsPage::MonitorSettingsPage(MonitorPreferences& prefs, QWidget* parent)
    : SettingsForm(parent), m_env(SettingsEnvironment::current()), m_prefs(prefs) {
    setObjectName(QStringLiteral("monitorSettings"));
    if (m_env.features)
        connect(m_env.features, &FeatureStore::enabledChanged, this,
                [this](FeatureID, bool) { scheduleRebuild(); });
    auto& module = MonitorModule::shared();
    m_fanDraft = FanCurve::fromStored(m_prefs.fanCurve.get());
    m_fanCount = module.extras().fanCount();
    // Only the fan count changes what the page offers; the speeds show elsewhere.
    connect(&module.extras(), &MonitorExtras::fansChanged, this, [this] {
        const auto count = MonitorModule::shared().extras().fanCount();
        if (count == m_fanCount) return;
        m_fanCount = count;
        scheduleRebuild();
    });
    if (SystemMonitor* monitor = module.monitor())
        connect(monitor, &SystemMonitor::batteryChanged, this, [this] { scheduleRebuild(); });
    connect(&module.speedTest(), &SpeedTest::changed, this, [this] { scheduleRebuild(); });
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &m_prefs.menuBarTemperature, &m_prefs.menuBarBars, &m_prefs.temperatureUnit})
        connect(s, &SettingSignals::changed, this, [this] { scheduleRebuild(); });
    if (m_env.preferences)
        connect(&m_env.preferences->monitorAlerts, &SettingSignals::changed, this,
                [this] { scheduleRebuild(); });
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &m_prefs.alertCPU, &m_prefs.alertCPUTemperature, &m_prefs.alertBatteryTemperature,
             &m_prefs.alertBattery, &m_prefs.alertDisk})
        connect(s, &SettingSignals::changed, this, [this] { scheduleRebuild(); });
    rebuild();
}

bool MonitorSettingsPage::isOn(FeatureID feature) const {
    return m_env.features && m_env.features->isEnabled(feature);
}

void MonitorSettingsPage::scheduleRebuild() {
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    MainThread::post(this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void MonitorSettingsPage::rebuild() {
    SettingsEnvironment::Scope scope(m_env);
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    delete m_content;
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("monitorSettingsContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    addWidget(m_content);

    auto* monitorBlock = new QWidget;
    auto* block = new QVBoxLayout(monitorBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(18);
    block->addWidget(new FeatureSwitchSection(FeatureID::monitor, std::nullopt));
    column->addWidget(settingsSection(monitorBlock, FeatureID::monitor));
    if (isOn(FeatureID::monitor)) {
        for (QWidget* section : {samplingSection(), menuBarSection(), alertsSection(), devicesSection()})
            block->addWidget(section);
        column->addWidget(settingsSection(fansSection(), FeatureID::fanControl));
        column->addWidget(settingsSection(speedTestSection(), FeatureID::speedTest));
    }
    column->addStretch(1);
    if (verticalScrollBar()) verticalScrollBar()->setValue(scroll);
}

QWidget* MonitorSettingsPage::samplingSection() {
    auto* section = new FormSection(
        QStringLiteral("Sampling"),
        QStringLiteral(
            "Quillmar reads sensors only while the panel is open, a menu bar readout shows them, or an "
            "alert needs them. With the panel closed, alerts check temperatures every 15 seconds."));
    section->setObjectName(QStringLiteral("monitorSampling"));
    valuePicker<double>(
        section, QStringLiteral("Update every"), MonitorPreferences::intervals(),
        [](double v) { return v == 1 ? QStringLiteral("Second") : QStringLiteral("%1 seconds").arg(v); },
        m_prefs.sampleInterval, QStringLiteral("monitorSampleInterval"),
        [] { MonitorModule::shared().applySamplingInterval(); });
    boundPicker(
        section, QStringLiteral("Temperatures in"),
        {QStringLiteral("Celsius (°C)"), QStringLiteral("Fahrenheit (°F)")},
        m_prefs.temperatureUnit.get() == QLatin1String("fahrenheit") ? 1 : 0,
        [this](int i) {
            m_prefs.temperatureUnit.set(i == 1 ? QStringLiteral("fahrenheit") : QStringLiteral("celsius"));
        },
        QStringLiteral("monitorTemperatureUnit"));
    return section;
}

QWidget* MonitorSettingsPage::menuBarSection() {
    auto* section = new FormSection(QStringLiteral("Menu bar"),
                                    QStringLiteral("Readouts show next to the Quillmar icon. Bars fill with "
                                                   "load and change colour when it's high."));
    section->setObjectName(QStringLiteral("monitorMenuBar"));
    const auto claims = [] { MonitorModule::shared().applyMenuBarClaims(); };
    if (m_env.preferences) {
        auto* numbers = new MenuBarReadoutToggles(*m_env.preferences, [] {
            if (auto apply = MonitorModule::shared().applyMenuBarReadouts) apply();
        });
        section->addLabeledRow(QStringLiteral("Numbers"), numbers);
    }
    boundToggle(section, QStringLiteral("GPU"), m_prefs.menuBarGPU, QStringLiteral("monitorMenuBarGPU"),
                claims);
    boundToggle(section, QStringLiteral("Temperature"), m_prefs.menuBarTemperature,
                QStringLiteral("monitorMenuBarTemperature"), claims);
    if (m_prefs.menuBarTemperature.get()) {
        const QStringList raws = MonitorPreferences::sensorGroups();
        boundPicker(
            section, QStringLiteral("Sensor"),
            {QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("Chip"), QStringLiteral("SSD"),
             QStringLiteral("Battery")},
            int(raws.indexOf(m_prefs.menuBarTemperatureSource.get())),
            [this, raws](int i) {
                m_prefs.menuBarTemperatureSource.set(raws.value(i, QStringLiteral("cpu")));
            },
            QStringLiteral("monitorMenuBarSensor"));
    }
    const auto fanCount = MonitorModule::shared().extras().fanCount();
    if (!fanCount || *fanCount > 0)
        boundToggle(section, QStringLiteral("Fan speed"), m_prefs.menuBarFans,
                    QStringLiteral("monitorMenuBarFans"), claims);
    SystemMonitor* monitor = MonitorModule::shared().monitor();
    if (monitor && monitor->battery())
        boundToggle(section, QStringLiteral("Battery time remaining"), m_prefs.menuBarBatteryTime,
                    QStringLiteral("monitorMenuBarBatteryTime"), claims);

    auto* chips = new QWidget;
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QStringList metrics = MonitorPreferences::barMetrics();
    const QStringList titles{QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("Memory"),
                             QStringLiteral("Disk")};
    for (int i = 0; i < metrics.size(); ++i) {
        const QString metric = metrics[i];
        auto* chip = new ChipButton(titles.value(i), m_prefs.menuBarBars.get().contains(metric));
        chip->setObjectName(QStringLiteral("monitorBar.") + metric);
        chip->setAction([this, metric, metrics, claims] {
            QStringList bars = m_prefs.menuBarBars.get();
            if (bars.contains(metric)) {
                bars.removeAll(metric);
            } else {
                QStringList ordered;
                for (const QString& m : metrics)
                    if (m == metric || bars.contains(m)) ordered << m;
                bars = ordered;
            }
            m_prefs.menuBarBars.set(bars);
            claims();
        });
        row->addWidget(chip);
    }
    section->addLabeledRow(QStringLiteral("Usage bars"), chips);
    if (!m_prefs.menuBarBars.get().isEmpty()) {
        const auto percent = [](double v) { return Format::percent(v); };
        section->addLabeledRow(QStringLiteral("Orange from"),
                               monitorSlider(m_prefs.barElevated, 0.5, 0.95, 0.05, percent,
                                             QStringLiteral("monitorBarElevated")));
        section->addLabeledRow(QStringLiteral("Red from"),
                               monitorSlider(m_prefs.barCritical, 0.6, 1.0, 0.05, percent,
                                             QStringLiteral("monitorBarCritical")));
    }
    return section;
}

QWidget* MonitorSettingsPage::alertsSection() {
    auto* section = new FormSection(
        QStringLiteral("Alerts"),
        QStringLiteral(
            "Temperatures have to stay high for 30 seconds of real readings, so a short spike never "
            "notifies. Battery alerts only show while you're on battery."));
    section->setObjectName(QStringLiteral("monitorAlerts"));
    if (m_env.preferences) {
        auto* master = section->addToggle(QStringLiteral("Alert me when my computer needs attention"),
                                          m_env.preferences->monitorAlerts.get(), {});
        master->setObjectName(QStringLiteral("monitorAlertsSwitch"));
        Preferences* prefs = m_env.preferences;
        connect(master, &QAbstractButton::clicked, master, [prefs](bool on) {
            prefs->monitorAlerts.set(on);
            if (auto apply = MonitorModule::shared().applyFeatures) apply();
        });
        if (!prefs->monitorAlerts.get()) return section;
    }
    const QString unit = m_prefs.temperatureUnit.get();
    const auto refresh = [] {
        if (MonitorAlerts* alerts = MonitorModule::shared().alerts()) alerts->refresh();
    };
    const auto thresholdRow = [&](const QString& title, Setting<bool>& on, Setting<double>& value,
                                  double from, double to, double step, std::function<QString(double)> text,
                                  const QString& name, std::function<void()> after) {
        // The padding and type of the form's own labelled rows.
        auto* row = new QWidget;
        row->setMinimumHeight(36);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(12);
        auto* toggle = new SwitchButton;
        toggle->setObjectName(name);
        bindSwitch(toggle, on);
        if (after) connect(toggle, &QAbstractButton::clicked, toggle, [after] { after(); });
        layout->addWidget(toggle);
        layout->addWidget(new TextLabel(title, Theme::font(13), TextStyle::primary));
        layout->addStretch(1);
        layout->addWidget(monitorSlider(value, from, to, step, std::move(text),
                                        name + QStringLiteral(".threshold"), on.get()));
        section->addRow(row);
    };
    const auto temperature = [unit](double c) {
        return TemperatureUnits::format(TemperatureUnits::fromRaw(unit), c);
    };
    thresholdRow(QStringLiteral("CPU stays above"), m_prefs.alertCPU, m_prefs.alertCPUThreshold, 0.5, 1.0,
                 0.05, [](double v) { return Format::percent(v) + QStringLiteral(" for 2 min"); },
                 QStringLiteral("monitorAlertCPU"), {});
    thresholdRow(QStringLiteral("CPU temperature above"), m_prefs.alertCPUTemperature,
                 m_prefs.alertCPUTemperatureThreshold, 70, 105, 1, temperature,
                 QStringLiteral("monitorAlertCPUTemperature"), refresh);
    SystemMonitor* monitor = MonitorModule::shared().monitor();
    if (monitor && monitor->battery()) {
        thresholdRow(QStringLiteral("Battery temperature above"), m_prefs.alertBatteryTemperature,
                     m_prefs.alertBatteryTemperatureThreshold, 30, 50, 1, temperature,
                     QStringLiteral("monitorAlertBatteryTemperature"), refresh);
        thresholdRow(QStringLiteral("Battery below"), m_prefs.alertBattery, m_prefs.alertBatteryThreshold,
                     0.05, 0.5, 0.05, [](double v) { return Format::percent(v); },
                     QStringLiteral("monitorAlertBattery"), {});
    }
    thresholdRow(QStringLiteral("Free storage below"), m_prefs.alertDisk, m_prefs.alertDiskThreshold, 0.05,
                 0.3, 0.01, [](double v) { return Format::percent(v); }, QStringLiteral("monitorAlertDisk"),
                 {});
    boundToggle(section, QStringLiteral("Memory pressure is critical"), m_prefs.alertMemory,
                QStringLiteral("monitorAlertMemory"));
    boundToggle(section, QStringLiteral("An accessory's battery drops to 20%"), m_prefs.alertAccessories,
                QStringLiteral("monitorAlertAccessories"), refresh);
    valuePicker<int>(
        section, QStringLiteral("Wait before repeating"), MonitorPreferences::cooldowns(),
        [](int v) {
            if (v == 60) return QStringLiteral("1 hour");
            if (v > 60 && v % 60 == 0) return QStringLiteral("%1 hours").arg(v / 60);
            return v == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(v);
        },
        m_prefs.alertCooldownMinutes, QStringLiteral("monitorAlertCooldown"));
    return section;
}

QWidget* MonitorSettingsPage::devicesSection() {
    auto* section = new FormSection(
        QStringLiteral("Devices"),
        QStringLiteral(
            "Accessory batteries come from the system's power service. Wireless headphones can take a few "
            "minutes to report a level after they connect."));
    section->setObjectName(QStringLiteral("monitorDevices"));
    boundToggle(section, QStringLiteral("Show USB devices in the Devices card"), m_prefs.showUSBDevices,
                QStringLiteral("monitorShowUSB"));
    return section;
}

QWidget* MonitorSettingsPage::fansSection() {
    auto& module = MonitorModule::shared();
    return new FanSettingsSection(isOn(FeatureID::fanControl), m_prefs, module.fanController(),
                                  module.extras(), m_fanDraft);
}

QWidget* MonitorSettingsPage::speedTestSection() {
    const bool on = isOn(FeatureID::speedTest);
    SpeedTest& test = MonitorModule::shared().speedTest();
    auto* section = new FormSection(
        QStringLiteral("Speed test"),
        on ? QStringLiteral(
                 "Measures against the server set above with the speed-test program. Responsiveness counts "
                 "round trips per minute while the line is busy: higher is better.")
           : QString());
    section->setObjectName(QStringLiteral("monitorSpeedTest"));
    section->addRow(new FeatureToggleRow(FeatureID::speedTest));
    if (!on) return section;

    const auto textField = [&](const QString& title, Setting<QString>& setting, const QString& placeholder,
                               const QString& name) {
        auto* field = new QLineEdit(setting.get());
        field->setObjectName(name);
        field->setPlaceholderText(placeholder);
        field->setMinimumWidth(240);
        connect(field, &QLineEdit::editingFinished, field, [field, &setting] {
            if (field->text().trimmed() != setting.get()) setting.set(field->text().trimmed());
        });
        section->addLabeledRow(title, field);
    };
    textField(QStringLiteral("Server"), m_prefs.speedTestServer, QStringLiteral("https://…"),
              QStringLiteral("monitorSpeedTestServer"));
    textField(QStringLiteral("Program"), m_prefs.speedTestTool, m_prefs.resolvedSpeedTestTool(),
              QStringLiteral("monitorSpeedTestTool"));
    if (const QString reason = test.unavailable(); !reason.isEmpty()) {
        auto* label = new WrappingLabel(reason, Theme::rowSubtitle(), TextStyle::secondary);
        label->setObjectName(QStringLiteral("monitorSpeedTestUnavailable"));
        section->addRow(label);
    }

    const auto& history = test.history();
    if (history.empty()) {
        auto* hint =
            new WrappingLabel(QStringLiteral("No tests yet. Run one from the Connection card in the panel."),
                              Theme::rowTitle(), TextStyle::secondary);
        hint->setObjectName(QStringLiteral("monitorSpeedTestEmpty"));
        section->addRow(hint);
        return section;
    }
    // The text face's digits share one width, so right-aligned numbers line up.
    const QFont digits = Theme::rowTitle();
    for (const SpeedTestResult& r : history) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("monitorSpeedTestRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TextLabel(QLocale().toString(r.date, QLocale::ShortFormat), Theme::rowTitle(),
                                        TextStyle::primary));
        layout->addStretch(1);
        const auto cell = [&](const QString& text, int width, TextStyle style) {
            auto* label = new TextLabel(text, digits, style);
            label->setFixedWidth(width);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            layout->addWidget(label);
        };
        cell(QStringLiteral("↓ ") + NetworkQualityParser::format(r.download), 100, TextStyle::primary);
        cell(QStringLiteral("↑ ") + NetworkQualityParser::format(r.upload), 100, TextStyle::primary);
        cell(r.responsiveness
                 ? QString::number(qint64(std::round(*r.responsiveness))) + QStringLiteral(" RPM")
                 : QStringLiteral("—"),
             76, TextStyle::secondary);
        section->addRow(row);
    }
    auto* clearRow = new QWidget;
    auto* clearLayout = new QHBoxLayout(clearRow);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addStretch(1);
    auto* clear = new QPushButton(QStringLiteral("Clear history"));
    clear->setObjectName(QStringLiteral("monitorSpeedTestClear"));
    connect(clear, &QPushButton::clicked, clear, [&test] { test.clearHistory(); });
    clearLayout->addWidget(clear);
    section->addRow(clearRow);
    return section;
}

}  // namespace quillmar
