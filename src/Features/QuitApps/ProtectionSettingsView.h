#pragma once

#include "Core/FeatureID.h"
#include "Features/QuitApps/GuardConfig.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

class QComboBox;
class QSlider;

namespace quillmar {

class TextLabel;

/// The sections of one guarded shortcut: its switch, how a press is confirmed, the
/// timing, and which apps it covers.
class GuardSections : public QWidget {
    Q_OBJECT
public:
    GuardSections(GuardedShortcut shortcut, FeatureID feature, const SettingsEnvironment& env,
                  QWidget* parent = nullptr);

    /// The footer of the first section for a configuration.
    static QString footer(GuardedShortcut shortcut, const GuardConfig& config);

private:
    void refresh();
    void rebuildRules();
    std::vector<GuardRule>& currentList(GuardConfig& c) const;

    GuardedShortcut m_shortcut;
    FeatureID m_feature;
    SettingsEnvironment m_env;
    FormSection* m_first = nullptr;
    FormSection* m_rules = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_extra = nullptr;
    QComboBox* m_scope = nullptr;
    QSlider* m_hold = nullptr;
    QSlider* m_interval = nullptr;
    TextLabel* m_holdText = nullptr;
    TextLabel* m_intervalText = nullptr;
    QWidget* m_holdRow = nullptr;
    QWidget* m_intervalRow = nullptr;
    QWidget* m_extraRow = nullptr;
    QWidget* m_modeRow = nullptr;
    std::vector<QWidget*> m_ruleRows;
};

/// The page of quit and close protection.
class ProtectionSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit ProtectionSettingsView(QWidget* parent = nullptr);

private:
    SettingsEnvironment m_env;
};

/// The settings page of quit on close: the applications that quit once their last
/// window closes.
class QuitOnCloseSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit QuitOnCloseSettingsView(QWidget* parent = nullptr);

private:
    void refresh();
    void setApps(const QStringList& apps);

    SettingsEnvironment m_env;
    FormSection* m_apps = nullptr;
    std::vector<QWidget*> m_rows;
};

}  // namespace quillmar
