#include "Features/Tools/Agents/AgentWindow.h"

#include "Design/ScreenFit.h"

#include "Base/AssignIfChanged.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/WindowRouter.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/RowLabel.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolIcons.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentViewParts.h"
#include "Features/Tools/ToolsSettings.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace quillmar {

using AgentViewParts::fromStd;
using AgentViewParts::makeSegmented;

namespace {

const QString kAutosaveName = QStringLiteral("Quillmar.aiAgents.v2");

/// Holds a scroll area's content at its height for the view's width. Its wrapped texts ask, as
/// their least heights, for what they would need at a narrow width: the area counts that and
/// shows a scroll bar beside content that fits.
class ContentHeightHold : public QObject {
public:
    explicit ContentHeightHold(QScrollArea* area) : QObject(area), m_area(area) {
        area->widget()->installEventFilter(this);
        area->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((watched == m_area->widget() && event->type() == QEvent::LayoutRequest) ||
            (watched == m_area->viewport() && event->type() == QEvent::Resize))
            hold();
        return false;
    }

private:
    void hold() {
        QWidget* content = m_area->widget();
        const int needs =
            content->hasHeightForWidth() ? content->heightForWidth(m_area->viewport()->width()) : 0;
        if (needs != content->minimumHeight()) content->setMinimumHeight(std::max(0, needs));
    }
    QScrollArea* m_area;
};

}  // namespace

// --- The view ----------------------------------------------------------------

AgentPeriod AgentUsageView::period() const {
    return AgentPeriods::fromRaw(m_settings.agentPeriod().toStdString()).value_or(AgentPeriod::week);
}

AgentUsageView::AgentUsageView(AgentUsage& usage, ToolsSettings& settings, QWidget* parent)
    : QWidget(parent), m_usage(usage), m_settings(settings) {
    setObjectName(QStringLiteral("agentUsageView"));
    // Column.
    // Both sides take the window's whole height: the column window sits
    // content that does not ask for it at the top, at its natural height.
    auto* side = new QWidget;
    side->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    m_columnTitle = new ColumnTitle(QStringLiteral("AI agents"), QString());
    sideLayout->addWidget(m_columnTitle);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    // Not marked translucent: that clears it to nothing when the window is
    // drawn into a picture.
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(8, 10, 8, 12);
    m_rows->setSpacing(2);
    scroll->setWidget(list);
    // setWidget turns the contents' own background painting on; the tone
    // painted behind shows through only without it.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    sideLayout->addWidget(scroll, 1);
    auto* divider = new Hairline(0);
    sideLayout->addWidget(divider);
    m_checks = new ColumnSwitch(QStringLiteral("Check plan limits"), m_settings.checkAgentLimits.get(),
                                [this](bool on) {
                                    m_settings.checkAgentLimits.set(on);
                                    m_usage.settingsChanged();
                                });
    m_checks->setObjectName(QStringLiteral("checkLimits"));
    m_checks->setToolTip(QStringLiteral("Asks Claude Code and Codex for your plan limits in the background"));
    auto* checksHolder = new QWidget;
    auto* checksLayout = new QVBoxLayout(checksHolder);
    checksLayout->setContentsMargins(18, 12, 18, 4);
    checksLayout->addWidget(m_checks);
    sideLayout->addWidget(checksHolder);
    auto* chevron = new SymbolView(QStringLiteral("chevron.right"), 10, TextStyle::tertiary);
    auto* settingsRow = new ColumnRow(
        QStringLiteral("Agents and alerts"), QStringLiteral("gearshape"), false, std::nullopt, false,
        std::nullopt,
        [] {
            const SettingsEnvironment& env = SettingsEnvironment::current();
            if (env.openSettings)
                env.openSettings(SettingsSelection::module(QStringLiteral("tools.agents")));
            else
                WindowRouter::shared().openSettings();
        },
        chevron);
    settingsRow->setObjectName(QStringLiteral("agentsSettingsRow"));
    settingsRow->setToolTip(QStringLiteral("Which agents to track, limit warnings and notifications"));
    auto* settingsHolder = new QWidget;
    auto* settingsLayout = new QVBoxLayout(settingsHolder);
    settingsLayout->setContentsMargins(8, 8, 8, 8);
    settingsLayout->addWidget(settingsRow);
    sideLayout->addWidget(settingsHolder);

    // Pane.
    auto* pane = new QWidget;
    pane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    auto* accessory = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->setSpacing(8);
    QStringList periodLabels;
    for (AgentPeriod p : AgentPeriods::all) periodLabels << AgentPeriods::title(p);
    accessoryRow->addWidget(makeSegmented(
        periodLabels, int(period()), QStringLiteral("period"),
        [this](int i) {
            m_settings.agentPeriodRaw.set(
                QString::fromLatin1(AgentPeriods::rawValue(AgentPeriods::all[size_t(i)])));
        },
        &m_periods));
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("refreshLimits"));
    Symbols::setIcon(m_refresh, QStringLiteral("arrow.clockwise"), 14);
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_usage.refreshLimits(); });
    accessoryRow->addWidget(m_refresh);
    m_header = new PaneHeader(QStringLiteral("All agents"), QString(), nullptr, accessory);
    paneLayout->addWidget(m_header);
    auto* body = new QWidget;
    m_paneBody = new QStackedLayout(body);
    m_empty =
        new EmptyState(QStringLiteral("sparkle"), QStringLiteral("No coding agents found"),
                       QStringLiteral("Quillmar reads the local logs of Claude Code, Codex, OpenCode and "
                                      "GitHub Copilot. Use one and its work shows up here."));
    m_paneBody->addWidget(m_empty);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("agentSections"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    auto* inner = new QWidget;
    m_sections = new QVBoxLayout(inner);
    m_sections->setContentsMargins(28, 6, 28, 24);
    m_sections->setSpacing(28);
    m_sections->addStretch(1);
    m_scroll->setWidget(inner);
    new ContentHeightHold(m_scroll);
    inner->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_paneBody->addWidget(m_scroll);
    paneLayout->addWidget(body, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ColumnWindow(248, side, pane));

    connect(&m_usage, &AgentUsage::snapshotChanged, this, &AgentUsageView::refresh);
    connect(&m_usage, &AgentUsage::limitsChanged, this, &AgentUsageView::refresh);
    m_settings.watchAgentSettings(this, [this] { refresh(); });
    // Colours are taken when a section is built: a new appearance builds them all again.
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] {
        m_columnBuilt = false;
        m_heroKey.reset();
        m_limitsKey.reset();
        m_liveKey.reset();
        m_chartsKey.reset();
        m_breakdownsKey.reset();
        refresh();
    });
    // Elapsed times move on their own: only those texts change.
    auto* tick = new QTimer(this);
    tick->setTimerType(Qt::CoarseTimer);
    connect(tick, &QTimer::timeout, this, [this] {
        if (isVisible() && !m_liveRows.empty()) updateTimes();
    });
    tick->start(1000);
    // Limit rows move windows to "renewed" and advance their paces and reset
    // times on their own; the section follows when one of its texts changed.
    auto* limitTick = new QTimer(this);
    limitTick->setTimerType(Qt::CoarseTimer);
    connect(limitTick, &QTimer::timeout, this, [this] {
        if (isVisible()) updatePane();
    });
    limitTick->start(30000);
    refresh();
}

void AgentUsageView::select(std::optional<AgentKind> agent) {
    if (agent == m_agent) return;
    m_agent = agent;
    refresh();
}

void AgentUsageView::setMetric(ChartMetric metric) {
    if (metric == m_metric) return;
    m_metric = metric;
    updatePane();
}

void AgentUsageView::refresh() {
    const auto visible = m_usage.visibleAgents();
    if (m_agent && std::find(visible.begin(), visible.end(), *m_agent) == visible.end()) m_agent.reset();
    updateColumn();
    updatePane();
}

void AgentUsageView::updateColumn() {
    const AgentSnapshot& snap = m_usage.snapshot();
    const auto visible = m_usage.visibleAgents();
    const AgentPeriod period = this->period();
    m_columnTitle->setDetail(snap.isScanning       ? QStringLiteral("Reading logs…")
                             : visible.size() == 1 ? QStringLiteral("1 agent")
                                                   : QStringLiteral("%1 agents").arg(visible.size()));
    // The rows themselves are made again only when the agents listed change.
    if (!m_columnBuilt || visible != m_columnAgents) {
        m_columnBuilt = true;
        m_columnAgents = visible;
        m_columnRows.clear();
        m_groupTitle = nullptr;
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto row = [&](const QString& title, const QString& symbol, std::optional<AgentKind> agent) {
            auto* trailing = new QWidget;
            auto* t = new QHBoxLayout(trailing);
            t->setContentsMargins(0, 0, 0, 0);
            t->setSpacing(6);
            auto* dot = new QWidget;
            dot->setFixedSize(5, 5);
            dot->setStyleSheet(
                QStringLiteral("background:%1;border-radius:2px;").arg(Theme::accent().name()));
            dot->setToolTip(QStringLiteral("Working now"));
            dot->setObjectName(QStringLiteral("workingDot"));
            t->addWidget(dot);
            auto* count = new ColumnCount(QString());
            t->addWidget(count);
            auto* r = new ColumnRow(
                title, symbol, false, std::nullopt, false, std::nullopt, [this, agent] { select(agent); },
                trailing);
            r->setObjectName(agent ? QStringLiteral("agentRow.") +
                                         QString::fromLatin1(AgentKinds::rawValue(*agent))
                                   : QStringLiteral("agentRow.all"));
            m_rows->addWidget(r);
            m_columnRows.push_back({agent, r, count, dot});
        };
        row(QStringLiteral("All agents"), QStringLiteral("sparkles"), std::nullopt);
        if (!visible.empty()) {
            m_groupTitle = new ColumnGroupTitle(QString());
            m_rows->addWidget(m_groupTitle);
        }
        for (AgentKind k : visible) row(AgentKinds::title(k), AgentKinds::symbol(k), k);
        m_rows->addStretch(1);
    }
    if (m_groupTitle)
        m_groupTitle->setTitle(period == AgentPeriod::today
                                   ? QStringLiteral("Today")
                                   : QStringLiteral("Last ") + AgentPeriods::title(period));
    const UsageReport& report = m_usage.report(period, std::nullopt);
    AgentSet working;
    for (const LiveSession& s : snap.live)
        if (s.state == LiveSession::State::working) working.insert(s.agent);
    for (const ColumnEntry& entry : m_columnRows) {
        int64_t tokens = report.totals.tokens.total();
        if (entry.agent) {
            tokens = 0;
            for (const auto& slice : report.byAgent)
                if (slice.agent == entry.agent) {
                    tokens = slice.totals.tokens.total();
                    break;
                }
        }
        entry.row->setSelected(m_agent == entry.agent);
        entry.count->setText(tokens > 0 ? AgentFormat::tokens(tokens) : QStringLiteral("\u2013"));
        entry.dot->setVisible(entry.agent ? working.count(*entry.agent) > 0 : !working.empty());
    }
    m_checks->setOn(m_settings.checkAgentLimits.get());
}

std::vector<AgentKind> AgentUsageView::limitAgents() const {
    std::vector<AgentKind> kept;
    for (AgentKind k : m_agent ? std::vector<AgentKind>{*m_agent} : m_usage.visibleAgents())
        if (k == AgentKind::claude || k == AgentKind::codex) kept.push_back(k);
    return kept;
}

std::vector<LiveSession> AgentUsageView::liveSessions() const {
    std::vector<LiveSession> sessions;
    for (const LiveSession& s : m_usage.snapshot().live)
        if (!m_agent || s.agent == *m_agent) sessions.push_back(s);
    if (sessions.size() > 8) sessions.resize(8);
    return sessions;
}

void AgentUsageView::placeSection(Section section, QWidget* widget) {
    ++m_sectionBuilds;
    QWidget* old = m_placed[section];
    m_placed[section] = widget;
    if (old) {
        m_sections->removeWidget(old);
        // Possibly the sender of what asked for this: it goes once that is over,
        // out of the view already.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (!widget) return;
    widget->setMaximumWidth(940);
    int at = 0;
    for (int i = 0; i < section; ++i)
        if (m_placed[i]) ++at;
    m_sections->insertWidget(at, widget);
    widget->show();
}

void AgentUsageView::updatePane() {
    const AgentSnapshot& snap = m_usage.snapshot();
    const auto visible = m_usage.visibleAgents();
    const AgentPeriod period = this->period();
    m_header->setTitle(m_agent ? AgentKinds::title(*m_agent) : QStringLiteral("All agents"));
    m_header->setSubtitle(AgentViewText::liveText(snap, m_agent));
    if (auto* b = m_periods->button(int(period)); b && !b->isChecked()) b->setChecked(true);
    const bool checks = m_settings.checkAgentLimits.get();
    m_refresh->setEnabled(checks);
    m_refresh->setToolTip(checks ? QStringLiteral("Check plan limits now")
                                 : QStringLiteral("Limit checks are off"));
    if (visible.empty() && !snap.isScanning) {
        m_paneBody->setCurrentWidget(m_empty);
        return;
    }
    const UsageReport& report = m_usage.report(period, m_agent);
    std::vector<std::pair<Section, std::function<QWidget*()>>> builds;
    if (assignIfChanged(m_heroKey, {std::tuple(report, snap.isScanning, snap.scannedBytes)}))
        builds.emplace_back(heroSection, [this, &report] { return makeHero(report); });
    const auto limits = limitAgents();
    if (assignIfChanged(m_limitsKey, {limitsKey(limits)}))
        builds.emplace_back(limitsSection,
                            [this, limits] { return limits.empty() ? nullptr : makeLimits(limits); });
    m_liveShown = liveSessions();
    decltype(m_liveKey)::value_type liveKey;
    for (const LiveSession& s : m_liveShown)
        liveKey.emplace_back(s.agent, s.session, s.project, s.state, s.turnTokens >= 1, s.turnCost >= 0.01);
    if (assignIfChanged(m_liveKey, {liveKey}))
        builds.emplace_back(liveSection, [this] { return makeLive(m_liveShown); });
    std::vector<HourPoint> hours;
    for (const HourPoint& h : snap.hours)
        if (!m_agent || h.agent == *m_agent) hours.push_back(h);
    if (assignIfChanged(m_chartsKey, {std::tuple(report.days, report.period, hours, m_metric, m_agent,
                                                 agentStartOfDay(agentNow()))}))
        builds.emplace_back(chartsSection, [this, &report, hours] { return makeCharts(report, hours); });
    if (assignIfChanged(m_breakdownsKey, {std::tuple(report.byModel, report.byProject, report.totals,
                                                     m_showAllProjects, m_agent)}))
        builds.emplace_back(breakdownsSection, [this, &report] { return makeBreakdowns(report); });
    if (!m_placed[footerSection]) builds.emplace_back(footerSection, [this] { return makeFooter(); });
    if (!builds.empty()) {
        // New sections replace old ones while nothing paints: no frame ever
        // shows the pane half built or empty.
        const bool painting = updatesEnabled();
        setUpdatesEnabled(false);
        for (const auto& [section, build] : builds) placeSection(section, build());
        m_paneBody->setCurrentWidget(m_scroll);
        m_sections->activate();
        setUpdatesEnabled(painting);
    }
    m_paneBody->setCurrentWidget(m_scroll);
    updateTimes();
}

void AgentUsageView::updateTimes() {
    const AgentDate now = agentNow();
    for (size_t i = 0; i < m_liveRows.size() && i < m_liveShown.size(); ++i) {
        const LiveSession& s = m_liveShown[i];
        const LiveEntry& entry = m_liveRows[i];
        entry.row->setTitle(s.project.empty() ? AgentKinds::title(s.agent) : fromStd(s.project));
        entry.row->setSubtitle(AgentViewText::sessionSubtitle(s, now));
        if (entry.tokens) entry.tokens->setText(AgentFormat::tokens(s.turnTokens));
        if (entry.cost) entry.cost->setText(AgentFormat::money(s.turnCost));
    }
}

QStringList AgentUsageView::limitsKey(const std::vector<AgentKind>& agents) const {
    // Everything the section shows, down to its texts that follow the clock.
    const AgentDate now = agentNow();
    QStringList key{QString::number(m_settings.checkAgentLimits.get())};
    for (AgentKind k : agents) {
        const AgentLimits limits = m_usage.limits(k);
        key << QString::fromLatin1(AgentKinds::rawValue(k)) << QString::number(int(limits.status))
            << fromStd(limits.plan.value_or(""))
            << (limits.updated
                    ? Format::relative(QDateTime::fromMSecsSinceEpoch(int64_t(*limits.updated * 1000)))
                    : QString())
            << QString::number(limits.resetCredits.value_or(-1));
        for (const LimitWindow& w : limits.windows)
            key << fromStd(w.title) << QString::number(w.usedPercent) << AgentFormat::reset(w.resetsAt, now)
                << AgentViewText::paceText(w, now);
        key << AgentViewText::limitStatus(limits, m_settings.checkAgentLimits.get(),
                                          m_usage.estimatedClaudeWindow());
    }
    return key;
}

// --- The window ----------------------------------------------------------------

AgentWindowController& AgentWindowController::shared() {
    static AgentWindowController* instance = new AgentWindowController;
    return *instance;
}

void AgentWindowController::show() {
    if (!FeatureStore::shared().isEnabled(FeatureID::aiAgents)) return;
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    auto* view = new AgentUsageView(AgentUsage::shared(), ToolsSettings::shared());
    view->setWindowTitle(QStringLiteral("AI agents"));
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setMinimumSize(820, 540);
    // The size the window had when it last closed, centred on the screen.
    view->resize(
        WindowRouter::savedSize(kAutosaveName).value_or(QSize(1000, 720)).expandedTo(QSize(820, 540)));
    ScreenFit::centre(view);
    view->installEventFilter(this);
    m_window = view;
    AgentUsage::shared().claim(QStringLiteral("window"));
    view->show();
    view->raise();
    view->activateWindow();
}

void AgentWindowController::close() {
    if (m_window) m_window->close();
}

bool AgentWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        WindowRouter::saveSize(kAutosaveName, m_window->size());
        AgentUsage::shared().release(QStringLiteral("window"));
        m_window->removeEventFilter(this);
        m_window = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillmar
