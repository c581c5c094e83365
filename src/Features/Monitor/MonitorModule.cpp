#include "Features/Monitor/MonitorModule.h"

#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "Features/Monitor/Network/SpeedTest.h"

namespace quillmar {

MonitorModule& MonitorModule::shared() {
    static MonitorModule module;
    return module;
}

const std::vector<FeatureID>& MonitorModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::monitor, FeatureID::fanControl, FeatureID::speedTest};
    return list;
}

void MonitorModule::apply(FeatureStore&) { applySamplingInterval(); }

MonitorExtras& MonitorModule::extras() {
    if (!m_extras) m_extras = std::make_unique<MonitorExtras>();
    return *m_extras;
}

void MonitorModule::applySamplingInterval() {
    extras().setInterval(MonitorPreferences::shared().sampleInterval.get());
}

bool MonitorModule::perform(ShortcutAction) {
    // This area has no global shortcut actions of its own.
    return false;
}

std::vector<ModuleSettingsPage> MonitorModule::settingsPages() const { return {}; }

void MonitorModule::shutdown() {}

SpeedTest& MonitorModule::speedTest() {
    // Kept for the whole process; it stores through whichever standard store is current.
    static SpeedTest* test = new SpeedTest(nullptr);
    return *test;
}

}  // namespace quillmar
