#pragma once

#include "Features/Monitor/Fans/FanConfiguration.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class QPushButton;

namespace quillmar {

class FanController;
class FanCurveEditor;
class MonitorExtras;
class MonitorPreferences;

/// The "Fans" section of the monitor settings: the feature's switch, whether
/// the fans can be controlled (and what is missing), and while they can the
/// fan mode, the fixed speed, the curve editor over a private draft, and the
/// resume switch. Mode changes, released sliders and "Use this curve" go out
/// through `applyFanMode`.
class FanSettingsSection : public QWidget {
    Q_OBJECT
public:
    /// `draft` outlives the section (the page keeps it across rebuilds).
    FanSettingsSection(bool featureOn, MonitorPreferences& prefs, FanController& controller,
                       MonitorExtras& extras, FanCurve& draft, QWidget* parent = nullptr);

    std::function<void()> applyFanMode;
    static QString statusText(const FanController& controller, const MonitorExtras& extras);

    /// The validity warning and whether "Use this curve" can be pressed.
    void refreshActions();

private:
    void rebuild();

    bool m_featureOn;
    MonitorPreferences& m_prefs;
    FanController& m_controller;
    MonitorExtras& m_extras;
    FanCurve& m_draft;
    QVBoxLayout* m_column;
    FanCurveEditor* m_editor = nullptr;
    QPushButton* m_use = nullptr;
    QWidget* m_warning = nullptr;
};

}  // namespace quillmar
