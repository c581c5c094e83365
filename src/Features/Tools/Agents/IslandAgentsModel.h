#pragma once

// What the island's coding-agents page shows, computed from the usage service
// at one moment, so that the page's view only lays it out.

#include "Features/Tools/Agents/AgentModel.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class AgentUsage;

namespace IslandAgents {

/// The colour of a ring: the island's accent, or a warning.
enum class Tint { accent, orange, red };

/// One plan-limit ring.
struct Ring {
    AgentKind agent = AgentKind::claude;
    std::optional<LimitWindow> window;  ///< none: the placeholder ring
    double progress = 0;                ///< 0…1
    Tint tint = Tint::accent;
    /// The percentage, or the agent's symbol name for the placeholder.
    QString center;
    bool centerIsSymbol = false;
    QString title;   ///< "Claude · 5-hour", or the short name alone
    QString detail;  ///< the reset text without "Resets ", or "No limits yet"
    bool operator==(const Ring&) const = default;
};

/// The whole page.
struct Page {
    /// No visible agent: the page is a message instead.
    bool empty = false;
    QString messageSymbol, messageTitle, messageDetail;

    QString todayCaption;  ///< "Today"
    QString todayTokens;   ///< today's tokens, short
    QString todayValue;    ///< today's API value followed by " API value"
    UsageTotals today;

    /// The first working session's project or agent name; "Nothing running" without one.
    QString liveTitle;
    bool working = false;
    /// "+2" when three sessions work; empty otherwise.
    QString othersText;
    /// "Claude working for 2m 5s" while the first session's turn start is known.
    std::optional<QString> elapsedText;
    /// The turn start the elapsed line counts from; the view re-evaluates
    /// `elapsedLine` with it every second.
    std::optional<AgentDate> turnStarted;
    AgentKind liveAgent = AgentKind::claude;

    QString openTitle;   ///< "Open"
    QString openSymbol;  ///< "chart.bar.xaxis"
    std::vector<Ring> rings;
};

/// The colour of a ring showing `window`.
Tint tint(const std::optional<LimitWindow>& window);
/// One ring of `agent` showing `window` at `now`.
Ring ring(AgentKind agent, const std::optional<LimitWindow>& window, AgentDate now);
/// Up to four rings: Claude Code's and Codex's first two running windows, or
/// a placeholder for an agent without one.
std::vector<Ring> rings(const std::vector<AgentKind>& agents,
                        const std::function<AgentLimits(AgentKind)>& limits, AgentDate now);
/// The elapsed line of a working turn.
QString elapsedLine(AgentKind agent, AgentDate turnStarted, AgentDate now);
/// The page as the service's state shows it at `now`.
Page make(const AgentUsage& usage, AgentDate now);

/// The page comes on screen or leaves it: keeps the service's plan limits fresh meanwhile.
void appeared(AgentUsage& usage);
void disappeared(AgentUsage& usage);
/// The "Open" button: the island's dismiss action first, then the usage window.
void open(const std::function<void()>& dismiss);

}  // namespace IslandAgents
}  // namespace quillmar
