#include "Features/Tools/Agents/IslandAgentsModel.h"

#include "Features/Tools/Agents/AgentUsage.h"
#include "Features/Tools/Agents/AgentWindow.h"

#include <algorithm>
#include <cmath>

namespace quillmar::IslandAgents {

Tint tint(const std::optional<LimitWindow>& window) {
    if (!window) return Tint::accent;
    const double x = window->usedPercent / 100;
    if (std::isnan(x)) return Tint::accent;
    if (x >= 0.9) return Tint::red;
    if (x >= 0.75) return Tint::orange;
    return Tint::accent;
}

Ring ring(AgentKind agent, const std::optional<LimitWindow>& window, AgentDate now) {
    Ring r;
    r.agent = agent;
    r.window = window;
    r.tint = tint(window);
    r.title = AgentKinds::shortTitle(agent);
    if (!window) {
        r.center = AgentKinds::symbol(agent);
        r.centerIsSymbol = true;
        r.detail = QStringLiteral("No limits yet");
        return r;
    }
    const double share = window->usedPercent / 100;
    r.progress = std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0);
    r.center = AgentFormat::percent(window->usedPercent);
    r.title += QStringLiteral(" \u00b7 ") + QString::fromStdString(window->title);
    r.detail = AgentFormat::reset(window->resetsAt, now).remove(QStringLiteral("Resets "));
    return r;
}

std::vector<Ring> rings(const std::vector<AgentKind>& agents,
                        const std::function<AgentLimits(AgentKind)>& limits, AgentDate now) {
    std::vector<Ring> out;
    for (AgentKind agent : agents) {
        if (agent != AgentKind::claude && agent != AgentKind::codex) continue;
        int taken = 0;
        for (const LimitWindow& w : limits(agent).windows) {
            if (w.resetsAt && *w.resetsAt <= now) continue;
            if (taken++ == 2) break;
            out.push_back(ring(agent, w, now));
        }
        if (taken == 0) out.push_back(ring(agent, std::nullopt, now));
    }
    if (out.size() > 4) out.resize(4);
    return out;
}

QString elapsedLine(AgentKind agent, AgentDate turnStarted, AgentDate now) {
    return AgentKinds::shortTitle(agent) + QStringLiteral(" working for ") +
           AgentFormat::elapsed(now - turnStarted);
}

Page make(const AgentUsage& usage, AgentDate now) {
    Page page;
    const std::vector<AgentKind> agents = usage.visibleAgents();
    if (agents.empty()) {
        page.empty = true;
        page.messageSymbol = QStringLiteral("sparkle");
        page.messageTitle = QStringLiteral("No coding agents yet");
        page.messageDetail =
            QStringLiteral("Use Claude Code, Codex, OpenCode or Copilot and their limits show up here.");
        return page;
    }
    const AgentSnapshot& snap = usage.snapshot();
    // Summed afresh on every evaluation, across every agent, shown or not.
    const AgentDate start = AgentPeriods::start(AgentPeriod::today, now);
    for (const UsageRow& row : snap.rows)
        if (row.day >= start) page.today += row.totals;
    page.todayCaption = QStringLiteral("Today");
    page.todayTokens = AgentFormat::tokens(page.today.tokens.total());
    page.todayValue = AgentFormat::money(page.today.cost) + QStringLiteral(" API value");

    std::vector<const LiveSession*> working;
    for (const LiveSession& s : snap.live)
        if (s.state == LiveSession::State::working) working.push_back(&s);
    if (working.empty()) {
        page.liveTitle = QStringLiteral("Nothing running");
    } else {
        const LiveSession& first = *working.front();
        page.working = true;
        page.liveAgent = first.agent;
        page.liveTitle =
            first.project.empty() ? AgentKinds::title(first.agent) : QString::fromStdString(first.project);
        if (working.size() >= 2) page.othersText = QStringLiteral("+%1").arg(working.size() - 1);
        if (first.turnStarted) {
            page.turnStarted = first.turnStarted;
            page.elapsedText = elapsedLine(first.agent, *first.turnStarted, now);
        }
    }
    page.openTitle = QStringLiteral("Open");
    page.openSymbol = QStringLiteral("chart.bar.xaxis");
    page.rings = rings(
        agents, [&usage](AgentKind k) { return usage.limits(k); }, now);
    return page;
}

void appeared(AgentUsage& usage) { usage.claim(QStringLiteral("island")); }

void disappeared(AgentUsage& usage) { usage.release(QStringLiteral("island")); }

void open(const std::function<void()>& dismiss) {
    if (dismiss) dismiss();
    AgentWindowController::shared().show();
}

}  // namespace quillmar::IslandAgents
