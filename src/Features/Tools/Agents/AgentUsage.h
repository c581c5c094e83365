#pragma once

#include "Features/Tools/Agents/AgentEngine.h"
#include "Features/Tools/Agents/AgentLimitProbe.h"
#include "Features/Tools/Agents/UsageReport.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmar {

class ToolsSettings;
namespace Platform {
class Notifications;
class Workspace;
}  // namespace Platform

/// The one service through which the application sees the coding assistants:
/// owns the usage engine, republishes its snapshots on the main thread,
/// answers reports and plan limits, and announces finished turns and limit
/// warnings.
class AgentUsage : public QObject {
    Q_OBJECT
public:
    /// `home` empty means the user's home folder; `archivePath` empty the
    /// default; `settings` null means the shared tools settings.
    AgentUsage(ToolsSettings* settings = nullptr, QString home = {}, QString archivePath = {},
               QObject* parent = nullptr);
    ~AgentUsage() override;
    static AgentUsage& shared();

    void setEnabled(bool on);
    bool isRunning() const { return m_running; }
    AgentEngine& engine() { return *m_engine; }
    const AgentSnapshot& snapshot() const { return m_snapshot; }

    /// Agents not hidden in the settings, and the hidden ones.
    AgentSet trackedAgents() const;
    AgentSet hiddenAgents() const;

    void claim(const QString& id);
    void release(const QString& id);
    bool isClaimed(const QString& id) const { return m_claims.contains(id); }
    void settingsChanged();
    void rescan();

    std::vector<AgentKind> visibleAgents() const;
    UsageTotals totals(AgentPeriod period, std::optional<AgentKind> agent) const;
    const UsageReport& report(AgentPeriod period, std::optional<AgentKind> agent);
    AgentLimits limits(AgentKind agent) const;
    /// Claude Code's current five-hour window, estimated from its recent requests.
    std::optional<std::pair<AgentDate, AgentDate>> estimatedClaudeWindow() const;

    // Plan-limit checks.
    using Outcome = AgentLimitProbe::Outcome;
    using ClaudeAccount = AgentLimitProbe::ClaudeAccount;
    const std::optional<Outcome>& claudeCheck() const { return m_claudeCheck; }
    std::optional<AgentDate> claudeCheckDate() const { return m_claudeCheckDate; }
    const std::optional<ClaudeAccount>& claudeCached() const { return m_claudeCached; }
    const std::optional<Outcome>& codexCheck() const { return m_codexCheck; }
    std::optional<AgentDate> codexCheckDate() const { return m_codexCheckDate; }
    const AgentSet& checking() const { return m_checking; }
    /// Starts or stops the check timer as the state asks.
    void updateLimitTimer();
    bool hasLimitTimer() const { return m_limitTimer != nullptr; }
    /// Starts the probes that are due.
    void checkLimitsIfDue();
    /// Forgets due times and back-off, re-reads Claude Code's cache, then checks.
    void refreshLimits();
    /// Reads Claude Code's account cache in the background (at most once a minute unless forced).
    void readClaudeCache(bool force);
    /// The next due time of an agent's probe, when one is set.
    std::optional<AgentDate> nextCheck(AgentKind agent) const;
    int failures(AgentKind agent) const;
    /// The delay before the next probe after one that ended with `status`;
    /// updates the agent's failure count.
    double delayAfter(AgentLimits::Status status, AgentKind agent, bool visible);
    /// Whether Claude Code made a request in the last hour.
    bool claudeRecentlyActive() const;

    /// The blocking probe operations, run on worker threads; tests replace them.
    struct Probes {
        std::function<Outcome(const QString& home)> claude;
        std::function<Outcome(const QString& home, const QStringList& appPaths)> codex;
        std::function<std::optional<ClaudeAccount>(const QString& home)> claudeAccount;
    };
    void setProbes(Probes probes) { m_probes = std::move(probes); }
    /// Pauses the engine while the screens sleep or the session is away
    /// (the platform's workspace by default).
    void setWorkspace(std::shared_ptr<Platform::Workspace> workspace) { m_workspace = std::move(workspace); }

    /// Takes a publication of the engine (main thread).
    void receive(AgentSnapshot snapshot, std::vector<FinishedTurn> finished);
    /// The texts of a finished-turn notification, or none when it is not announced.
    std::optional<std::pair<QString, QString>> turnNotice(const FinishedTurn& turn) const;
    /// Posts warnings and renewals of plan-limit windows.
    void evaluateLimitNotices();

    /// Where notifications go (the platform's by default; tests set their own).
    void setNotifications(std::shared_ptr<Platform::Notifications> notifications) {
        m_notifications = std::move(notifications);
    }
    /// Time source, for tests.
    std::function<AgentDate()> clock;
    /// The current time by `clock`.
    AgentDate now() const { return clock ? clock() : agentNow(); }

Q_SIGNALS:
    void snapshotChanged();
    void runningChanged(bool running);
    void limitsChanged();

private:
    void notify(const QString& title, const QString& body, const QString& thread, bool sound);
    ToolsSettings& settings() const;
    void watchDisplays();
    void unwatchDisplays();
    void bringChecksForward();
    void checkClaude();
    void checkCodex();
    void finishCheck(AgentKind agent, const Outcome& outcome);
    void keepOutcome(std::optional<Outcome>& stored, std::optional<AgentDate>& date, const Outcome& outcome);

    ToolsSettings* m_settings = nullptr;
    QString m_home;
    std::unique_ptr<AgentEngine> m_engine;
    AgentSnapshot m_snapshot;
    bool m_running = false;
    QSet<QString> m_claims;
    std::map<std::string, UsageReport> m_reportCache;
    std::map<std::string, double> m_lastPercent;
    std::set<std::string> m_warned;
    std::shared_ptr<Platform::Notifications> m_notifications;
    std::shared_ptr<Platform::Workspace> m_workspace;
    std::vector<QMetaObject::Connection> m_observers;
    QTimer* m_limitTimer = nullptr;
    std::map<AgentKind, AgentDate> m_nextCheck;
    std::map<AgentKind, int> m_failures;
    AgentDate m_lastCacheRead = kAgentDistantPast;
    std::optional<Outcome> m_claudeCheck, m_codexCheck;
    std::optional<AgentDate> m_claudeCheckDate, m_codexCheckDate;
    std::optional<ClaudeAccount> m_claudeCached;
    AgentSet m_checking;
    Probes m_probes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace quillmar
