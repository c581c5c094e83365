#include "Features/Monitor/MonitorModule.h"

#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Features/Monitor/Fans/FanController.h"
#include "Features/Monitor/MenuBarReadout.h"
#include "Features/Monitor/MonitorAlerts.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/MonitorSettingsPage.h"
#include "Features/Monitor/Network/SpeedTest.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDateTime>

namespace quillmar {

namespace {
const QString kMenuBarClaim = QStringLiteral("menubar");
const QString kMenuBarMonitorClaim = QStringLiteral("menubar.extras");
}  // namespace

MonitorModule& MonitorModule::shared() {
    static MonitorModule module;
    return module;
}

const std::vector<FeatureID>& MonitorModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::monitor, FeatureID::fanControl, FeatureID::speedTest};
    return list;
}

void MonitorModule::bind(SystemMonitor* monitor, MonitorAlerts* alerts, FeatureStore* features) {
    m_monitor = monitor;
    m_alerts = alerts;
    m_features = features;
    // The extras read on the monitor's ticks whenever their paces meet.
    if (m_extras) m_extras->paceWith(monitor);
}

SystemMonitor* MonitorModule::monitor() const { return m_monitor; }

MonitorAlerts* MonitorModule::alerts() const { return m_alerts; }

bool MonitorModule::isOn(FeatureID id) const { return m_features && m_features->isEnabled(id); }

void MonitorModule::apply(FeatureStore& store) {
    if (!m_features) m_features = &store;
    const bool monitorOn = store.isEnabled(FeatureID::monitor);
    applySamplingInterval();
    applyMenuBarClaims();
    if (!m_applied) {
        m_applied = true;
        // A manual fan mode survives a restart only when the user asked for it.
        auto& prefs = MonitorPreferences::shared();
        if (!prefs.fanResumeAfterWake.get()) prefs.fanMode.set(QStringLiteral("automatic"));
    }
    const bool fansOn = fanControlOn();
    fanController().setEnabled(fansOn, hasFans());
    if (fansOn) {
        probeFansIfNeeded();
        applyFanMode();
    }
    if (!(monitorOn && store.isEnabled(FeatureID::speedTest))) speedTest().cancel();
    if (m_alerts) m_alerts->refresh();
}

bool MonitorModule::fanControlOn() const { return isOn(FeatureID::monitor) && isOn(FeatureID::fanControl); }

std::optional<bool> MonitorModule::hasFans() {
    const auto count = extras().fanCount();
    if (!count) return std::nullopt;
    return *count > 0;
}

FanController& MonitorModule::fanController() {
    if (!m_fanController) {
        auto& prefs = MonitorPreferences::shared();
        m_fanController = std::make_unique<FanController>(prefs.fanServiceSocket.get());
        m_fanController->resumeAfterWake = [] {
            return MonitorPreferences::shared().fanResumeAfterWake.get();
        };
        if (Platform::Workspace* workspace = Platform::services().workspace.get()) {
            QObject::connect(workspace, &Platform::Workspace::willSleep, m_fanController.get(),
                             &FanController::willSleep);
            QObject::connect(workspace, &Platform::Workspace::didWake, m_fanController.get(),
                             &FanController::didWake);
        }
        // The service answers asynchronously: once it is known to be there, the stored mode goes out.
        auto wasReady = std::make_shared<bool>(false);
        QObject::connect(
            m_fanController.get(), &FanController::changed, m_fanController.get(), [this, wasReady] {
                const bool ready =
                    m_fanController->availability().kind == FanController::AvailabilityKind::ready;
                if (ready && !*wasReady) applyFanMode();
                *wasReady = ready;
            });
    }
    return *m_fanController;
}

void MonitorModule::probeFansIfNeeded() {
    if (extras().fanCount() || m_fanProbeObserved) return;
    m_fanProbeObserved = true;
    extras().claim(QStringLiteral("fanProbe"), {ExtraMetric::fans}, SamplingCadence::background);
    // The count arrives with the fans; then the probe ends and the mode is sent.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(&extras(), &MonitorExtras::fansChanged, m_fanController.get(), [this, connection] {
            if (!extras().fanCount()) return;
            QObject::disconnect(*connection);
            extras().release(QStringLiteral("fanProbe"));
            m_fanProbeObserved = false;
            fanController().refreshAvailability(hasFans());
            if (fanControlOn()) applyFanMode();
        });
}

void MonitorModule::applyFanMode() {
    if (!fanControlOn()) return;
    auto& prefs = MonitorPreferences::shared();
    const QString mode = prefs.fanMode.get();
    if (mode == QLatin1String("manual"))
        fanController().apply(FanConfiguration::manual(prefs.fanLevel.get()));
    else if (mode == QLatin1String("curve"))
        fanController().apply(FanConfiguration::curves({FanCurve::fromStored(prefs.fanCurve.get())}));
    else
        fanController().restoreAutomatic();
}

MonitorExtras& MonitorModule::extras() {
    if (!m_extras) {
        m_extras = std::make_unique<MonitorExtras>();
        m_extras->paceWith(m_monitor);
    }
    return *m_extras;
}

void MonitorModule::applySamplingInterval() {
    const double seconds = MonitorPreferences::shared().sampleInterval.get();
    if (m_monitor) m_monitor->setInterval(seconds);
    extras().setInterval(seconds);
}

void MonitorModule::applyMenuBarClaims() {
    if (!isOn(FeatureID::monitor)) {
        extras().release(kMenuBarClaim);
        if (m_monitor) m_monitor->release(kMenuBarMonitorClaim);
        return;
    }
    const auto& prefs = MonitorPreferences::shared();
    const QStringList bars = prefs.menuBarBars.get();
    ExtraMetrics metrics;
    if (prefs.menuBarGPU.get() || bars.contains(QStringLiteral("gpu"))) metrics.insert(ExtraMetric::gpu);
    if (prefs.menuBarTemperature.get()) metrics.insert(ExtraMetric::sensors);
    if (prefs.menuBarFans.get()) metrics.insert(ExtraMetric::fans);
    if (metrics.empty())
        extras().release(kMenuBarClaim);
    else
        extras().claim(kMenuBarClaim, metrics, SamplingCadence::live);
    const bool hostReadings =
        prefs.menuBarBatteryTime.get() ||
        std::any_of(bars.begin(), bars.end(), [](const QString& bar) { return bar != QLatin1String("gpu"); });
    if (!m_monitor) return;
    if (hostReadings)
        m_monitor->claim(kMenuBarMonitorClaim);
    else
        m_monitor->release(kMenuBarMonitorClaim);
}

std::optional<Platform::StatusReadout> MonitorModule::menuBarReadout(const QFont& font,
                                                                     const QColor& label) const {
    if (!isOn(FeatureID::monitor) || !m_monitor || !m_extras) return std::nullopt;
    return MenuBarReadout::make(font, label, MonitorPreferences::shared(), *m_monitor, *m_extras);
}

bool MonitorModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> MonitorModule::settingsPages() const {
    ModuleSettingsPage page;
    page.id = QStringLiteral("monitor.system");
    page.title = QStringLiteral("System monitor");
    page.symbol = QStringLiteral("gauge.with.dots.needle.67percent");
    page.features = features();
    page.content = [] { return new MonitorSettingsPage(MonitorPreferences::shared()); };
    return {page};
}

std::vector<PanelAction> MonitorModule::panelActions() const {
    auto* self = const_cast<MonitorModule*>(this);
    SpeedTest& test = self->speedTest();
    PanelAction action;
    action.id = QStringLiteral("monitor.speedTest");
    action.title = test.phase().kind == SpeedTest::Phase::Kind::running ? QStringLiteral("Testing…")
                                                                        : QStringLiteral("Speed test");
    if (!test.history().empty())
        action.subtitle =
            QStringLiteral("↓ ") + NetworkQualityParser::format(test.history().front().download);
    action.symbol = QStringLiteral("speedometer");
    action.feature = FeatureID::speedTest;
    action.closesPanel = true;
    action.perform = [] { MonitorModule::shared().startSpeedTestFromTile(); };
    return {action};
}

void MonitorModule::startSpeedTestFromTile() {
    SpeedTest& test = speedTest();
    if (test.phase().kind == SpeedTest::Phase::Kind::running) return;
    const QString server = test.serverName();
    HUD::show(QStringLiteral("Testing your connection"), QStringLiteral("speedometer"),
              server.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("Using ") + server));
    test.start();
    if (m_announcing) return;
    m_announcing = true;
    // One announcement per run: the first change that leaves the running phase.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&test, &SpeedTest::changed, &test, [this, connection, &test] {
        const auto& phase = test.phase();
        if (phase.kind == SpeedTest::Phase::Kind::running) return;
        QObject::disconnect(*connection);
        m_announcing = false;
        if (phase.kind == SpeedTest::Phase::Kind::failed) {
            HUD::show(QStringLiteral("Speed test failed"), QStringLiteral("exclamationmark.triangle"),
                      phase.message);
            return;
        }
        if (test.history().empty()) return;
        const SpeedTestResult& r = test.history().front();
        if (r.date.msecsTo(QDateTime::currentDateTime()) >= 10'000) return;
        std::optional<QString> detail;
        if (r.responsiveness) {
            const double rpm = *r.responsiveness;
            detail = QStringLiteral("Responsiveness ") + (rpm < 200    ? QStringLiteral("low")
                                                          : rpm < 1000 ? QStringLiteral("medium")
                                                                       : QStringLiteral("high"));
        }
        HUD::show(QStringLiteral("↓ ") + NetworkQualityParser::format(r.download) + QStringLiteral("  ↑ ") +
                      NetworkQualityParser::format(r.upload),
                  QStringLiteral("speedometer"), detail);
    });
}

void MonitorModule::shutdown() {
    if (m_fanController) m_fanController->shutdown();
    speedTest().cancel();
}

SpeedTest& MonitorModule::speedTest() {
    // Kept for the whole process; it stores through whichever standard store is current.
    static SpeedTest* test = new SpeedTest(nullptr);
    return *test;
}

}  // namespace quillmar
