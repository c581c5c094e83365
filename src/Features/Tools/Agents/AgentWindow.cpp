#include "Features/Tools/Agents/AgentWindow.h"

#include "Base/AssignIfChanged.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/WindowRouter.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/Meter.h"
#include "Design/RowLabel.h"
#include "Design/SectionHeader.h"
#include "Design/SegmentedBar.h"
#include "Design/StatBlock.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Tools/Agents/AgentPricing.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/ToolsSettings.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QAbstractButton>
#include <QBarSet>
#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QGraphicsLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>
#include <functional>

namespace quillmar {

namespace {

const QString kAgentDot = QStringLiteral(" \u00B7 ");
const QString kAutosaveName = QStringLiteral("Quillmar.aiAgents.v2");

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

QWidget* makeColumn(QWidget* parent, int spacing, QVBoxLayout** out = nullptr) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    if (out) *out = l;
    return w;
}

TextLabel* makeLabel(const QString& t, const QFont& font, TextStyle style, QWidget* parent = nullptr) {
    return new TextLabel(t, font, style, parent);
}

/// A capsule with the state of a live session.
class StateChip : public QWidget {
public:
    explicit StateChip(LiveSession::State state, QWidget* parent = nullptr)
        : QWidget(parent), m_state(state) {
        setFixedSize(sizeHint());
    }
    QString label() const {
        switch (m_state) {
            case LiveSession::State::working: return QStringLiteral("Working");
            case LiveSession::State::waiting: return QStringLiteral("Idle");
            case LiveSession::State::finished: return QStringLiteral("Done");
            case LiveSession::State::stopped: return QStringLiteral("Stopped");
        }
        return {};
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(Theme::font(10.5, QFont::DemiBold));
        return QSize(int(std::ceil(fm.horizontalAdvance(label()) + 16)), 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool working = m_state == LiveSession::State::working;
        p.setPen(Qt::NoPen);
        p.setBrush(working ? Theme::accent() : Theme::primary(0.07));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setFont(Theme::font(10.5, QFont::DemiBold));
        p.setPen(working ? Theme::onAccent() : Theme::secondaryLabel());
        p.drawText(rect(), Qt::AlignCenter, label());
    }

private:
    LiveSession::State m_state;
};

/// A small segmented control: checkable buttons in a rounded track.
QWidget* makeSegmented(const QStringList& labels, int current, const QString& name,
                       std::function<void(int)> chosen, QButtonGroup** groupOut = nullptr) {
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    auto* group = new QButtonGroup(holder);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QToolButton(holder);
        b->setText(labels[i]);
        b->setCheckable(true);
        b->setChecked(i == current);
        b->setAutoRaise(true);
        b->setFont(Theme::font(11.5, QFont::Medium));
        b->setObjectName(name + QStringLiteral(".") + QString::number(i));
        group->addButton(b, i);
        row->addWidget(b);
    }
    QObject::connect(group, &QButtonGroup::idClicked, holder, [chosen](int id) { chosen(id); });
    // Style sheets hold colours, not roles: they are written again when the appearance changes.
    auto restyle = [holder, group, name] {
        for (QAbstractButton* b : group->buttons())
            b->setStyleSheet(
                QStringLiteral("QToolButton{padding:2px 10px;border-radius:5px;color:%1;}"
                               "QToolButton:checked{background:%2;color:%1;}")
                    .arg(Theme::label().name(QColor::HexArgb), Theme::primary(0.12).name(QColor::HexArgb)));
        holder->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:7px;}")
                                  .arg(name, Theme::primary(0.05).name(QColor::HexArgb)));
    };
    restyle();
    QObject::connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, holder, restyle);
    holder->setAttribute(Qt::WA_StyledBackground);
    if (groupOut) *groupOut = group;
    return holder;
}

QChartView* makeChartView(QChart* chart, int height) {
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    // Room above the plot for half of the top value's label.
    chart->setMargins(QMargins(0, 8, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(height);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

void styleAxis(QValueAxis* axis) {
    axis->setLabelsFont(Theme::font(10));
    axis->setLabelsColor(Theme::secondaryLabel());
    axis->setLineVisible(false);
}

// A value axis from 0 with about `count` round steps (1, 2, 2.5 or 5 times a
// power of ten; whole tokens), labelled with the window's own number texts.
QCategoryAxis* makeValueAxis(double max, int count, bool money) {
    if (!(max > 0) || !std::isfinite(max)) max = 1;
    const double rough = max / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (m * power >= rough) {
            step = m * power;
            break;
        }
    if (!money) step = std::max(1.0, std::ceil(step));
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-step / 1000);
    QString last;
    double top = 0;
    for (int i = 0; top < max * (1 - 1e-9); ++i) {
        top = i * step;
        const QString text = money ? AgentFormat::money(top) : AgentFormat::tokens(int64_t(std::trunc(top)));
        if (text != last) axis->append(text, top);  // labels name categories: each once
        last = text;
    }
    axis->setRange(0, top);
    styleAxis(axis);
    axis->setGridLineColor(Theme::primary(0.06));
    return axis;
}

// A category direction over indices 0 to n - 1, labelled only at `labels`.
QCategoryAxis* makeIndexAxis(int n, const std::vector<std::pair<int, QString>>& labels) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-1);
    for (const auto& [at, text] : labels) axis->append(text, at);
    axis->setRange(-0.5, n - 0.5);
    axis->setGridLineVisible(false);
    styleAxis(axis);
    return axis;
}

}  // namespace

// --- Texts -------------------------------------------------------------------

namespace AgentViewText {

QColor inkShade(int i) {
    static const double opacities[] = {1.0, 0.72, 0.52, 0.38, 0.27, 0.19, 0.13, 0.09};
    QColor c = Theme::accent();
    c.setAlphaF(float(opacities[std::clamp(i, 0, 7)]));
    return c;
}

QColor seriesColor(const QString& series, const QStringList& all) {
    for (AgentKind k : AgentKinds::all)
        if (series == AgentKinds::shortTitle(k)) return inkShade(AgentKinds::index(k));
    const qsizetype at = all.indexOf(series);
    return inkShade(int(std::min<qsizetype>(at < 0 ? 0 : at, 7)));
}

QString liveText(const AgentSnapshot& snapshot, std::optional<AgentKind> agent) {
    int n = 0;
    for (const LiveSession& s : snapshot.live)
        if (s.state == LiveSession::State::working && (!agent || s.agent == *agent)) ++n;
    if (n == 0)
        return snapshot.isScanning ? QStringLiteral("Reading logs…")
                                   : QStringLiteral("Nothing running right now");
    QString out = n == 1 ? QStringLiteral("1 session working") : QStringLiteral("%1 sessions working").arg(n);
    double rate = 0;
    for (const auto& [k, r] : snapshot.burn)
        if (!agent || k == *agent) rate += r;
    if (rate > 0 && std::isfinite(rate) && rate < 9.0e18)
        out += kAgentDot + AgentFormat::tokens(int64_t(std::trunc(rate))) + QStringLiteral(" tokens an hour");
    return out;
}

QString paceText(const LimitWindow& w, AgentDate now) {
    if (!w.resetsAt || !w.windowMinutes || *w.windowMinutes <= 0) return {};
    const double length = double(*w.windowMinutes) * 60;
    double e = 1 - (*w.resetsAt - now) / length;
    if (std::isnan(e) || e < 0) return {};
    if (e >= 1)
        e = 1;
    else if (e <= 0.05 + 1e-9)  // too early to judge; the margin absorbs rounding of the times
        return {};
    const double u = std::clamp(w.usedPercent / 100, 0.0, 1.0);
    const double d = u - e;
    if (d > 0.1) return QStringLiteral("Ahead of pace");
    if (d < -0.1) return QStringLiteral("Room to spare");
    return QStringLiteral("On pace");
}

QString limitStatus(const AgentLimits& limits, bool checksOn,
                    std::optional<std::pair<AgentDate, AgentDate>> estimate) {
    switch (limits.status) {
        case AgentLimits::Status::checking: return QStringLiteral("Checking your plan…");
        case AgentLimits::Status::notInstalled:
            return QStringLiteral("Its command-line tool isn't installed");
        case AgentLimits::Status::signedOut:
            return QStringLiteral("Signed out. Sign in with the agent's own tool.");
        case AgentLimits::Status::outdated: return QStringLiteral("Update the agent's tool to see limits");
        case AgentLimits::Status::unreachable: return QStringLiteral("Couldn't reach your account just now");
        case AgentLimits::Status::noPlan: return QStringLiteral("No plan limits for this sign-in");
        case AgentLimits::Status::ok:
        case AgentLimits::Status::unavailable: break;
    }
    if (limits.agent == AgentKind::claude && estimate) {
        const auto time = [](AgentDate t) {
            return QLocale().toString(QDateTime::fromMSecsSinceEpoch(int64_t(t * 1000)).time(),
                                      QLocale::ShortFormat);
        };
        return QStringLiteral("Current 5-hour window started ") + time(estimate->first) +
               QStringLiteral(", renews about ") + time(estimate->second);
    }
    return checksOn ? QStringLiteral("No limits reported yet")
                    : QStringLiteral("Turn on limit checks in Settings to see them");
}

QString hourLabel(int hour) {
    // The hour alone, with the day-half marker where the locale writes one.
    const QLocale locale;
    const bool twelve = locale.timeFormat(QLocale::ShortFormat).contains(u'a', Qt::CaseInsensitive);
    return locale.toString(QTime(hour, 0), twelve ? QStringLiteral("h AP") : QStringLiteral("HH"));
}

QString sessionSubtitle(const LiveSession& s, AgentDate now) {
    QStringList parts{AgentKinds::shortTitle(s.agent)};
    if (!s.model.empty()) parts << fromStd(AgentPricing::displayName(s.model));
    switch (s.state) {
        case LiveSession::State::working:
            if (s.turnStarted)
                parts << QStringLiteral("working for ") + AgentFormat::elapsed(now - *s.turnStarted);
            break;
        case LiveSession::State::waiting:
            parts << QStringLiteral("quiet for ") + AgentFormat::elapsed(now - s.lastActivity);
            break;
        case LiveSession::State::finished:
        case LiveSession::State::stopped:
            parts << Format::relative(QDateTime::fromMSecsSinceEpoch(int64_t(s.lastActivity * 1000)),
                                      QDateTime::fromMSecsSinceEpoch(int64_t(now * 1000)))
                         .toLower();
            break;
    }
    return parts.join(kAgentDot);
}

}  // namespace AgentViewText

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
    m_refresh->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), 14, Theme::label()));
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

QWidget* AgentUsageView::makeHero(const UsageReport& report) {
    const AgentSnapshot& snap = m_usage.snapshot();
    QVBoxLayout* l;
    QWidget* hero = makeColumn(nullptr, 16, &l);
    hero->setObjectName(QStringLiteral("agentHero"));
    if (snap.isScanning) {
        auto* line = new QWidget;
        auto* r = new QHBoxLayout(line);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(8);
        auto* spinner = new QProgressBar;
        spinner->setRange(0, 0);
        spinner->setFixedSize(16, 4);
        spinner->setTextVisible(false);
        r->addWidget(spinner);
        auto* label = makeLabel(
            QStringLiteral("Reading ") +
                Format::bytes(uint64_t(std::max<int64_t>(0, snap.scannedBytes)), Format::ByteStyle::file) +
                QStringLiteral(" of agent logs. Totals fill in as it goes."),
            Theme::rowSubtitle(), TextStyle::secondary);
        label->setObjectName(QStringLiteral("readingLine"));
        r->addWidget(label, 1);
        l->addWidget(line);
    }
    const int64_t total = report.totals.tokens.total();
    auto* figures = new QWidget;
    auto* f = new QHBoxLayout(figures);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(20);
    const QFont big = Theme::font(40, QFont::DemiBold, Theme::Design::rounded);
    auto block = [&](const QString& caption, const QString& value, const QString& name,
                     std::optional<QString> note) {
        QVBoxLayout* b;
        QWidget* w = makeColumn(nullptr, 2, &b);
        b->addWidget(makeLabel(caption, Theme::caption(), TextStyle::secondary));
        auto* v = makeLabel(value, big, TextStyle::primary);
        v->setNumericTransition(true);
        v->setObjectName(name);
        b->addWidget(v);
        if (note) {
            auto* n = makeLabel(*note, Theme::rowSubtitle(), TextStyle::tertiary);
            n->setObjectName(QStringLiteral("unpricedNote"));
            b->addWidget(n);
        }
        f->addWidget(w, 0, Qt::AlignTop);
    };
    const QString caption = report.period == AgentPeriod::today
                                ? QStringLiteral("Tokens today")
                                : QStringLiteral("Tokens, last ") + AgentPeriods::title(report.period);
    block(caption, AgentFormat::tokens(total), QStringLiteral("heroTokens"), std::nullopt);
    block(QStringLiteral("API value"), AgentFormat::money(report.totals.cost), QStringLiteral("heroValue"),
          report.totals.unpriced >= 1
              ? std::optional<QString>(QString::number(report.totals.unpriced) +
                                       QStringLiteral(" responses from unpriced models"))
              : std::nullopt);
    f->addStretch(1);
    auto* requests =
        new StatBlock(QStringLiteral("Requests"), QLocale().toString(qlonglong(report.totals.requests)),
                      std::nullopt, Theme::statNumber());
    requests->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    f->addWidget(requests, 0, Qt::AlignTop);
    l->addWidget(figures);
    if (total > 0) {
        const TokenCounts& t = report.totals.tokens;
        const std::pair<const char*, std::pair<const char*, int64_t>> kinds[] = {
            {"input", {"Input", t.input}},
            {"output", {"Output", t.output}},
            {"read", {"Cache read", t.cacheRead}},
            {"write", {"Cache write", t.cacheWrite + t.cacheWrite1h}}};
        std::vector<SegmentedBar::Segment> segments;
        auto* legend = new QWidget;
        auto* lr = new QHBoxLayout(legend);
        lr->setContentsMargins(0, 0, 0, 0);
        lr->setSpacing(16);
        int i = 0;
        for (const auto& [id, entry] : kinds) {
            segments.push_back(
                {QString::fromLatin1(id), double(entry.second) / double(total), AgentViewText::inkShade(i)});
            lr->addWidget(new LegendItem(AgentViewText::inkShade(i), QString::fromLatin1(entry.first),
                                         AgentFormat::tokens(entry.second)));
            ++i;
        }
        lr->addStretch(1);
        auto* bar = new SegmentedBar(segments, 8);
        bar->setObjectName(QStringLiteral("tokenKinds"));
        l->addWidget(bar);
        l->addWidget(legend);
    }
    return hero;
}

QWidget* AgentUsageView::makeLimits(const std::vector<AgentKind>& kept) {
    const bool checks = m_settings.checkAgentLimits.get();
    const AgentDate now = agentNow();
    QVBoxLayout* l;
    QWidget* section = makeColumn(nullptr, 12, &l);
    section->setObjectName(QStringLiteral("planLimits"));
    auto* header = new SectionHeader(QStringLiteral("Plan limits"));
    if (!checks) header->setAccessoryText(QStringLiteral("Checking with the agents' tools is off"));
    l->addWidget(header);
    for (size_t i = 0; i < kept.size(); ++i) {
        const AgentLimits limits = m_usage.limits(kept[i]);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("limitRow.") + QString::fromLatin1(AgentKinds::rawValue(kept[i])));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(16);
        auto* left = new QWidget;
        left->setFixedWidth(190);
        auto* lh = new QHBoxLayout(left);
        lh->setContentsMargins(0, 0, 0, 0);
        lh->setSpacing(8);
        lh->addWidget(new IconBadge(AgentKinds::symbol(kept[i]), std::nullopt, 26), 0, Qt::AlignTop);
        QVBoxLayout* names;
        QWidget* nameColumn = makeColumn(nullptr, 1, &names);
        names->addWidget(makeLabel(AgentKinds::title(kept[i]), Theme::rowTitle(), TextStyle::primary));
        QStringList sub;
        if (limits.plan) sub << fromStd(*limits.plan);
        if (limits.updated)
            sub << QStringLiteral("Updated ") +
                       Format::relative(QDateTime::fromMSecsSinceEpoch(int64_t(*limits.updated * 1000)))
                           .toLower();
        names->addWidget(makeLabel(sub.join(kAgentDot), Theme::rowSubtitle(), TextStyle::secondary));
        lh->addWidget(nameColumn, 1);
        r->addWidget(left, 0, Qt::AlignTop);
        QVBoxLayout* right;
        QWidget* rightColumn = makeColumn(nullptr, 10, &right);
        QStringList renewed;
        bool anyLive = false;
        for (const LimitWindow& w : limits.windows) {
            if (w.resetsAt && *w.resetsAt <= now) {
                renewed << fromStd(w.title);
                continue;
            }
            anyLive = true;
            QVBoxLayout* m;
            QWidget* meterRow = makeColumn(nullptr, 4, &m);
            auto* head = new QHBoxLayout;
            head->addWidget(makeLabel(fromStd(w.title), Theme::font(12, QFont::Medium), TextStyle::primary));
            head->addStretch(1);
            head->addWidget(makeLabel(AgentFormat::percent(w.usedPercent),
                                      Theme::font(13, QFont::DemiBold, Theme::Design::rounded),
                                      TextStyle::primary));
            m->addLayout(head);
            m->addWidget(new Meter(std::clamp(w.usedPercent / 100, 0.0, 1.0), 0.75, 0.9, 6));
            auto* foot = new QHBoxLayout;
            foot->addWidget(
                makeLabel(AgentFormat::reset(w.resetsAt, now), Theme::font(10.5), TextStyle::secondary));
            foot->addStretch(1);
            foot->addWidget(
                makeLabel(AgentViewText::paceText(w, now), Theme::font(10.5), TextStyle::secondary));
            m->addLayout(foot);
            right->addWidget(meterRow);
        }
        if (!anyLive) {
            auto* status =
                makeLabel(AgentViewText::limitStatus(limits, checks, m_usage.estimatedClaudeWindow()),
                          Theme::rowSubtitle(), TextStyle::secondary);
            status->setObjectName(QStringLiteral("limitStatus"));
            right->addWidget(status);
        }
        if (!renewed.isEmpty())
            right->addWidget(makeLabel(
                renewed.join(QStringLiteral(", ")) + QStringLiteral(" renewed; waiting for a new reading"),
                Theme::rowSubtitle(), TextStyle::tertiary));
        if (limits.resetCredits && *limits.resetCredits >= 1)
            right->addWidget(makeLabel(
                *limits.resetCredits == 1
                    ? QStringLiteral("1 banked reset available in Codex")
                    : QStringLiteral("%1 banked resets available in Codex").arg(*limits.resetCredits),
                Theme::rowSubtitle(), TextStyle::secondary));
        r->addWidget(rightColumn, 1);
        l->addWidget(row);
        if (i + 1 < kept.size()) l->addWidget(new Hairline(0));
    }
    return section;
}

QWidget* AgentUsageView::makeLive(const std::vector<LiveSession>& sessions) {
    m_liveRows.clear();
    QVBoxLayout* l;
    QWidget* section = makeColumn(nullptr, 8, &l);
    section->setObjectName(QStringLiteral("liveWork"));
    l->addWidget(new SectionHeader(QStringLiteral("Live work")));
    if (sessions.empty()) {
        auto* none = makeLabel(QStringLiteral("Nothing running. Sessions show up here while an agent works."),
                               Theme::rowSubtitle(), TextStyle::secondary);
        none->setContentsMargins(4, 0, 4, 0);
        l->addWidget(none);
        return section;
    }
    QVBoxLayout* rows;
    QWidget* list = makeColumn(nullptr, 0, &rows);
    const size_t shown = sessions.size();
    for (size_t i = 0; i < shown; ++i) {
        const LiveSession& s = sessions[i];
        LiveEntry entry;
        auto* trailing = new QWidget;
        auto* t = new QHBoxLayout(trailing);
        t->setContentsMargins(0, 0, 0, 0);
        t->setSpacing(12);
        if (s.turnTokens >= 1) {
            QVBoxLayout* fig;
            QWidget* figures = makeColumn(nullptr, 0, &fig);
            entry.tokens = makeLabel(QString(), Theme::font(12, QFont::DemiBold, Theme::Design::rounded),
                                     TextStyle::primary);
            entry.tokens->setAlignment(Qt::AlignRight);
            fig->addWidget(entry.tokens);
            if (s.turnCost >= 0.01) {
                entry.cost = makeLabel(QString(), Theme::font(10.5), TextStyle::secondary);
                entry.cost->setAlignment(Qt::AlignRight);
                fig->addWidget(entry.cost);
            }
            t->addWidget(figures);
        }
        t->addWidget(new StateChip(s.state));
        const bool working = s.state == LiveSession::State::working;
        // Texts come from updateTimes, as they do each second after.
        auto* row = new RowLabel(AgentKinds::symbol(s.agent), QString(), QString(),
                                 working ? std::optional<QColor>(Theme::accent()) : std::nullopt, trailing);
        row->setObjectName(QStringLiteral("liveRow"));
        rows->addWidget(row);
        entry.row = row;
        m_liveRows.push_back(entry);
        if (i + 1 < shown) rows->addWidget(new Hairline(46));
    }
    l->addWidget(list);
    return section;
}

QWidget* AgentUsageView::makeCharts(const UsageReport& report, const std::vector<HourPoint>& hours) {
    QVBoxLayout* l;
    QWidget* section = makeColumn(nullptr, 12, &l);
    section->setObjectName(QStringLiteral("charts"));
    const bool money = m_metric == ChartMetric::value;
    auto* header =
        new SectionHeader(m_agent ? QStringLiteral("By day and model") : QStringLiteral("By day and agent"));
    header->setAccessory(makeSegmented(
        {QStringLiteral("Tokens"), QStringLiteral("API value")}, int(m_metric), QStringLiteral("metric"),
        [this](int i) { setMetric(i == 0 ? ChartMetric::tokens : ChartMetric::value); }));
    l->addWidget(header);
    if (report.days.empty()) {
        l->addWidget(new EmptyState(QStringLiteral("chart.bar"), QStringLiteral("No usage in this period")));
    } else {
        // Days from the first to today, one place each; a label on every
        // day, or on every fifth in a month.
        QStringList series;
        for (const auto& p : report.days)
            if (!series.contains(fromStd(p.series))) series << fromStd(p.series);
        std::sort(series.begin(), series.end());
        const AgentDate first = report.days.front().day;
        const AgentDate today = agentStartOfDay(agentNow());
        std::vector<AgentDate> days;
        for (AgentDate d = first; d <= today + 1; d = agentAddDays(d, 1)) days.push_back(d);
        const int every = report.period == AgentPeriod::month ? 5 : 1;
        std::vector<std::pair<int, QString>> labels;
        for (size_t i = 0; i < days.size(); i += size_t(every))
            labels.emplace_back(
                int(i), QLocale().toString(QDateTime::fromMSecsSinceEpoch(int64_t(days[i] * 1000)).date(),
                                           QStringLiteral("d MMM")));
        double max = 0;
        std::vector<double> stack(days.size(), 0);
        auto* bars = new QStackedBarSeries;
        for (const QString& name : series) {
            auto* set = new QBarSet(name);
            std::vector<double> values(days.size(), 0);
            for (const auto& p : report.days) {
                if (fromStd(p.series) != name) continue;
                const auto at = std::lower_bound(days.begin(), days.end(), p.day - 1) - days.begin();
                if (size_t(at) < values.size()) values[size_t(at)] += money ? p.cost : double(p.tokens);
            }
            for (size_t i = 0; i < values.size(); ++i) {
                stack[i] += values[i];
                max = std::max(max, stack[i]);
            }
            for (double v : values) set->append(v);
            const QColor c = AgentViewText::seriesColor(name, series);
            set->setColor(c);
            set->setBorderColor(c);
            bars->append(set);
        }
        bars->setBarWidth(0.6);
        auto* chart = new QChart;
        chart->addSeries(bars);
        auto* x = makeIndexAxis(int(days.size()), labels);
        chart->addAxis(x, Qt::AlignBottom);
        bars->attachAxis(x);
        auto* y = makeValueAxis(max, 4, money);
        chart->addAxis(y, Qt::AlignLeft);
        bars->attachAxis(y);
        chart->legend()->setAlignment(Qt::AlignBottom);
        chart->legend()->setFont(Theme::font(10.5));
        chart->legend()->setLabelColor(Theme::secondaryLabel());
        auto* view = makeChartView(chart, 210);
        view->setObjectName(QStringLiteral("dayChart"));
        l->addWidget(view);
    }
    // Today by hour.
    if (!hours.empty()) {
        auto* hourHeader = new SectionHeader(QStringLiteral("Today by hour"));
        hourHeader->setContentsMargins(0, 8, 0, 0);
        l->addWidget(hourHeader);
        const AgentDate midnight = agentStartOfDay(agentNow());
        auto* bars = new QStackedBarSeries;
        double max = 0;
        std::vector<double> stack(24, 0);
        for (AgentKind k : AgentKinds::all) {
            std::vector<double> values(24, 0);
            bool any = false;
            for (const HourPoint& h : hours) {
                if (h.agent != k) continue;
                const int at = int((h.hour - midnight) / 3600);
                if (at < 0 || at >= 24) continue;
                values[size_t(at)] += money ? h.cost : double(h.tokens);
                any = true;
            }
            if (!any) continue;
            auto* set = new QBarSet(AgentKinds::shortTitle(k));
            for (size_t i = 0; i < 24; ++i) {
                set->append(values[i]);
                stack[i] += values[i];
                max = std::max(max, stack[i]);
            }
            const QColor c = AgentViewText::inkShade(AgentKinds::index(k));
            set->setColor(c);
            set->setBorderColor(c);
            bars->append(set);
        }
        bars->setBarWidth(0.7);
        auto* chart = new QChart;
        chart->addSeries(bars);
        std::vector<std::pair<int, QString>> labels;
        for (int hour = 0; hour < 24; hour += 3) labels.emplace_back(hour, AgentViewText::hourLabel(hour));
        auto* x = makeIndexAxis(24, labels);
        chart->addAxis(x, Qt::AlignBottom);
        bars->attachAxis(x);
        auto* y = makeValueAxis(max, 3, money);
        chart->addAxis(y, Qt::AlignLeft);
        bars->attachAxis(y);
        chart->legend()->setVisible(false);
        auto* view = makeChartView(chart, 120);
        view->setObjectName(QStringLiteral("hourChart"));
        l->addWidget(view);
    }
    return section;
}

QWidget* AgentUsageView::makeBreakdowns(const UsageReport& report) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("breakdowns"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    auto list = [&](const QString& title, const std::vector<UsageReport::Slice>& slices, bool showsAgent,
                    size_t limit) {
        QVBoxLayout* l;
        QWidget* w = makeColumn(nullptr, 8, &l);
        w->setObjectName(QStringLiteral("breakdown.") + title);
        l->addWidget(new SectionHeader(title));
        if (slices.empty()) {
            auto* none = makeLabel(QStringLiteral("Nothing yet"), Theme::rowSubtitle(), TextStyle::secondary);
            none->setContentsMargins(4, 0, 4, 0);
            l->addWidget(none);
        }
        const int64_t all = report.totals.tokens.total();
        for (size_t i = 0; i < std::min(slices.size(), limit); ++i) {
            const auto& s = slices[i];
            QVBoxLayout* r;
            QWidget* item = makeColumn(nullptr, 4, &r);
            item->setContentsMargins(4, 3, 4, 3);
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            if (showsAgent && s.agent)
                line->addWidget(new SymbolView(AgentKinds::symbol(*s.agent), 10, TextStyle::secondary));
            auto* name = makeLabel(fromStd(s.name), Theme::rowTitle(), TextStyle::primary);
            name->setMaxLines(1);
            line->addWidget(name, 1);
            line->addSpacing(6);
            line->addWidget(makeLabel(AgentFormat::tokens(s.totals.tokens.total()),
                                      Theme::font(12, QFont::DemiBold, Theme::Design::rounded),
                                      TextStyle::primary));
            const bool allUnpriced = s.totals.requests > 0 && s.totals.requests == s.totals.unpriced;
            auto* value =
                makeLabel(allUnpriced ? QStringLiteral("\u2014") : AgentFormat::money(s.totals.cost),
                          Theme::font(12), TextStyle::secondary);
            value->setMinimumWidth(64);
            value->setAlignment(Qt::AlignRight);
            line->addWidget(value);
            r->addLayout(line);
            const double share = all >= 1 ? double(s.totals.tokens.total()) / double(all) : 0;
            r->addWidget(new Meter(share, 2, 2, 4));
            item->setToolTip(QLocale().toString(qlonglong(s.totals.requests)) +
                             QStringLiteral(" requests · ") + AgentFormat::tokens(s.totals.tokens.input) +
                             QStringLiteral(" in · ") + AgentFormat::tokens(s.totals.tokens.output) +
                             QStringLiteral(" out · ") + AgentFormat::tokens(s.totals.tokens.cacheRead) +
                             QStringLiteral(" cache reads"));
            l->addWidget(item);
        }
        return w;
    };
    row->addWidget(list(QStringLiteral("Models"), report.byModel, !m_agent, 8), 1, Qt::AlignTop);
    QVBoxLayout* projects;
    QWidget* projectColumn = makeColumn(nullptr, 8, &projects);
    projects->addWidget(
        list(QStringLiteral("Projects"), report.byProject, false, m_showAllProjects ? 200 : 8));
    if (report.byProject.size() > 8) {
        auto* more =
            new QPushButton(m_showAllProjects ? QStringLiteral("Show fewer")
                                              : QStringLiteral("Show all %1").arg(report.byProject.size()));
        more->setObjectName(QStringLiteral("showAllProjects"));
        more->setFlat(true);
        more->setFont(Theme::caption());
        more->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:0 4px;text-align:left}")
                                .arg(Theme::accent().name()));
        connect(more, &QPushButton::clicked, this, [this] {
            m_showAllProjects = !m_showAllProjects;
            updatePane();
        });
        projects->addWidget(more, 0, Qt::AlignLeft);
    }
    row->addWidget(projectColumn, 1, Qt::AlignTop);
    return holder;
}

QWidget* AgentUsageView::makeFooter() {
    QVBoxLayout* l;
    QWidget* footer = makeColumn(nullptr, 4, &l);
    auto* line = new Hairline(0);
    l->addWidget(line);
    l->addSpacing(6);
    for (const QString& t :
         {QStringLiteral(
              "API value is an estimate of what the same tokens would cost at public API list prices "
              "(reviewed November 2026). Your plan bills differently."),
          QStringLiteral(
              "Quillmar reads only counters from the agents' local logs. Prompts, replies and code are "
              "never stored or sent anywhere.")}) {
        auto* label = makeLabel(t, Theme::rowSubtitle(), TextStyle::tertiary);
        label->setMaxLines(0);
        l->addWidget(label);
    }
    return footer;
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
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), view->size());
        frame.moveCenter(screen->availableGeometry().center());
        view->move(frame.topLeft());
    }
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
