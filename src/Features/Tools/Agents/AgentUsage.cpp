#include "Features/Tools/Agents/AgentUsage.h"

#include "Features/Tools/ToolsSettings.h"
#include "Platform/Notifications/Notifications.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {
// Probes block on a child for up to half a minute: a pool of their own keeps
// them off the shared one.
QThreadPool& usageProbePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("com.quillmar.agents.probes"));
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}
constexpr double kLimitTick = 20;          // seconds between due checks
constexpr double kCacheReadInterval = 60;  // the least time between account cache reads
constexpr double kRecentClaudeActivity = 3600;
constexpr double kClaudeSessionLength = 18000;
}  // namespace

AgentUsage::AgentUsage(ToolsSettings* settings, QString home, QString archivePath, QObject* parent)
    : QObject(parent), m_settings(settings) {
    if (home.isEmpty()) home = QDir::homePath();
    m_home = home;
    m_engine = std::make_unique<AgentEngine>(home, archivePath);
    m_snapshot.generated = agentNow();
    std::weak_ptr<bool> alive = m_alive;
    m_engine->onSnapshot = [this, alive](AgentSnapshot s, std::vector<FinishedTurn> turns) {
        if (alive.lock()) receive(std::move(s), std::move(turns));
    };
    m_probes.claude = [](const QString& h) { return AgentLimitProbe::checkClaude(h); };
    m_probes.codex = [](const QString& h, const QStringList& apps) {
        return AgentLimitProbe::checkCodex(h, apps);
    };
    m_probes.claudeAccount = [](const QString& h) { return AgentLimitProbe::claudeAccount(h); };
}

AgentUsage::~AgentUsage() {
    m_alive.reset();
    unwatchDisplays();
}

AgentUsage& AgentUsage::shared() {
    static AgentUsage* instance = new AgentUsage;
    return *instance;
}

ToolsSettings& AgentUsage::settings() const { return m_settings ? *m_settings : ToolsSettings::shared(); }

AgentSet AgentUsage::hiddenAgents() const {
    AgentSet set;
    for (const QString& raw : settings().hiddenAgents.get())
        if (const auto k = AgentKinds::fromRaw(raw.toStdString())) set.insert(*k);
    return set;
}

AgentSet AgentUsage::trackedAgents() const {
    AgentSet set;
    const AgentSet hidden = hiddenAgents();
    for (AgentKind k : AgentKinds::all)
        if (!hidden.count(k)) set.insert(k);
    return set;
}

void AgentUsage::setEnabled(bool on) {
    if (on == m_running) {
        if (on) m_engine->setAgents(trackedAgents());
        return;
    }
    m_running = on;
    if (on) {
        m_engine->start(trackedAgents());
        watchDisplays();
        readClaudeCache(true);
        if (settings().agentNotifyAfter.get() >= 0 || settings().agentLimitWarning.get() > 0) {
            auto notifications = m_notifications ? m_notifications : Platform::services().notifications;
            if (notifications) notifications->requestAuthorization([](bool) {});
        }
        updateLimitTimer();
    } else {
        m_engine->stop(true);
        delete m_limitTimer;
        m_limitTimer = nullptr;
        unwatchDisplays();
        m_snapshot = AgentSnapshot{};
        m_snapshot.generated = now();
        m_claudeCheck.reset();
        m_codexCheck.reset();
        m_claudeCached.reset();
        m_lastPercent.clear();
        m_warned.clear();
        m_reportCache.clear();
        Q_EMIT snapshotChanged();
        Q_EMIT limitsChanged();
    }
    Q_EMIT runningChanged(on);
}

void AgentUsage::watchDisplays() {
    unwatchDisplays();
    auto workspace = m_workspace ? m_workspace : Platform::services().workspace;
    if (!workspace) return;
    AgentEngine* engine = m_engine.get();
    for (auto signal : {&Platform::Workspace::screensDidSleep, &Platform::Workspace::sessionDidResignActive})
        m_observers.push_back(connect(workspace.get(), signal, this, [engine] { engine->pause(); }));
    for (auto signal : {&Platform::Workspace::screensDidWake, &Platform::Workspace::sessionDidBecomeActive})
        m_observers.push_back(connect(workspace.get(), signal, this, [engine] { engine->resume(); }));
}

void AgentUsage::unwatchDisplays() {
    for (const auto& c : m_observers) disconnect(c);
    m_observers.clear();
}

void AgentUsage::claim(const QString& id) {
    if (m_claims.contains(id)) return;
    m_claims.insert(id);
    readClaudeCache(false);
    bringChecksForward();
    updateLimitTimer();
    checkLimitsIfDue();
}

void AgentUsage::release(const QString& id) {
    if (m_claims.remove(id)) updateLimitTimer();
}

void AgentUsage::settingsChanged() {
    if (!m_running) return;
    m_engine->setAgents(trackedAgents());
    m_reportCache.clear();
    updateLimitTimer();
    Q_EMIT snapshotChanged();
}

void AgentUsage::rescan() {
    if (!m_running) return;
    m_reportCache.clear();
    m_engine->rescan();
}

std::vector<AgentKind> AgentUsage::visibleAgents() const {
    const AgentSet hidden = hiddenAgents();
    std::vector<AgentKind> out;
    for (AgentKind k : AgentKinds::all) {
        if (hidden.count(k)) continue;
        bool visible = m_snapshot.installed.count(k) > 0;
        for (const UsageRow& r : m_snapshot.rows)
            if (!visible && r.agent == k) visible = true;
        if (visible) out.push_back(k);
    }
    return out;
}

UsageTotals AgentUsage::totals(AgentPeriod period, std::optional<AgentKind> agent) const {
    UsageTotals t;
    const AgentDate start = AgentPeriods::start(period, now());
    for (const UsageRow& r : m_snapshot.rows)
        if (r.day >= start && (!agent || r.agent == *agent)) t += r.totals;
    return t;
}

const UsageReport& AgentUsage::report(AgentPeriod period, std::optional<AgentKind> agent) {
    const std::string key =
        std::string(AgentPeriods::rawValue(period)) + "-" + (agent ? AgentKinds::rawValue(*agent) : "all");
    auto it = m_reportCache.find(key);
    if (it == m_reportCache.end())
        it = m_reportCache.emplace(key, UsageReport::make(m_snapshot.rows, period, agent, now())).first;
    return it->second;
}

AgentLimits AgentUsage::limits(AgentKind agent) const {
    using Status = AgentLimits::Status;
    AgentLimits l;
    l.agent = agent;
    l.status = Status::unavailable;
    const AgentDate t = now();
    if (agent == AgentKind::claude) {
        if (m_claudeCached) l.plan = m_claudeCached->plan;
        const bool cacheRunning =
            m_claudeCached &&
            std::any_of(m_claudeCached->cached.begin(), m_claudeCached->cached.end(),
                        [t](const LimitWindow& w) { return !w.resetsAt || *w.resetsAt > t; });
        if (m_claudeCheck && m_claudeCheck->status == Status::ok) {
            l.windows = m_claudeCheck->windows;
            if (m_claudeCheck->plan) l.plan = m_claudeCheck->plan;
            l.updated = m_claudeCheckDate;
            l.source = "Claude Code";
            l.status = Status::ok;
        } else if (cacheRunning) {
            l.windows = m_claudeCached->cached;
            l.updated = m_claudeCached->fetchedAt;
            l.source = "Claude Code's last check";
            l.status = !m_claudeCheck || m_claudeCheck->status == Status::unreachable ? Status::ok
                                                                                      : m_claudeCheck->status;
        } else {
            l.status = m_claudeCheck ? m_claudeCheck->status : Status::unavailable;
        }
    } else if (agent == AgentKind::codex) {
        const auto it = m_snapshot.loggedLimits.find(AgentKind::codex);
        const AgentLimitReading* logged = it == m_snapshot.loggedLimits.end() ? nullptr : &it->second;
        if (m_codexCheck && m_codexCheck->status == Status::ok && m_codexCheckDate &&
            *m_codexCheckDate >= (logged ? logged->date : kAgentDistantPast)) {
            l.windows = m_codexCheck->windows;
            l.plan = m_codexCheck->plan;
            l.resetCredits = m_codexCheck->resetCredits;
            l.updated = m_codexCheckDate;
            l.source = "Codex";
            l.status = Status::ok;
        } else if (logged) {
            // Codex writes its plan windows into its own logs; those need no probe.
            l.windows = logged->windows;
            if (logged->plan)
                l.plan = AgentLimitProbe::capitalizedWords(*logged->plan);
            else if (m_codexCheck)
                l.plan = m_codexCheck->plan;
            l.updated = logged->date;
            l.source = "Codex logs";
            l.status = Status::ok;
            if (m_codexCheck) l.resetCredits = m_codexCheck->resetCredits;
        } else {
            l.status = m_codexCheck ? m_codexCheck->status : Status::unavailable;
        }
    }
    if (m_checking.count(agent) && l.windows.empty()) l.status = Status::checking;
    return l;
}

std::optional<std::pair<AgentDate, AgentDate>> AgentUsage::estimatedClaudeWindow() const {
    const auto it = m_snapshot.recentRequests.find(AgentKind::claude);
    return AgentLimitProbe::estimatedSessionWindow(
        it == m_snapshot.recentRequests.end() ? std::vector<AgentDate>{} : it->second, kClaudeSessionLength,
        now());
}

// --- Plan-limit checks -----------------------------------------------------------

bool AgentUsage::claudeRecentlyActive() const {
    const auto it = m_snapshot.recentRequests.find(AgentKind::claude);
    if (it == m_snapshot.recentRequests.end() || it->second.empty()) return false;
    return now() - it->second.back() < kRecentClaudeActivity;
}

void AgentUsage::updateLimitTimer() {
    const bool wanted =
        m_running && settings().checkAgentLimits.get() && (!m_claims.isEmpty() || claudeRecentlyActive());
    if (wanted && !m_limitTimer) {
        m_limitTimer = new QTimer(this);
        m_limitTimer->setInterval(int(kLimitTick * 1000));
        m_limitTimer->setTimerType(Qt::CoarseTimer);
        connect(m_limitTimer, &QTimer::timeout, this, &AgentUsage::checkLimitsIfDue);
        m_limitTimer->start();
    } else if (!wanted && m_limitTimer) {
        delete m_limitTimer;
        m_limitTimer = nullptr;
    }
}

std::optional<AgentDate> AgentUsage::nextCheck(AgentKind agent) const {
    const auto it = m_nextCheck.find(agent);
    return it == m_nextCheck.end() ? std::nullopt : std::optional<AgentDate>(it->second);
}

int AgentUsage::failures(AgentKind agent) const {
    const auto it = m_failures.find(agent);
    return it == m_failures.end() ? 0 : it->second;
}

void AgentUsage::bringChecksForward() {
    if (!m_running || !settings().checkAgentLimits.get()) return;
    const AgentDate t = now();
    for (AgentKind agent : {AgentKind::claude, AgentKind::codex})
        if (nextCheck(agent).value_or(kAgentDistantPast) > t + 60 && failures(agent) == 0)
            m_nextCheck[agent] = t;
}

void AgentUsage::checkLimitsIfDue() {
    if (!m_running || !settings().checkAgentLimits.get()) return;
    const bool claimed = !m_claims.isEmpty();
    const AgentSet hidden = hiddenAgents();
    const AgentDate t = now();
    auto due = [&](AgentKind agent) {
        return !hidden.count(agent) && m_snapshot.installed.count(agent) && !m_checking.count(agent) &&
               t >= nextCheck(agent).value_or(kAgentDistantPast);
    };
    if (due(AgentKind::claude) && (claimed || claudeRecentlyActive())) checkClaude();
    if (due(AgentKind::codex) && claimed) checkCodex();
    if (claimed) readClaudeCache(false);
}

void AgentUsage::refreshLimits() {
    // A refresh asked for also takes in an agent whose logs began since the start.
    if (m_running) m_engine->lookForNewRoots();
    m_failures.clear();
    m_nextCheck.clear();
    readClaudeCache(true);
    checkLimitsIfDue();
}

double AgentUsage::delayAfter(AgentLimits::Status status, AgentKind agent, bool visible) {
    if (status == AgentLimits::Status::ok) {
        m_failures[agent] = 0;
        return agent == AgentKind::claude && visible ? 60 : 300;
    }
    if (status == AgentLimits::Status::unreachable) {
        const int previous = failures(agent);
        m_failures[agent] = previous + 1;
        return std::min(1800.0, 300.0 * std::pow(2.0, double(std::min(previous, 8))));
    }
    m_failures[agent] = 1;
    return 1800;
}

void AgentUsage::keepOutcome(std::optional<Outcome>& stored, std::optional<AgentDate>& date,
                             const Outcome& outcome) {
    // A failed probe never replaces a good reading; it only moves the schedule.
    if (outcome.status == AgentLimits::Status::ok || !stored || stored->status != AgentLimits::Status::ok) {
        stored = outcome;
        date = now();
    }
}

void AgentUsage::checkClaude() {
    m_checking.insert(AgentKind::claude);
    Q_EMIT limitsChanged();
    const Probes probes = m_probes;
    const QString home = m_home;
    QPointer<AgentUsage> self(this);
    // The account is read after the probe, never beside it.
    QtConcurrent::run(&usageProbePool(), [probes, home] {
        Outcome outcome = probes.claude(home);
        return std::make_pair(std::move(outcome), probes.claudeAccount(home));
    }).then(this, [self](std::pair<Outcome, std::optional<ClaudeAccount>> result) {
        if (!self) return;
        // An account that could not be read leaves the earlier one.
        if (self->m_running && result.second) self->m_claudeCached = std::move(result.second);
        self->finishCheck(AgentKind::claude, result.first);
    });
}

void AgentUsage::checkCodex() {
    m_checking.insert(AgentKind::codex);
    Q_EMIT limitsChanged();
    const Probes probes = m_probes;
    const QString home = m_home;
    QPointer<AgentUsage> self(this);
    // Application bundles that carry their own codex do not exist on this
    // desktop; the probe looks in the usual install places.
    QtConcurrent::run(&usageProbePool(), [probes, home] {
        return probes.codex(home, {});
    }).then(this, [self](Outcome outcome) {
        if (self) self->finishCheck(AgentKind::codex, outcome);
    });
}

void AgentUsage::finishCheck(AgentKind agent, const Outcome& outcome) {
    m_checking.erase(agent);
    if (m_running) {
        if (agent == AgentKind::claude)
            keepOutcome(m_claudeCheck, m_claudeCheckDate, outcome);
        else
            keepOutcome(m_codexCheck, m_codexCheckDate, outcome);
        m_nextCheck[agent] = now() + delayAfter(outcome.status, agent, !m_claims.isEmpty());
        evaluateLimitNotices();
    }
    Q_EMIT limitsChanged();
}

void AgentUsage::readClaudeCache(bool force) {
    if (!m_running || hiddenAgents().count(AgentKind::claude)) return;
    const AgentDate t = now();
    if (!force && !(t - m_lastCacheRead > kCacheReadInterval)) return;
    m_lastCacheRead = t;
    const auto read = m_probes.claudeAccount;
    const QString home = m_home;
    QPointer<AgentUsage> self(this);
    QtConcurrent::run(&usageProbePool(), [read, home] {
        return read(home);
    }).then(this, [self](std::optional<ClaudeAccount> account) {
        if (!self || !self->m_running) return;
        self->m_claudeCached = std::move(account);
        self->evaluateLimitNotices();
        Q_EMIT self->limitsChanged();
    });
}

void AgentUsage::receive(AgentSnapshot snapshot, std::vector<FinishedTurn> finished) {
    if (!m_running) return;
    if (!(snapshot == m_snapshot)) {
        m_snapshot = std::move(snapshot);
        m_reportCache.clear();
        Q_EMIT snapshotChanged();
    }
    for (const FinishedTurn& turn : finished)
        if (const auto notice = turnNotice(turn))
            notify(notice->first, notice->second, QStringLiteral("quillmar.agents"), true);
    evaluateLimitNotices();
    updateLimitTimer();
}

std::optional<std::pair<QString, QString>> AgentUsage::turnNotice(const FinishedTurn& turn) const {
    const qint64 after = settings().agentNotifyAfter.get();
    if (after < 0 || turn.duration < double(after)) return std::nullopt;
    const QString title = AgentKinds::title(turn.agent) +
                          (turn.completed ? QStringLiteral(" finished") : QStringLiteral(" stopped"));
    QStringList parts;
    if (!turn.project.empty()) parts << QString::fromStdString(turn.project);
    const int64_t s = int64_t(std::max(0.0, turn.duration));
    if (s >= 3600)
        parts << (s % 3600 / 60 ? QStringLiteral("%1 hr, %2 min").arg(s / 3600).arg(s % 3600 / 60)
                                : QStringLiteral("%1 hr").arg(s / 3600));
    else if (s >= 60)
        parts << (s % 60 ? QStringLiteral("%1 min, %2 sec").arg(s / 60).arg(s % 60)
                         : QStringLiteral("%1 min").arg(s / 60));
    else
        parts << QStringLiteral("%1 sec").arg(s);
    if (turn.tokens > 0) parts << AgentFormat::tokens(turn.tokens) + QStringLiteral(" tokens");
    if (turn.cost >= 0.01) parts << QStringLiteral("about ") + AgentFormat::money(turn.cost);
    return std::make_pair(title, parts.join(QStringLiteral(" · ")));
}

void AgentUsage::evaluateLimitNotices() {
    const qint64 threshold = settings().agentLimitWarning.get();
    const AgentSet hidden = hiddenAgents();
    const AgentDate t = now();
    for (AgentKind agent : {AgentKind::claude, AgentKind::codex}) {
        if (hidden.count(agent)) continue;
        for (const LimitWindow& w : limits(agent).windows) {
            const std::string key = std::string(AgentKinds::rawValue(agent)) + "." + w.id;
            const QString name = AgentKinds::title(agent);
            const QString lowerTitle = QString::fromStdString(w.title).toLower();
            auto renewal = [&] {
                notify(name + QStringLiteral(" limit renewed"),
                       QStringLiteral("Your ") + lowerTitle + QStringLiteral(" limit started over."),
                       QStringLiteral("quillmar.agents.limits"), false);
            };
            if (w.resetsAt && *w.resetsAt <= t) {
                if (m_warned.erase(key)) renewal();
                m_lastPercent.erase(key);
                continue;
            }
            const auto previous = m_lastPercent.find(key);
            const std::optional<double> p =
                previous == m_lastPercent.end() ? std::nullopt : std::optional<double>(previous->second);
            const double u = w.usedPercent;
            m_lastPercent[key] = u;
            if (threshold <= 0 || !p) continue;
            const double T = double(threshold);
            if (T > *p && u >= T && !m_warned.count(key)) {
                m_warned.insert(key);
                notify(name + QStringLiteral(" is at ") + AgentFormat::percent(u) +
                           QStringLiteral(" of its ") + lowerTitle + QStringLiteral(" limit"),
                       AgentFormat::reset(w.resetsAt, t), QStringLiteral("quillmar.agents.limits"), false);
                continue;
            }
            if (m_warned.count(key) && u < std::min(*p, T) - 20) {
                m_warned.erase(key);
                renewal();
            }
        }
    }
}

void AgentUsage::notify(const QString& title, const QString& body, const QString& thread, bool sound) {
    Q_UNUSED(thread);
    auto notifications = m_notifications ? m_notifications : Platform::services().notifications;
    if (!notifications) return;
    Platform::Notifications::Request request;
    request.identifier =
        QStringLiteral("quillmar.agents.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.title = title;
    request.body = body;
    request.sound = sound;
    notifications->post(request);
}

}  // namespace quillmar
