#include "Features/Tools/Agents/AgentUsage.h"

#include "Features/Tools/Agents/AgentSettings.h"
#include "Platform/Notifications/Notifications.h"
#include "Platform/Platform.h"

#include <QDir>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace quillmar {

AgentUsage::AgentUsage(AgentSettings& settings, QString home, QString archivePath, QObject* parent)
    : QObject(parent), m_settings(settings) {
    if (home.isEmpty()) home = QDir::homePath();
    m_engine = std::make_unique<AgentEngine>(home, archivePath);
    m_snapshot.generated = agentNow();
    std::weak_ptr<bool> alive = m_alive;
    m_engine->onSnapshot = [this, alive](AgentSnapshot s, std::vector<FinishedTurn> turns) {
        if (alive.lock()) receive(std::move(s), std::move(turns));
    };
}

AgentUsage::~AgentUsage() { m_alive.reset(); }

AgentUsage& AgentUsage::shared() {
    static AgentUsage* instance = new AgentUsage(AgentSettings::shared());
    return *instance;
}

void AgentUsage::setEnabled(bool on) {
    if (on == m_running) {
        if (on) m_engine->setAgents(m_settings.trackedAgents());
        return;
    }
    m_running = on;
    if (on) {
        m_engine->start(m_settings.trackedAgents());
        if (m_settings.notifyAfter.get() >= 0 || m_settings.limitWarning.get() > 0) {
            auto notifications = m_notifications ? m_notifications : Platform::services().notifications;
            if (notifications) notifications->requestAuthorization([](bool) {});
        }
    } else {
        m_engine->stop(true);
        m_snapshot = AgentSnapshot{};
        m_snapshot.generated = now();
        m_lastPercent.clear();
        m_warned.clear();
        m_reportCache.clear();
        Q_EMIT snapshotChanged();
    }
    Q_EMIT runningChanged(on);
}

void AgentUsage::claim(const QString& id) { m_claims.insert(id); }

void AgentUsage::release(const QString& id) { m_claims.remove(id); }

void AgentUsage::settingsChanged() {
    if (!m_running) return;
    m_engine->setAgents(m_settings.trackedAgents());
    m_reportCache.clear();
    Q_EMIT snapshotChanged();
}

void AgentUsage::rescan() {
    if (!m_running) return;
    m_reportCache.clear();
    m_engine->rescan();
}

std::vector<AgentKind> AgentUsage::visibleAgents() const {
    const AgentSet hidden = m_settings.hiddenAgents();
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
    AgentLimits l;
    l.agent = agent;
    l.status = AgentLimits::Status::unavailable;
    if (agent != AgentKind::codex) return l;
    // Codex writes its plan windows into its own logs; those need no probe.
    const auto it = m_snapshot.loggedLimits.find(AgentKind::codex);
    if (it == m_snapshot.loggedLimits.end()) return l;
    l.windows = it->second.windows;
    if (it->second.plan) {
        QString plan = QString::fromStdString(*it->second.plan);
        QStringList words = plan.split(QLatin1Char(' '));
        for (QString& w : words)
            if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
        l.plan = words.join(QLatin1Char(' ')).toStdString();
    }
    l.updated = it->second.date;
    l.source = "Codex logs";
    l.status = AgentLimits::Status::ok;
    return l;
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
}

std::optional<std::pair<QString, QString>> AgentUsage::turnNotice(const FinishedTurn& turn) const {
    const qint64 after = m_settings.notifyAfter.get();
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
    const qint64 threshold = m_settings.limitWarning.get();
    const AgentSet hidden = m_settings.hiddenAgents();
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
