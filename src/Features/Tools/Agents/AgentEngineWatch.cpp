#include "Features/Tools/Agents/AgentEngine.h"

#include <QSocketNotifier>
#include <QTimer>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace quillmar {

namespace {

bool hasSuffix(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> agentLogRoots(AgentKind k) {
    switch (k) {
        case AgentKind::claude: return {".claude/projects", ".config/claude/projects"};
        case AgentKind::codex: return {".codex/sessions", ".codex/archived_sessions"};
        case AgentKind::opencode: return {".local/share/opencode"};
        case AgentKind::copilot: return {".copilot/session-state"};
    }
    return {};
}

}  // namespace

// --- Discovery and watching -----------------------------------------------------

void AgentEngine::resolveRoots() {
    roots.clear();
    for (AgentKind k : AgentKinds::all) {
        if (!agents.count(k)) continue;
        for (const std::string& rel : agentLogRoots(k)) {
            const std::string folder = m_home.toStdString() + "/" + rel;
            char resolved[PATH_MAX];
            if (::realpath(folder.c_str(), resolved)) roots.emplace_back(k, resolved);
        }
    }
}

void AgentEngine::findNewRoots() {
    if (!running) return;
    const auto before = roots;
    resolveRoots();
    if (roots == before) return;
    stopWatching();
    startWatching();
    fullScan(false);
}

AgentSet AgentEngine::installed() const {
    AgentSet set;
    for (AgentKind k : AgentKinds::all)
        for (const std::string& rel : agentLogRoots(k)) {
            struct stat st {};
            if (::stat((m_home.toStdString() + "/" + rel).c_str(), &st) == 0) set.insert(k);
        }
    return set;
}

std::optional<AgentKind> AgentEngine::agentFor(const std::string& path) const {
    for (const auto& [agent, root] : roots)
        if (path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                             path[root.size()] == '/'))
            return agent;
    return std::nullopt;
}

std::vector<std::string> AgentEngine::logFiles(const std::string& root, AgentKind agent) const {
    std::vector<std::string> out;
    const AgentDate history = historyStart();
    auto keep = [&](const std::string& path, const struct stat& st) {
        return modificationTime(st) >= history || cursors.count(path) > 0;
    };
    if (agent == AgentKind::copilot) {
        DIR* dir = ::opendir(root.c_str());
        if (!dir) return out;
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string candidate = root + "/" + e->d_name + "/events.jsonl";
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && keep(candidate, st)) out.push_back(candidate);
        }
        ::closedir(dir);
        return out;
    }
    // Depth-first walk without following links into other trees; hidden
    // files and folders are skipped.
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const std::string path = folder + "/" + e->d_name;
            if (isFolderEntry(path, e->d_type)) {
                stack.push_back(path);
                continue;
            }
            if (!hasSuffix(path, ".jsonl")) continue;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                stack.push_back(path);
                continue;
            }
            if (S_ISREG(st.st_mode) && keep(path, st)) out.push_back(path);
        }
        ::closedir(dir);
    }
    return out;
}

bool AgentEngine::isFolderEntry(const std::string& path, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_DIR;
    // Some file systems leave the type out: ask, without following a link.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

size_t AgentEngine::watchCount() const { return m_watches.size(); }

void AgentEngine::watchTree(const std::string& dir, int depth) {
    constexpr uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                              IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;
    const int wd = ::inotify_add_watch(m_inotify, dir.c_str(), mask);
    if (wd < 0) {
        // Out of watches: changes below here are still seen by the fast poll
        // and by full scans.
        watchOverflowed = true;
        return;
    }
    m_watches[wd] = dir;
    if (depth == 0) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        if (e->d_name[0] == '.' || !isFolderEntry(path, e->d_type)) continue;
        watchTree(path, depth - 1);
    }
    ::closedir(d);
}

void AgentEngine::startWatching() {
    if (m_inotify >= 0 || roots.empty() || !m_context) return;
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) return;
    for (const auto& [agent, root] : roots)
        watchTree(root, agent == AgentKind::copilot ? 1 : agent == AgentKind::opencode ? 0 : 64);
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, m_context);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_context, [this] { readWatchEvents(); });
}

void AgentEngine::stopWatching() {
    delete m_notifier;
    m_notifier = nullptr;
    if (m_inotify >= 0) ::close(m_inotify);
    m_inotify = -1;
    m_watches.clear();
}

void AgentEngine::readWatchEvents() {
    alignas(struct inotify_event) char buffer[65536];
    std::vector<std::string> paths;
    bool rescanNeeded = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                rescanNeeded = true;
                continue;
            }
            const auto dir = m_watches.find(ev->wd);
            if (dir == m_watches.end()) continue;
            if (ev->mask & IN_IGNORED) {
                m_watches.erase(dir);
                continue;
            }
            if (ev->mask & IN_DELETE_SELF) continue;
            const std::string path = ev->len > 0 ? dir->second + "/" + ev->name : dir->second;
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
                if (ev->name[0] == '.') continue;
                const auto agent = agentFor(path);
                if (!agent) continue;
                // A new folder: watch it, and pick up whatever was written into
                // it before the watch existed.
                const int depth = *agent == AgentKind::copilot ? 0 : 64;
                watchTree(path, depth);
                if (*agent == AgentKind::copilot) {
                    paths.push_back(path + "/events.jsonl");
                } else {
                    for (const std::string& file : logFiles(path, *agent)) paths.push_back(file);
                }
                continue;
            }
            if (ev->mask & IN_MOVED_FROM) {
                paths.push_back(path);  // gone: its cursor goes at the pass
                continue;
            }
            paths.push_back(path);
        }
    }
    if (rescanNeeded || !paths.empty()) filesChanged(paths, rescanNeeded);
}

void AgentEngine::filesChanged(const std::vector<std::string>& paths, bool rescanNeeded) {
    if (!running) return;
    if (rescanNeeded) {
        fullScan(false);
        return;
    }
    // Of OpenCode's files only the database and its log carry news; the log's
    // index changes whenever anyone, this engine included, merely reads.
    auto isDatabase = [this](const std::string& p) {
        return (hasSuffix(p, "/opencode.db") || hasSuffix(p, "/opencode.db-wal")) &&
               agentFor(p) == AgentKind::opencode;
    };
    for (const std::string& p : paths)
        if (hasSuffix(p, ".jsonl") || isDatabase(p)) m_dirty.insert(p);
    if (m_dirty.empty() || m_dirtyScheduled || !m_context) return;
    m_dirtyScheduled = true;
    QTimer::singleShot(300, m_context, [this] {
        m_dirtyScheduled = false;
        std::set<std::string> batch;
        batch.swap(m_dirty);
        bool database = false;
        for (const std::string& p : batch) {
            const auto agent = agentFor(p);
            if (agent == AgentKind::opencode)
                database = true;
            else if (agent)
                process(p, *agent, false);
        }
        if (database) readOpenCodeDatabase(false);
        armPoll();
        publish(false);
    });
}

}  // namespace quillmar
