#pragma once

#include "Features/Monitor/Fans/FanConfiguration.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

class QComboBox;
class QLineEdit;

namespace quillmar {

class MonitorPreferences;
class ChipButton;
class SwitchButton;

/// The system monitor's settings page: the monitor's switch and, while it is on,
/// sampling, menu-bar readouts, alerts, devices, fans and the speed test.
class MonitorSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit MonitorSettingsPage(MonitorPreferences& prefs, QWidget* parent = nullptr);

    /// Builds the sections anew from the current feature set and readings.
    void rebuild();

private:
    QWidget* samplingSection();
    QWidget* menuBarSection();
    QWidget* alertsSection();
    QWidget* devicesSection();
    QWidget* fansSection();
    QWidget* speedTestSection();
    bool isOn(FeatureID feature) const;
    /// Rebuilds once the current event has been handled (controls may be the sender).
    void scheduleRebuild();

    SettingsEnvironment m_env;
    MonitorPreferences& m_prefs;
    QWidget* m_content = nullptr;
    bool m_rebuildQueued = false;
    /// The curve being edited; it starts from the stored one each time the page opens.
    FanCurve m_fanDraft;
    std::optional<int> m_fanCount;
};

}  // namespace quillmar
