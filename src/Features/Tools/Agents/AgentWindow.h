#pragma once

#include "Features/Tools/Agents/UsageReport.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;
class QButtonGroup;
class QToolButton;

namespace quillmar {

class AgentUsage;
class ToolsSettings;
class ColumnTitle;
class ColumnSwitch;
class PaneHeader;

/// The pure texts and choices of the usage window, kept apart from the widgets.
namespace AgentViewText {
/// The pane header's subtitle: working sessions and their token rate.
QString liveText(const AgentSnapshot& snapshot, std::optional<AgentKind> agent);
/// The colour of one chart series, given all series of the chart.
QColor seriesColor(const QString& series, const QStringList& all);
/// The accent at the ink-scale opacity of index `i` (0 to 7).
QColor inkShade(int i);
/// Pace verdict of a limit window at `now`, or an empty text.
QString paceText(const LimitWindow& window, AgentDate now);
/// The status line of a limit row without a live window; `estimate` is
/// Claude Code's estimated current window, when there is one.
QString limitStatus(const AgentLimits& limits, bool checksOn,
                    std::optional<std::pair<AgentDate, AgentDate>> estimate = std::nullopt);
/// The subtitle of a live session row at `now`.
QString sessionSubtitle(const LiveSession& session, AgentDate now);
}  // namespace AgentViewText

/// The content of the "AI agents" window: a column of agents beside a pane of
/// usage, limits, live sessions, charts and breakdowns.
class AgentUsageView : public QWidget {
    Q_OBJECT
public:
    enum class ChartMetric { tokens, value };

    AgentUsageView(AgentUsage& usage, ToolsSettings& settings, QWidget* parent = nullptr);

    std::optional<AgentKind> selection() const { return m_agent; }
    void select(std::optional<AgentKind> agent);
    ChartMetric chartMetric() const { return m_metric; }
    void setMetric(ChartMetric metric);
    /// Rebuilds both sides from the service's current state.
    void refresh();

private:
    AgentPeriod period() const;
    void rebuildColumn();
    void rebuildPane();
    QWidget* makeHero(const UsageReport& report);
    QWidget* makeLimits(const std::vector<AgentKind>& agents);
    QWidget* makeLive();
    QWidget* makeCharts(const UsageReport& report);
    QWidget* makeBreakdowns(const UsageReport& report);
    QWidget* makeFooter();

    AgentUsage& m_usage;
    ToolsSettings& m_settings;
    std::optional<AgentKind> m_agent;
    ChartMetric m_metric = ChartMetric::tokens;
    bool m_showAllProjects = false;

    ColumnTitle* m_columnTitle = nullptr;
    QVBoxLayout* m_rows = nullptr;
    ColumnSwitch* m_checks = nullptr;
    PaneHeader* m_header = nullptr;
    QButtonGroup* m_periods = nullptr;
    QToolButton* m_refresh = nullptr;
    QVBoxLayout* m_paneBody = nullptr;
    QPointer<QWidget> m_content;
};

/// Owns the one "AI agents" window.
class AgentWindowController : public QObject {
    Q_OBJECT
public:
    static AgentWindowController& shared();
    /// Opens the window or brings it forward; nothing while the feature is off.
    void show();
    void close();
    QWidget* window() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

}  // namespace quillmar
