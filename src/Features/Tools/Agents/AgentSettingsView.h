#pragma once

#include "Features/Tools/Agents/AgentModel.h"
#include "Settings/SettingsForm.h"

namespace quillmar {

class AgentUsage;
class ToolsSettings;

/// The "AI agents" settings page: the feature, which agents are tracked, plan
/// limits, finished-task notices and the counted history.
class AgentSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit AgentSettingsView(AgentUsage& usage, QWidget* parent = nullptr);
    ~AgentSettingsView() override;

    /// The status line under an agent's switch.
    QString status(AgentKind agent) const;
    static QString notifyTitle(qint64 seconds);
    QString countedText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    AgentUsage& m_usage;
    ToolsSettings& m_settings;
    std::function<void()> m_refresh;
};

}  // namespace quillmar
