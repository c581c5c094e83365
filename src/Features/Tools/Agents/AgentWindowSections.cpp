#include "Features/Tools/Agents/AgentWindow.h"

#include "Core/Format.h"
#include "Design/Meter.h"
#include "Design/RowLabel.h"
#include "Design/SectionHeader.h"
#include "Design/SegmentedBar.h"
#include "Design/StatBlock.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentViewParts.h"
#include "Features/Tools/ToolsSettings.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

using AgentViewParts::fromStd;
using AgentViewParts::kAgentDot;
using AgentViewParts::makeColumn;
using AgentViewParts::makeLabel;

namespace {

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

}  // namespace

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
        // Both columns from the row's top: a one-line status stands beside the agent's name.
        r->addWidget(rightColumn, 1, Qt::AlignTop);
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

}  // namespace quillmar
