#pragma once

#include "Core/FeatureID.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include <initializer_list>

namespace quillmar {

class InputPreferences;

/// What the input pages share: the preferences and environment they read, one refresh a
/// turn of the event loop however many changes ask for it, a feature's sections shown
/// together, and the row of the apps the pointer features leave alone.
class InputSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    InputSettingsPage(InputPreferences& prefs, const QString& name, QWidget* parent = nullptr);

protected:
    /// Brings the page up to date with its preferences, features and services.
    virtual void refresh() = 0;
    /// Refreshes once on the next turn of the event loop, however often it is asked.
    void refreshSoon();
    /// A section that starts with `feature`'s switch.
    static FormSection* featureSection(FeatureID feature, const QString& name);
    /// Adds `sections`, one under the other, as the part of the page that is `feature`'s.
    void addFeaturePart(FeatureID feature, std::initializer_list<QWidget*> sections);
    /// Adds the row of the apps the pointer features leave alone.
    void addExclusions();
    void showEvent(QShowEvent* event) override;

    InputPreferences& m_prefs;
    SettingsEnvironment m_env;

private:
    /// Greys the controls of each feature part that cannot work here (its row says why),
    /// and gives them back once it can.
    void greyUnavailable();
    static bool isControl(const QWidget* w);
    static bool keepsWorking(const QWidget* control, const QWidget* part);

    bool m_refreshQueued = false;
};

}  // namespace quillmar
