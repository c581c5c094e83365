#pragma once

#include "Features/Tools/Agents/IslandAgentsModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace quillmar {

class IslandLimitRings;

/// The coding-agents page of the expanded island: today's tokens and API value,
/// the work running now and an "Open" button on the left, the plan-limit rings on
/// the right. Keeps the service's plan limits fresh while it is on screen and redraws
/// when the service changes; only the elapsed line ticks, once a second while shown.
class IslandAgentsPage : public QWidget {
    Q_OBJECT
public:
    /// `dismiss` is the island's action, run before the usage window opens.
    IslandAgentsPage(AgentUsage& usage, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~IslandAgentsPage() override;

    const IslandAgents::Page& page() const { return m_page; }
    bool isTicking() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void tick();

    AgentUsage& m_usage;
    std::function<void()> m_dismiss;
    IslandAgents::Page m_page;
    bool m_claimed = false;
    QWidget* m_message = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_tokens = nullptr;
    QLabel* m_value = nullptr;
    QWidget* m_dot = nullptr;
    QLabel* m_live = nullptr;
    QLabel* m_others = nullptr;
    QLabel* m_elapsed = nullptr;
    IslandLimitRings* m_rings = nullptr;
    QTimer* m_tick = nullptr;
};

}  // namespace quillmar
