#include "Features/Tools/Agents/AgentEngine.h"

#include "Base/Json.h"
#include "Base/MonotonicClock.h"
#include "Features/Tools/Agents/AgentPricing.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace quillmar {

namespace {
constexpr double kLiveHorizon = 21600;
constexpr double kClaudeForget = 3600;
constexpr double kRecentWindow = 1800;
constexpr double kWaitingAfter = 600;
constexpr double kNotifyWithin = 300;
constexpr double kStoppedAfter = 60;

std::string liveStateKey(AgentKind agent, const std::string& session) {
    return std::string(AgentKinds::rawValue(agent)) + ":" + session;
}
/// The session's live state, made from the event when the session is new.
AgentEngine::LiveState& liveStateFor(std::map<std::string, AgentEngine::LiveState>& live,
                                     const AgentEvent& e) {
    const std::string key = liveStateKey(e.agent, e.session);
    auto it = live.find(key);
    if (it == live.end()) {
        AgentEngine::LiveState s;
        s.agent = e.agent;
        s.session = e.session;
        s.project = e.project.value_or(std::string());
        s.model = e.model.value_or(std::string());
        s.lastActivity = e.date;
        it = live.emplace(key, s).first;
    }
    return it->second;
}

}  // namespace

void AgentEngine::apply(const AgentEvents& events, int32_t file, bool history, AgentDate nowDate) {
    const AgentDate horizon = nowDate - kLiveHorizon;
    for (const AgentEvent& e : events) {
        switch (e.kind) {
            case AgentEvent::Kind::usage: {
                AgentLedger::Growth growth;
                if (ledger.add(e.record, file, &growth)) {
                    noteUsage(e.record, nowDate);
                } else if (growth.tokens > 0 && e.record.date >= horizon) {
                    // The fuller copy of a streamed reply: the open turn gets the difference.
                    const auto it = live.find(liveStateKey(e.record.agent, e.record.session));
                    if (it != live.end() && it->second.turnStart) {
                        it->second.turnTokens += growth.tokens;
                        it->second.turnCost += growth.cost;
                    }
                }
                break;
            }
            case AgentEvent::Kind::turnStart: {
                if (e.date < horizon) break;
                LiveState& s = liveStateFor(live, e);
                if (e.project && !e.project->empty()) s.project = *e.project;
                if (e.model) s.model = *e.model;
                if (!s.turnStart) {
                    s.turnStart = e.date;
                    s.turnTokens = 0;
                    s.turnCost = 0;
                }
                s.lastActivity = std::max(s.lastActivity, e.date);
                break;
            }
            case AgentEvent::Kind::turnEnd: {
                if (e.date < horizon) break;
                const auto it = live.find(liveStateKey(e.agent, e.session));
                if (it == live.end()) break;
                LiveState& s = it->second;
                if (s.turnStart) {
                    const double duration = e.date - *s.turnStart;
                    if (!history && nowDate - e.date < kNotifyWithin && duration > 0)
                        finished.push_back(FinishedTurn{s.agent, s.project, s.model, duration, s.turnTokens,
                                                        s.turnCost, e.completed});
                }
                s.turnStart.reset();
                s.lastEnd = e.date;
                s.lastCompleted = e.completed;
                s.lastActivity = std::max(s.lastActivity, e.date);
                break;
            }
            case AgentEvent::Kind::activity: {
                if (e.date < horizon) break;
                LiveState& s = liveStateFor(live, e);
                if (e.project && !e.project->empty()) s.project = *e.project;
                if (e.model && !e.model->empty()) s.model = *e.model;
                s.lastActivity = std::max(s.lastActivity, e.date);
                break;
            }
            case AgentEvent::Kind::limits: {
                const auto it = loggedLimits.find(e.reading.agent);
                if (it != loggedLimits.end() && it->second.date > e.reading.date) break;
                loggedLimits[e.reading.agent] = e.reading;
                break;
            }
        }
    }
}

void AgentEngine::noteUsage(const UsageRecord& r, AgentDate nowDate) {
    if (r.date < nowDate - kLiveHorizon) return;
    const int64_t tokens = r.tokens.total();
    recent.push_back(Recent{r.agent, r.date, tokens});
    const std::string key = liveStateKey(r.agent, r.session);
    const auto it = live.find(key);
    if (it == live.end()) {
        LiveState s;
        s.agent = r.agent;
        s.session = r.session;
        s.project = r.project;
        s.model = r.model;
        s.lastActivity = r.date;
        live.emplace(key, s);
        return;
    }
    LiveState& s = it->second;
    if (s.turnStart) {
        s.turnTokens += tokens;
        s.turnCost += AgentPricing::cost(r).value_or(0);
    }
    if (!r.model.empty()) s.model = r.model;
    s.lastActivity = std::max(s.lastActivity, r.date);
}

void AgentEngine::poll() {
    if (!running) return;
    const AgentDate cutoff = now() - kRecentWindow;
    const size_t before = ledger.entryCount();
    bool processed = false;
    std::vector<std::pair<std::string, AgentKind>> due;
    for (const auto& [path, c] : cursors)
        if (agents.count(c.agent) && c.mtime >= cutoff) due.emplace_back(path, c.agent);
    for (const auto& [path, agent] : due) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        const auto it = cursors.find(path);
        if (it == cursors.end()) continue;
        if (int64_t(st.st_size) != it->second.size || uint64_t(st.st_ino) != it->second.inode) {
            process(path, agent, false);
            processed = true;
        }
    }
    armPoll();
    if (processed || ledger.entryCount() != before || !finished.empty()) publish(false);
}

void AgentEngine::tidy(AgentDate nowDate) {
    if (!running) return;
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [&](const Recent& r) { return r.date < nowDate - kLiveHorizon; }),
                 recent.end());
    checkClaudeProcesses();
    for (auto it = live.begin(); it != live.end();) {
        LiveState& s = it->second;
        const double idle = nowDate - s.lastActivity;
        if (s.agent == AgentKind::claude) {
            if (idle > kClaudeForget) {
                it = live.erase(it);
                continue;
            }
            if (s.turnStart && aliveClaudeSessions && !aliveClaudeSessions->count(s.session) &&
                idle > kStoppedAfter) {
                s.turnStart.reset();
                s.lastEnd = s.lastActivity;
                s.lastCompleted = false;
            }
        } else if (idle > kLiveHorizon) {
            it = live.erase(it);
            continue;
        }
        ++it;
    }
    noteBackgroundSaveFailure();
    if (unsaved && processUptime() - lastSave > 300) saveArchiveInBackground();
    armPoll();
    publish(true);
}

void AgentEngine::checkClaudeProcesses() {
    if (!agents.count(AgentKind::claude)) return;
    const std::string folder = m_home.toStdString() + "/.claude/sessions";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        aliveClaudeSessions.reset();
        return;
    }
    std::set<std::string> alive;
    bool readAny = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= 64000) continue;
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const auto json = parseJson(file.read(64000));
        if (!json || !json->is_object()) continue;
        // Session files written on this system carry "linux" (or no domain at all).
        if (json->contains("pidDomain") && (*json)["pidDomain"].is_string()) {
            const std::string domain = (*json)["pidDomain"].get<std::string>();
            if (domain != "darwin" && domain != "linux") continue;
        }
        if (!json->contains("pid") || !(*json)["pid"].is_number_integer() || !json->contains("sessionId") ||
            !(*json)["sessionId"].is_string())
            continue;
        const int64_t pid = (*json)["pid"].get<int64_t>();
        // 0 and negative ids address process groups, not a process: never alive.
        if (pid <= 0 || pid > INT32_MAX) continue;
        readAny = true;
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            alive.insert((*json)["sessionId"].get<std::string>());
    }
    ::closedir(dir);
    if (readAny)
        aliveClaudeSessions = std::move(alive);
    else
        aliveClaudeSessions.reset();
}

AgentSnapshot AgentEngine::makeSnapshot(AgentDate nowDate) const {
    AgentSnapshot s;
    s.generated = nowDate;
    s.rows = ledger.rows(agents);
    s.hours = ledger.hours(agentStartOfDay(nowDate), agents);
    for (const auto& [key, state] : live) {
        if (!agents.count(state.agent)) continue;
        const double idle = nowDate - state.lastActivity;
        LiveSession::State shown;
        if (state.turnStart) {
            shown = idle < kWaitingAfter ? LiveSession::State::working : LiveSession::State::waiting;
        } else if (state.lastEnd && nowDate - *state.lastEnd < kRecentWindow) {
            shown = state.lastCompleted ? LiveSession::State::finished : LiveSession::State::stopped;
        } else {
            continue;
        }
        s.live.push_back(LiveSession{state.agent, state.session, state.project, state.model, shown,
                                     state.turnStart, state.lastActivity, state.turnTokens, state.turnCost});
    }
    std::stable_sort(s.live.begin(), s.live.end(), [](const LiveSession& a, const LiveSession& b) {
        return a.lastActivity > b.lastActivity;
    });
    for (const Recent& r : recent) {
        if (!agents.count(r.agent)) continue;
        if (r.date >= nowDate - kRecentWindow) s.burn[r.agent] += 2.0 * double(r.tokens);
        s.recentRequests[r.agent].push_back(r.date);
    }
    for (auto& [agent, dates] : s.recentRequests) std::sort(dates.begin(), dates.end());
    for (const auto& [agent, reading] : loggedLimits)
        if (agents.count(agent)) s.loggedLimits[agent] = reading;
    s.installed = installed();
    s.isScanning = scanning;
    s.scannedBytes = scannedBytes;
    return s;
}

}  // namespace quillmar
