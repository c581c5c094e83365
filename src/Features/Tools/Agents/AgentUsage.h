#pragma once

#include "Features/Tools/Agents/AgentEngine.h"
#include "Features/Tools/Agents/UsageReport.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillmar {

class AgentSettings;
namespace Platform {
class Notifications;
}

/// The one service through which the application sees the coding assistants:
/// owns the usage engine, republishes its snapshots on the main thread,
/// answers reports and plan limits, and announces finished turns and limit
/// warnings.
class AgentUsage : public QObject {
    Q_OBJECT
public:
    /// `home` empty means the user's home folder; `archivePath` empty the default.
    AgentUsage(AgentSettings& settings, QString home = {}, QString archivePath = {},
               QObject* parent = nullptr);
    ~AgentUsage() override;
    static AgentUsage& shared();

    void setEnabled(bool on);
    bool isRunning() const { return m_running; }
    AgentEngine& engine() { return *m_engine; }
    const AgentSnapshot& snapshot() const { return m_snapshot; }

    void claim(const QString& id);
    void release(const QString& id);
    bool isClaimed(const QString& id) const { return m_claims.contains(id); }
    void settingsChanged();
    void rescan();

    std::vector<AgentKind> visibleAgents() const;
    UsageTotals totals(AgentPeriod period, std::optional<AgentKind> agent) const;
    const UsageReport& report(AgentPeriod period, std::optional<AgentKind> agent);
    AgentLimits limits(AgentKind agent) const;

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

Q_SIGNALS:
    void snapshotChanged();
    void runningChanged(bool running);
    void limitsChanged();

private:
    void notify(const QString& title, const QString& body, const QString& thread, bool sound);
    AgentDate now() const { return clock ? clock() : agentNow(); }

    AgentSettings& m_settings;
    std::unique_ptr<AgentEngine> m_engine;
    AgentSnapshot m_snapshot;
    bool m_running = false;
    QSet<QString> m_claims;
    std::map<std::string, UsageReport> m_reportCache;
    std::map<std::string, double> m_lastPercent;
    std::set<std::string> m_warned;
    std::shared_ptr<Platform::Notifications> m_notifications;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace quillmar
