#pragma once

#include "Features/Tools/Agents/UsageReport.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <tuple>
#include <vector>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QButtonGroup;
class QToolButton;

namespace quillmar {

class AgentUsage;
class ToolsSettings;
class ColumnTitle;
class ColumnSwitch;
class ColumnRow;
class ColumnCount;
class ColumnGroupTitle;
class PaneHeader;
class RowLabel;
class TextLabel;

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
/// The label of an hour of the day on the hour chart.
QString hourLabel(int hour);
/// The subtitle of a live session row at `now`.
QString sessionSubtitle(const LiveSession& session, AgentDate now);
}  // namespace AgentViewText

/// The content of the "AI agents" window: a column of agents beside a pane of
/// usage, limits, live sessions, charts and breakdowns.
///
/// It updates in place: rows are kept and only their texts change; a section
/// is rebuilt only when what it shows changed, and swapped in whole, so the
/// pane never shows an empty frame and keeps its scroll position.
class AgentUsageView : public QWidget {
    Q_OBJECT
public:
    enum class ChartMetric { tokens, value };

    AgentUsageView(AgentUsage& usage, ToolsSettings& settings, QWidget* parent = nullptr);

    std::optional<AgentKind> selection() const { return m_agent; }
    void select(std::optional<AgentKind> agent);
    ChartMetric chartMetric() const { return m_metric; }
    void setMetric(ChartMetric metric);
    /// Brings both sides up to the service's current state.
    void refresh();
    /// How many times a pane section was built: for tests.
    int sectionBuilds() const { return m_sectionBuilds; }

private:
    enum Section {
        heroSection,
        limitsSection,
        liveSection,
        chartsSection,
        breakdownsSection,
        footerSection,
        sectionCount
    };
    struct ColumnEntry {
        std::optional<AgentKind> agent;
        ColumnRow* row = nullptr;
        ColumnCount* count = nullptr;
        QWidget* dot = nullptr;
    };
    struct LiveEntry {
        RowLabel* row = nullptr;
        TextLabel* tokens = nullptr;
        TextLabel* cost = nullptr;
    };

    AgentPeriod period() const;
    void updateColumn();
    void updatePane();
    /// The texts of the pane that move with the clock alone.
    void updateTimes();
    void placeSection(Section section, QWidget* widget);
    QWidget* makeHero(const UsageReport& report);
    QWidget* makeLimits(const std::vector<AgentKind>& agents);
    QWidget* makeLive(const std::vector<LiveSession>& sessions);
    QWidget* makeCharts(const UsageReport& report, const std::vector<HourPoint>& hours);
    QWidget* makeBreakdowns(const UsageReport& report);
    QWidget* makeFooter();
    std::vector<AgentKind> limitAgents() const;
    std::vector<LiveSession> liveSessions() const;
    QStringList limitsKey(const std::vector<AgentKind>& agents) const;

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
    QStackedLayout* m_paneBody = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QWidget* m_placed[sectionCount] = {};

    std::vector<ColumnEntry> m_columnRows;
    ColumnGroupTitle* m_groupTitle = nullptr;
    std::vector<AgentKind> m_columnAgents;
    bool m_columnBuilt = false;

    // What each section was built from; a section is rebuilt when it differs.
    std::optional<std::tuple<UsageReport, bool, int64_t>> m_heroKey;
    std::optional<QStringList> m_limitsKey;
    std::optional<
        std::vector<std::tuple<AgentKind, std::string, std::string, LiveSession::State, bool, bool>>>
        m_liveKey;
    std::optional<std::tuple<std::vector<UsageReport::DayPoint>, AgentPeriod, std::vector<HourPoint>,
                             ChartMetric, std::optional<AgentKind>, AgentDate>>
        m_chartsKey;
    std::optional<std::tuple<std::vector<UsageReport::Slice>, std::vector<UsageReport::Slice>, UsageTotals,
                             bool, std::optional<AgentKind>>>
        m_breakdownsKey;
    std::vector<LiveSession> m_liveShown;
    std::vector<LiveEntry> m_liveRows;
    int m_sectionBuilds = 0;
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
