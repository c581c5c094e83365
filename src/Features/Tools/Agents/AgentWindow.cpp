#include "Features/Tools/Agents/AgentWindow.h"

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

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace quillmar {

namespace {

const QString kAgentDot = QStringLiteral(" \u00B7 ");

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
        b->setStyleSheet(QStringLiteral("QToolButton{padding:2px 10px;border-radius:5px;color:%1;}"
                                        "QToolButton:checked{background:%2;color:%3;}")
                             .arg(Theme::label().name(QColor::HexArgb),
                                  Theme::primary(0.12).name(QColor::HexArgb),
                                  Theme::label().name(QColor::HexArgb)));
        group->addButton(b, i);
        row->addWidget(b);
    }
    QObject::connect(group, &QButtonGroup::idClicked, holder, [chosen](int id) { chosen(id); });
    holder->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:7px;}")
                              .arg(name, Theme::primary(0.05).name(QColor::HexArgb)));
    holder->setAttribute(Qt::WA_StyledBackground);
    if (groupOut) *groupOut = group;
    return holder;
}

QChartView* makeChartView(QChart* chart, int height) {
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(height);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

void styleAgentValueAxis(QValueAxis* axis, bool money) {
    axis->setLabelsFont(Theme::font(10));
    axis->setLabelsColor(Theme::secondaryLabel());
    axis->setGridLineColor(Theme::primary(0.06));
    axis->setLineVisible(false);
    axis->setLabelFormat(money ? QStringLiteral("$%.2f") : QStringLiteral("%.0f"));
    axis->applyNiceNumbers();
}

QString tokensAxisFormat(double max) {
    // Qt's value axis takes a printf format; scale the unit to the largest value.
    if (max >= 1e9) return QStringLiteral("%.1fB");
    if (max >= 1e6) return QStringLiteral("%.1fM");
    if (max >= 1e3) return QStringLiteral("%.0fK");
    return QStringLiteral("%.0f");
}

double tokensAxisScale(double max) { return max >= 1e9 ? 1e9 : max >= 1e6 ? 1e6 : max >= 1e3 ? 1e3 : 1; }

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
    m_paneBody = new QVBoxLayout(body);
    m_paneBody->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(body, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ColumnWindow(248, side, pane));

    connect(&m_usage, &AgentUsage::snapshotChanged, this, &AgentUsageView::refresh);
    connect(&m_usage, &AgentUsage::limitsChanged, this, &AgentUsageView::refresh);
    m_settings.watchAgentSettings(this, [this] { refresh(); });
    // Elapsed times and limit paces move on their own.
    auto* tick = new QTimer(this);
    tick->setTimerType(Qt::CoarseTimer);
    connect(tick, &QTimer::timeout, this, [this] {
        if (isVisible() && !m_usage.snapshot().live.empty()) rebuildPane();
    });
    tick->start(1000);
    // Limit rows move windows to "renewed" and advance their paces on their own.
    auto* limitTick = new QTimer(this);
    limitTick->setTimerType(Qt::CoarseTimer);
    connect(limitTick, &QTimer::timeout, this, [this] {
        if (isVisible()) rebuildPane();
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
    rebuildPane();
}

void AgentUsageView::refresh() {
    const auto visible = m_usage.visibleAgents();
    if (m_agent && std::find(visible.begin(), visible.end(), *m_agent) == visible.end()) m_agent.reset();
    rebuildColumn();
    rebuildPane();
}

void AgentUsageView::rebuildColumn() {
    const AgentSnapshot& snap = m_usage.snapshot();
    const auto visible = m_usage.visibleAgents();
    const AgentPeriod period = this->period();
    m_columnTitle->setDetail(snap.isScanning       ? QStringLiteral("Reading logs…")
                             : visible.size() == 1 ? QStringLiteral("1 agent")
                                                   : QStringLiteral("%1 agents").arg(visible.size()));
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const UsageReport report = m_usage.report(period, std::nullopt);
    AgentSet working;
    for (const LiveSession& s : snap.live)
        if (s.state == LiveSession::State::working) working.insert(s.agent);
    auto row = [&](const QString& title, const QString& symbol, std::optional<AgentKind> agent,
                   int64_t tokens, bool isWorking) {
        auto* trailing = new QWidget;
        auto* t = new QHBoxLayout(trailing);
        t->setContentsMargins(0, 0, 0, 0);
        t->setSpacing(6);
        if (isWorking) {
            auto* dot = new QWidget;
            dot->setFixedSize(5, 5);
            dot->setStyleSheet(
                QStringLiteral("background:%1;border-radius:2px;").arg(Theme::accent().name()));
            dot->setToolTip(QStringLiteral("Working now"));
            dot->setObjectName(QStringLiteral("workingDot"));
            t->addWidget(dot);
        }
        t->addWidget(new ColumnCount(tokens > 0 ? AgentFormat::tokens(tokens) : QStringLiteral("\u2013")));
        auto* r = new ColumnRow(
            title, symbol, m_agent == agent, std::nullopt, false, std::nullopt,
            [this, agent] { select(agent); }, trailing);
        r->setObjectName(agent
                             ? QStringLiteral("agentRow.") + QString::fromLatin1(AgentKinds::rawValue(*agent))
                             : QStringLiteral("agentRow.all"));
        m_rows->addWidget(r);
    };
    row(QStringLiteral("All agents"), QStringLiteral("sparkles"), std::nullopt, report.totals.tokens.total(),
        !working.empty());
    if (!visible.empty())
        m_rows->addWidget(new ColumnGroupTitle(period == AgentPeriod::today
                                                   ? QStringLiteral("Today")
                                                   : QStringLiteral("Last ") + AgentPeriods::title(period)));
    for (AgentKind k : visible) {
        int64_t tokens = 0;
        for (const auto& slice : report.byAgent)
            if (slice.agent == k) {
                tokens = slice.totals.tokens.total();
                break;
            }
        row(AgentKinds::title(k), AgentKinds::symbol(k), k, tokens, working.count(k) > 0);
    }
    m_rows->addStretch(1);
    m_checks->setOn(m_settings.checkAgentLimits.get());
}

void AgentUsageView::rebuildPane() {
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

    QWidget* content = nullptr;
    if (visible.empty() && !snap.isScanning) {
        content =
            new EmptyState(QStringLiteral("sparkle"), QStringLiteral("No coding agents found"),
                           QStringLiteral("Quillmar reads the local logs of Claude Code, Codex, OpenCode and "
                                          "GitHub Copilot. Use one and its work shows up here."));
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("agentSections"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
        auto* inner = new QWidget;
        auto* sections = new QVBoxLayout(inner);
        sections->setContentsMargins(28, 6, 28, 24);
        sections->setSpacing(28);
        const UsageReport report = m_usage.report(period, m_agent);
        for (QWidget* w : {makeHero(report), makeLimits(m_agent ? std::vector<AgentKind>{*m_agent} : visible),
                           makeLive(), makeCharts(report), makeBreakdowns(report), makeFooter()}) {
            if (!w) continue;
            w->setMaximumWidth(940);
            sections->addWidget(w);
        }
        sections->addStretch(1);
        scroll->setWidget(inner);
        inner->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        content = scroll;
    }
    // Keep the reading position across redraws.
    int scrollValue = 0;
    if (auto* old = qobject_cast<QScrollArea*>(m_content.data()))
        scrollValue = old->verticalScrollBar()->value();
    if (m_content) {
        m_paneBody->removeWidget(m_content);
        // Hidden at once: until it is deleted it would still paint under the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_paneBody->addWidget(content);
    if (auto* now = qobject_cast<QScrollArea*>(content)) {
        now->widget()->adjustSize();
        now->verticalScrollBar()->setValue(scrollValue);
    }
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

QWidget* AgentUsageView::makeLimits(const std::vector<AgentKind>& agents) {
    std::vector<AgentKind> kept;
    for (AgentKind k : agents)
        if (k == AgentKind::claude || k == AgentKind::codex) kept.push_back(k);
    if (kept.empty()) return nullptr;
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

QWidget* AgentUsageView::makeLive() {
    const AgentSnapshot& snap = m_usage.snapshot();
    const AgentDate now = agentNow();
    QVBoxLayout* l;
    QWidget* section = makeColumn(nullptr, 8, &l);
    section->setObjectName(QStringLiteral("liveWork"));
    l->addWidget(new SectionHeader(QStringLiteral("Live work")));
    std::vector<LiveSession> sessions;
    for (const LiveSession& s : snap.live)
        if (!m_agent || s.agent == *m_agent) sessions.push_back(s);
    if (sessions.empty()) {
        auto* none = makeLabel(QStringLiteral("Nothing running. Sessions show up here while an agent works."),
                               Theme::rowSubtitle(), TextStyle::secondary);
        none->setContentsMargins(4, 0, 4, 0);
        l->addWidget(none);
        return section;
    }
    QVBoxLayout* rows;
    QWidget* list = makeColumn(nullptr, 0, &rows);
    const size_t shown = std::min<size_t>(sessions.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        const LiveSession& s = sessions[i];
        auto* trailing = new QWidget;
        auto* t = new QHBoxLayout(trailing);
        t->setContentsMargins(0, 0, 0, 0);
        t->setSpacing(12);
        if (s.turnTokens >= 1) {
            QVBoxLayout* fig;
            QWidget* figures = makeColumn(nullptr, 0, &fig);
            auto* tokens =
                makeLabel(AgentFormat::tokens(s.turnTokens),
                          Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
            tokens->setAlignment(Qt::AlignRight);
            fig->addWidget(tokens);
            if (s.turnCost >= 0.01) {
                auto* cost =
                    makeLabel(AgentFormat::money(s.turnCost), Theme::font(10.5), TextStyle::secondary);
                cost->setAlignment(Qt::AlignRight);
                fig->addWidget(cost);
            }
            t->addWidget(figures);
        }
        t->addWidget(new StateChip(s.state));
        const bool working = s.state == LiveSession::State::working;
        auto* row = new RowLabel(AgentKinds::symbol(s.agent),
                                 s.project.empty() ? AgentKinds::title(s.agent) : fromStd(s.project),
                                 AgentViewText::sessionSubtitle(s, now),
                                 working ? std::optional<QColor>(Theme::accent()) : std::nullopt, trailing);
        row->setObjectName(QStringLiteral("liveRow"));
        rows->addWidget(row);
        if (i + 1 < shown) rows->addWidget(new Hairline(46));
    }
    l->addWidget(list);
    return section;
}

QWidget* AgentUsageView::makeCharts(const UsageReport& report) {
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
        // Days from the first to today, one category each.
        QStringList series;
        for (const auto& p : report.days)
            if (!series.contains(fromStd(p.series))) series << fromStd(p.series);
        std::sort(series.begin(), series.end());
        const AgentDate first = report.days.front().day;
        const AgentDate today = agentStartOfDay(agentNow());
        std::vector<AgentDate> days;
        for (AgentDate d = first; d <= today + 1; d = agentAddDays(d, 1)) days.push_back(d);
        QStringList categories;
        const bool sparse = report.period == AgentPeriod::month;
        for (size_t i = 0; i < days.size(); ++i) {
            const QDate date = QDateTime::fromMSecsSinceEpoch(int64_t(days[i] * 1000)).date();
            // Every fifth label in a month; blank labels stay unique with spaces.
            categories << ((!sparse || i % 5 == 0)
                               ? QLocale().toString(date, QStringLiteral("d MMM"))
                               : QString(int(i % 5), QLatin1Char(' ')) + QString::number(i));
        }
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
            const double scale = money ? 1 : tokensAxisScale(max > 0 ? max : 1);
            Q_UNUSED(scale);
            for (double v : values) set->append(v);
            const QColor c = AgentViewText::seriesColor(name, series);
            set->setColor(c);
            set->setBorderColor(c);
            bars->append(set);
        }
        const double scale = money ? 1 : tokensAxisScale(max);
        if (scale != 1)
            for (QBarSet* set : bars->barSets())
                for (int i = 0; i < set->count(); ++i) set->replace(i, set->at(i) / scale);
        bars->setBarWidth(0.6);
        auto* chart = new QChart;
        chart->addSeries(bars);
        auto* x = new QBarCategoryAxis;
        x->append(categories);
        x->setGridLineVisible(false);
        x->setLineVisible(false);
        x->setLabelsFont(Theme::font(10));
        x->setLabelsColor(Theme::secondaryLabel());
        chart->addAxis(x, Qt::AlignBottom);
        bars->attachAxis(x);
        auto* y = new QValueAxis;
        y->setRange(0, (max > 0 ? max : 1) / scale);
        styleAgentValueAxis(y, money);
        if (!money) y->setLabelFormat(tokensAxisFormat(max));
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
    std::vector<HourPoint> hours;
    for (const HourPoint& h : m_usage.snapshot().hours)
        if (!m_agent || h.agent == *m_agent) hours.push_back(h);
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
        const double scale = money ? 1 : tokensAxisScale(max);
        if (scale != 1)
            for (QBarSet* set : bars->barSets())
                for (int i = 0; i < set->count(); ++i) set->replace(i, set->at(i) / scale);
        bars->setBarWidth(0.7);
        auto* chart = new QChart;
        chart->addSeries(bars);
        auto* x = new QBarCategoryAxis;
        QStringList labels;
        for (int hour = 0; hour < 24; ++hour)
            labels << (hour % 3 == 0 ? QLocale().toString(QTime(hour, 0), QLocale::ShortFormat)
                                     : QString(hour % 3, QLatin1Char(' ')) + QString::number(hour));
        x->append(labels);
        x->setGridLineVisible(false);
        x->setLineVisible(false);
        x->setLabelsFont(Theme::font(10));
        x->setLabelsColor(Theme::secondaryLabel());
        chart->addAxis(x, Qt::AlignBottom);
        bars->attachAxis(x);
        auto* y = new QValueAxis;
        y->setRange(0, (max > 0 ? max : 1) / scale);
        y->setTickCount(3);
        styleAgentValueAxis(y, money);
        if (!money) y->setLabelFormat(tokensAxisFormat(max));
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
            QTimer::singleShot(0, this, &AgentUsageView::rebuildPane);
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
    view->resize(1000, 720);
    view->setMinimumSize(820, 540);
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
        AgentUsage::shared().release(QStringLiteral("window"));
        m_window->removeEventFilter(this);
        m_window = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillmar
