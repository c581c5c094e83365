#pragma once

#include "Settings/SettingsEnvironment.h"

#include <QWidget>

class QVBoxLayout;

namespace quillmar {

class KeepAwake;
class SettingsForm;
class TextLabel;
class ToggleCircle;

/// The keep-awake settings page: the session's status with a way to start or
/// stop it, what a click does, the rules, battery protection and the
/// closed-lid mode. Controls write through at once; the page is rebuilt when
/// a change adds or removes rows.
class KeepAwakeSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KeepAwakeSettingsPage(QWidget* parent = nullptr);

    /// The status section's subtitle, from the session, the automation and the rules.
    static QString statusSubtitle(const KeepAwake& session);
    /// The status section's footer: which of this desktop's mechanisms keep it awake.
    static QString mechanismsText();

private:
    void scheduleRebuild();
    void rebuild();
    void refreshStatus();
    void addStatusSection();
    void addBasicsSection();
    void addRulesSection();
    void addBatterySection();
    void addClosedLidSection();

    SettingsEnvironment m_env;
    KeepAwake* m_session;
    QVBoxLayout* m_layout;
    SettingsForm* m_form = nullptr;
    ToggleCircle* m_circle = nullptr;
    TextLabel* m_title = nullptr;
    TextLabel* m_subtitle = nullptr;
    bool m_rebuildPending = false;
    bool m_lastActive = false;
};

}  // namespace quillmar
