#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

namespace quillmar {

class TextLabel;

/// The General page: login item, on-screen confirmations, haptics and the
/// count of features that are on.
class GeneralSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit GeneralSettings(QWidget* parent = nullptr);

    SwitchButton* launchAtLoginToggle() const { return m_login; }
    SwitchButton* showHUDToggle() const { return m_hud; }
    SwitchButton* hapticsToggle() const { return m_haptics; }
    QString turnedOnText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readLoginItem();
    void updateCount();

    SettingsEnvironment m_env;
    SwitchButton* m_login;
    SwitchButton* m_hud;
    SwitchButton* m_haptics;
    TextLabel* m_count;
};

}  // namespace quillmar
