#include "Panel/MonitorTab.h"

#include "App/AppServices.h"
#include "Core/Format.h"
#include "Design/ModuleSurface.h"
#include "Design/RingGauge.h"
#include "Design/Sparkline.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/MenuBarReadoutToggles.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/TopProcesses.h"
#include "Features/Monitor/Views/EnergyModuleCard.h"
#include "Features/Monitor/Views/GPUModuleCard.h"
#include "Features/Monitor/Views/NetworkDetailsCard.h"
#include "Features/Monitor/Views/PeripheralsModuleCard.h"
#include "Features/Monitor/Views/SensorsModuleCard.h"
#include "Panel/BatteryModule.h"
#include "Panel/BusiestApps.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmar {

namespace {

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QWidget* stack(QWidget* parent, int spacing, QVBoxLayout*& layout) {
    auto* widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

TextLabel* accessoryText(const QString& text = {}) {
    return new TextLabel(text, Theme::caption(), TextStyle::secondary);
}

}  // namespace

MonitorTab::MonitorTab(SystemMonitor& monitor, TopProcesses& topProcesses, Preferences& preferences,
                       std::function<void()> applyMenuBarReadouts, QWidget* parent)
    : QWidget(parent), m_monitor(monitor) {
    setObjectName(QStringLiteral("monitorTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(processorModule());
    topProcesses.paceWith(&monitor);
    m_busiest = new BusiestApps(topProcesses, this);
    column->addWidget(m_busiest);
    column->addWidget(memoryModule());
    column->addWidget(networkModule());
    m_connection = new NetworkDetailsCard(nullptr, nullptr, this);
    column->addWidget(m_connection);
    column->addWidget(storageRow());
    column->addWidget(menuBarModule(preferences, std::move(applyMenuBarReadouts)));
    column->addStretch(1);

    applyTints();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &MonitorTab::applyTints);
    connect(&m_monitor, &SystemMonitor::cpuChanged, this, &MonitorTab::showCPU);
    connect(&m_monitor, &SystemMonitor::memoryChanged, this, &MonitorTab::showMemory);
    connect(&m_monitor, &SystemMonitor::networkChanged, this, &MonitorTab::showNetwork);
    connect(&m_monitor, &SystemMonitor::diskChanged, this, &MonitorTab::showDisk);
    connect(&m_monitor, &SystemMonitor::batteryChanged, this, &MonitorTab::showBattery);
    connect(&m_monitor, &SystemMonitor::uptimeChanged, this, &MonitorTab::showUptime);
    showCPU();
    showMemory();
    showNetwork();
    showDisk();
    showBattery();
    showUptime();
}

MonitorTab::MonitorTab(AppServices& services, QWidget* parent)
    : MonitorTab(
          services.monitor, services.topProcesses, services.preferences,
          [&services] { services.applyMenuBarReadouts(); }, parent) {
    m_connection->setFeatures(&services.features);
    addDetailCards(MonitorModule::shared().extras(), MonitorPreferences::shared(), services.features);
}

void MonitorTab::addDetailCards(MonitorExtras& extras, MonitorPreferences& prefs, FeatureStore& features) {
    if (m_gpuCard) return;
    extras.paceWith(&m_monitor);
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Graphics follows the processor; temperatures and energy come right before
    // storage; devices right before the menu-bar switches.
    auto insertBefore = [column](QWidget* anchor, QWidget* card) {
        column->insertWidget(column->indexOf(anchor), card);
    };
    m_gpuCard = new GPUModuleCard(&extras, this);
    insertBefore(m_busiest, m_gpuCard);
    QWidget* storage = m_storage->parentWidget();
    m_sensorsCard = new SensorsModuleCard(features, prefs, &extras, this);
    insertBefore(storage, m_sensorsCard);
    m_energyCard = new EnergyModuleCard(m_monitor, prefs, &extras, this);
    insertBefore(storage, m_energyCard);
    m_peripheralsCard = new PeripheralsModuleCard(prefs, &extras, this);
    insertBefore(findChild<QWidget*>(QStringLiteral("monitor.menuBar"), Qt::FindDirectChildrenOnly),
                 m_peripheralsCard);
}

MonitorTab::Pressure MonitorTab::pressure(double memoryPressure) {
    if (memoryPressure >= 1.0) return {QStringLiteral("Pressure critical"), Theme::red()};
    if (memoryPressure >= 0.6) return {QStringLiteral("Pressure high"), Theme::orange()};
    return {QStringLiteral("Pressure normal"), Theme::secondaryLabel()};
}

QString MonitorTab::uptimeText(double uptime) {
    return QStringLiteral("Up ") + Format::abbreviatedDuration(std::max(uptime, 0.0));
}

std::vector<SegmentedBar::Segment> MonitorTab::memorySegments(uint64_t app, uint64_t wired,
                                                              uint64_t compressed, uint64_t total) {
    const double whole = double(std::max<uint64_t>(total, 1));
    const QColor accent = Theme::accent();
    return {{QStringLiteral("apps"), double(app) / whole, accent},
            {QStringLiteral("wired"), double(wired) / whole, withOpacity(accent, 0.55)},
            {QStringLiteral("compressed"), double(compressed) / whole, withOpacity(accent, 0.3)}};
}

QString MonitorTab::sessionText(uint64_t downloaded, uint64_t uploaded) {
    return QStringLiteral("↓ ") + Format::bytes(downloaded, Format::ByteStyle::file) +
           QStringLiteral("  ↑ ") + Format::bytes(uploaded, Format::ByteStyle::file) +
           QStringLiteral(" this session");
}

void MonitorTab::applyTints() {
    const QColor accent = Theme::accent();
    m_user->setColor(accent);
    m_system->setColor(Theme::secondaryLabel());
    m_cpuHistory->setTint(accent);
    m_apps->setColor(accent);
    m_wired->setColor(withOpacity(accent, 0.55));
    m_compressed->setColor(withOpacity(accent, 0.3));
    m_swap->setColor(Theme::primary(0.25));
    m_downloadArrow->setColor(accent);
    m_downloadHistory->setTint(accent);
    m_uploadArrow->setColor(withOpacity(accent, 0.45));
    m_uploadHistory->setTint(withOpacity(accent, 0.45));
    m_memoryBar->setSegments(memorySegments(m_monitor.memoryApp(), m_monitor.memoryWired(),
                                            m_monitor.memoryCompressed(), m_monitor.memoryTotal()));
    m_pressure->setColor(pressure(m_monitor.memoryPressure()).color);
}

QWidget* MonitorTab::processorModule() {
    QVBoxLayout* layout;
    QWidget* content = stack(this, 8, layout);
    m_cores = accessoryText();
    layout->addWidget(new ModuleHeader(QStringLiteral("Processor"), QStringLiteral("cpu"), m_cores));
    auto* row = new QHBoxLayout;
    m_cpuValue = new TextLabel({}, Theme::heroNumber(), TextStyle::primary);
    m_cpuValue->setObjectName(QStringLiteral("monitor.cpu"));
    m_cpuValue->setNumericTransition(true);
    row->addWidget(m_cpuValue, 0, Qt::AlignBottom);
    row->addStretch(1);
    m_user = new LegendItem({}, QStringLiteral("User"), {});
    m_system = new LegendItem({}, QStringLiteral("System"), {});
    row->addWidget(m_user, 0, Qt::AlignBottom);
    row->addWidget(m_system, 0, Qt::AlignBottom);
    layout->addLayout(row);
    m_cpuHistory = new Sparkline({}, 1.0);
    m_cpuHistory->setFixedHeight(52);
    layout->addWidget(m_cpuHistory);
    auto* module = new Module(12, content, this);
    module->setObjectName(QStringLiteral("monitor.processor"));
    return module;
}

QWidget* MonitorTab::memoryModule() {
    QVBoxLayout* layout;
    QWidget* content = stack(this, 10, layout);
    m_pressure = accessoryText();
    m_pressure->setObjectName(QStringLiteral("monitor.pressure"));
    layout->addWidget(new ModuleHeader(QStringLiteral("Memory"), QStringLiteral("memorychip"), m_pressure));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_memoryUsed = new TextLabel({}, Theme::heroNumber(), TextStyle::primary);
    m_memoryUsed->setObjectName(QStringLiteral("monitor.memoryUsed"));
    m_memoryUsed->setNumericTransition(true);
    m_memoryTotal = new TextLabel({}, Theme::rowTitle(), TextStyle::secondary);
    row->addWidget(m_memoryUsed, 0, Qt::AlignBottom);
    row->addWidget(m_memoryTotal, 0, Qt::AlignBottom);
    row->addStretch(1);
    layout->addLayout(row);
    m_memoryBar = new SegmentedBar({}, 10);
    layout->addWidget(m_memoryBar);
    auto* legend = new QHBoxLayout;
    m_apps = new LegendItem({}, QStringLiteral("Apps"), {});
    m_wired = new LegendItem({}, QStringLiteral("Kernel"), {});
    m_compressed = new LegendItem({}, QStringLiteral("Zswap"), {});
    m_swap = new LegendItem({}, QStringLiteral("Swap"), {});
    for (LegendItem* item : {m_apps, m_wired, m_compressed, m_swap}) legend->addWidget(item, 0, Qt::AlignTop);
    layout->addLayout(legend);
    auto* module = new Module(12, content, this);
    module->setObjectName(QStringLiteral("monitor.memory"));
    return module;
}

QWidget* MonitorTab::rate(const QString& title, TextLabel*& value, Sparkline*& history, SymbolView*& arrow,
                          const QString& symbol) {
    QVBoxLayout* layout;
    QWidget* column = stack(this, 4, layout);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    arrow = new SymbolView(symbol, 9, TextStyle::custom);
    caption->addWidget(arrow);
    caption->addWidget(new TextLabel(title, Theme::caption(), TextStyle::secondary));
    caption->addStretch(1);
    layout->addLayout(caption);
    value = new TextLabel({}, Theme::statNumber(), TextStyle::primary);
    value->setNumericTransition(true);
    value->setMinimumScale(0.7);
    layout->addWidget(value);
    history = new Sparkline({}, std::nullopt);
    history->setFixedHeight(30);
    layout->addWidget(history);
    return column;
}

QWidget* MonitorTab::networkModule() {
    QVBoxLayout* layout;
    QWidget* content = stack(this, 10, layout);
    m_session = accessoryText();
    m_session->setFont(Theme::caption());
    m_session->setObjectName(QStringLiteral("monitor.session"));
    layout->addWidget(new ModuleHeader(QStringLiteral("Network"), QStringLiteral("network"), m_session));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(rate(QStringLiteral("Download"), m_download, m_downloadHistory, m_downloadArrow,
                        QStringLiteral("arrow.down")),
                   1);
    row->addWidget(
        rate(QStringLiteral("Upload"), m_upload, m_uploadHistory, m_uploadArrow, QStringLiteral("arrow.up")),
        1);
    m_download->setObjectName(QStringLiteral("monitor.download"));
    m_upload->setObjectName(QStringLiteral("monitor.upload"));
    layout->addLayout(row);
    auto* module = new Module(12, content, this);
    module->setObjectName(QStringLiteral("monitor.network"));
    return module;
}

QWidget* MonitorTab::storageRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    QVBoxLayout* storageLayout;
    QWidget* content = stack(row, 10, storageLayout);
    storageLayout->addWidget(new ModuleHeader(QStringLiteral("Storage"), QStringLiteral("internaldrive")));
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    m_storageRing = new RingGauge(QString(), 0, Format::percent(0), std::nullopt, 0.88, 0.96, 46);
    m_storageRing->setObjectName(QStringLiteral("monitor.storageRing"));
    line->addWidget(m_storageRing, 0, Qt::AlignVCenter);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(1);
    m_storageFree =
        new TextLabel({}, Theme::font(15, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
    m_storageFree->setObjectName(QStringLiteral("monitor.storageFree"));
    m_storageFree->setNumericTransition(true);
    // A long figure shrinks rather than losing digits.
    m_storageFree->setMinimumScale(0.7);
    m_storageDetail = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_storageDetail->setMaxLines(2);
    figures->addStretch(1);
    figures->addWidget(m_storageFree);
    figures->addWidget(m_storageDetail);
    figures->addStretch(1);
    line->addLayout(figures, 1);
    storageLayout->addLayout(line);
    m_storage = new Module(12, content, row);
    m_storage->setObjectName(QStringLiteral("monitor.storage"));

    m_battery = new BatteryModule(row);
    layout->addWidget(m_storage, 1, Qt::AlignTop);
    layout->addWidget(m_battery, 1, Qt::AlignTop);
    return row;
}

QWidget* MonitorTab::menuBarModule(Preferences& preferences, std::function<void()> apply) {
    QVBoxLayout* layout;
    QWidget* content = stack(this, 10, layout);
    m_uptime = accessoryText();
    m_uptime->setObjectName(QStringLiteral("monitor.uptime"));
    layout->addWidget(
        new ModuleHeader(QStringLiteral("Show in menu bar"), QStringLiteral("menubar.rectangle"), m_uptime));
    m_toggles = new MenuBarReadoutToggles(preferences, std::move(apply));
    layout->addWidget(m_toggles);
    auto* module = new Module(12, content, this);
    module->setObjectName(QStringLiteral("monitor.menuBar"));
    return module;
}

void MonitorTab::showCPU() {
    m_cores->setText(QString::number(m_monitor.coreCount()) + QStringLiteral(" cores"));
    m_cpuValue->setText(Format::percent(m_monitor.cpu()));
    m_user->setValue(Format::percent(m_monitor.cpuUser()));
    m_system->setValue(Format::percent(m_monitor.cpuSystem()));
    m_cpuHistory->setValues(m_monitor.cpuHistory());
}

void MonitorTab::showMemory() {
    const Pressure level = pressure(m_monitor.memoryPressure());
    m_pressure->setText(level.text);
    m_pressure->setColor(level.color);
    using Format::ByteStyle;
    m_memoryUsed->setText(Format::bytes(m_monitor.memoryUsed(), ByteStyle::memory));
    m_memoryTotal->setText(QStringLiteral("of ") + Format::bytes(m_monitor.memoryTotal(), ByteStyle::memory));
    m_memoryBar->setSegments(memorySegments(m_monitor.memoryApp(), m_monitor.memoryWired(),
                                            m_monitor.memoryCompressed(), m_monitor.memoryTotal()));
    m_apps->setValue(Format::bytes(m_monitor.memoryApp(), ByteStyle::memory));
    m_wired->setValue(Format::bytes(m_monitor.memoryWired(), ByteStyle::memory));
    m_compressed->setValue(Format::bytes(m_monitor.memoryCompressed(), ByteStyle::memory));
    m_swap->setValue(Format::bytes(m_monitor.swapUsed(), ByteStyle::memory));
}

void MonitorTab::showNetwork() {
    m_session->setText(sessionText(m_monitor.sessionDownloaded(), m_monitor.sessionUploaded()));
    m_download->setText(Format::rate(m_monitor.downloadRate()));
    m_upload->setText(Format::rate(m_monitor.uploadRate()));
    m_downloadHistory->setValues(m_monitor.downloadHistory());
    m_uploadHistory->setValues(m_monitor.uploadHistory());
}

void MonitorTab::showDisk() {
    const double used = m_monitor.diskUsedFraction();
    m_storageRing->setFraction(used);
    m_storageRing->setValueText(Format::percent(used));
    // A negative reading would be meaningless as a size; it shows as zero.
    const auto bytes = [](int64_t value) {
        return Format::bytes(uint64_t(std::max<int64_t>(value, 0)), Format::ByteStyle::file);
    };
    m_storageFree->setText(bytes(m_monitor.diskFree()));
    m_storageDetail->setText(QStringLiteral("free of ") + bytes(m_monitor.diskTotal()));
}

void MonitorTab::showBattery() {
    const auto& battery = m_monitor.battery();
    if (battery) m_battery->setBattery(*battery);
    m_battery->setVisible(battery.has_value());
}

void MonitorTab::showUptime() { m_uptime->setText(uptimeText(m_monitor.uptime())); }

}  // namespace quillmar
