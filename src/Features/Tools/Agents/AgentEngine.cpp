#include "Features/Tools/Agents/AgentEngine.h"

#include "AgentCountingTag.h"
#include "Base/AppPaths.h"
#include "Base/MainThread.h"
#include "Base/MonotonicClock.h"
#include "Features/Tools/Agents/OpenCodeReader.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace quillmar {

namespace {

constexpr size_t kReadSize = 4194304;
constexpr size_t kLongestCarriedLine = 33554432;
constexpr int64_t kFingerprintWindow = 4096;
// A file with more new bytes than this is read on the engine's thread, its
// events applied as they come, rather than held whole in memory.
constexpr int64_t kLargestPooledRead = 67108864;

double modificationTime(const struct stat& st) {
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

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

AgentEngine::AgentEngine(QString home, QString archivePath)
    : m_home(std::move(home)),
      m_archivePath(archivePath.isEmpty() ? defaultArchivePath() : std::move(archivePath)) {
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("com.quillmar.agents"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_main = new QObject;
    if (QCoreApplication::instance()) m_main->moveToThread(QCoreApplication::instance()->thread());
    m_thread->start(QThread::LowPriority);
    // The full scan's readers: a few, so a scan never takes the whole machine.
    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    m_pool->setThreadPriority(QThread::LowPriority);
    m_archiveWriter = std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.agents.archive"));
}

AgentEngine::~AgentEngine() {
    interrupt(true);
    sync([this] {
        stopTimers();
        m_buffer.reset();
        delete m_context;
        m_context = nullptr;
    });
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_pool->waitForDone();
    m_archiveWriter.reset();  // finishes a write still out
    if (m_main) m_main->deleteLater();
}

QString AgentEngine::defaultArchivePath() {
    return AppPaths::caches() + QStringLiteral("/AgentUsage/usage.bin");
}

std::string AgentEngine::buildTag() {
    QString build = QCoreApplication::applicationVersion();
    if (build.isEmpty()) build = QStringLiteral("0");
    // The version alone would keep an archive counted by older code of the same version.
    return "agents-3-" + build.toStdString() + "." + QUILLMAR_AGENT_COUNTING_TAG;
}

void AgentEngine::post(std::function<void()> fn) {
    if (!m_context) return;
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

void AgentEngine::sync(const std::function<void()>& fn) {
    if (QThread::currentThread() == m_thread) {
        if (fn) fn();
        return;
    }
    if (!m_context) return;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            if (fn) fn();
        },
        Qt::BlockingQueuedConnection);
}

void AgentEngine::interrupt(bool on) {
    std::lock_guard lock(m_interruptLock);
    m_interrupted = on;
}

bool AgentEngine::interrupted() const {
    std::lock_guard lock(m_interruptLock);
    return m_interrupted;
}

int32_t AgentEngine::takeFileID() {
    const int32_t id = nextFileID;
    nextFileID = nextFileID == INT32_MAX ? 1 : nextFileID + 1;
    return id;
}

AgentDate AgentEngine::historyStart() const { return agentAddDays(agentStartOfDay(now()), -35); }

// --- Lifecycle ---------------------------------------------------------------

void AgentEngine::start(AgentSet set) {
    post([this, set] {
        interrupt(false);
        if (running) {
            setAgents(set);
            return;
        }
        running = true;
        agents = set;
        if (ledger.entryCount() == 0 && cursors.empty()) loadArchive();
        resolveRoots();
        startWatching();
        fullScan(true);
        startHousekeeping();
    });
}

void AgentEngine::setAgents(AgentSet set) {
    auto body = [this, set] {
        if (set == agents) return;
        bool added = false;
        for (AgentKind k : set)
            if (!agents.count(k)) added = true;
        agents = set;
        if (!running) return;
        resolveRoots();
        stopWatching();
        startWatching();
        if (added)
            fullScan(true);
        else
            publish(true);
    };
    if (QThread::currentThread() == m_thread)
        body();
    else
        post(body);
}

void AgentEngine::forgetState() {
    ledger.removeAll();
    cursors.clear();
    live.clear();
    recent.clear();
    loggedLimits.clear();
}

void AgentEngine::stop(bool forget) {
    interrupt(true);
    post([this, forget] {
        stopTimers();
        if (running && !forget) saveArchive();
        running = false;
        m_buffer.reset();
        if (forget) {
            forgetState();
            m_openCode.reset();
            removeArchive();
        }
    });
}

void AgentEngine::flush() {
    interrupt(true);
    sync([this] {
        if (running) saveArchive();
        interrupt(false);
    });
}

void AgentEngine::pause() {
    interrupt(true);
    post([this] {
        if (!running) return;
        stopTimers();
        saveArchive();
    });
}

void AgentEngine::resume() {
    post([this] {
        interrupt(false);
        if (!running || m_inotify >= 0) return;
        startWatching();
        fullScan(false);
        startHousekeeping();
    });
}

void AgentEngine::rescan() {
    post([this] {
        interrupt(false);
        if (!running) return;
        forgetState();
        if (m_openCode) m_openCode->forget();
        removeArchive();
        fullScan(true);
    });
}

// --- Scanning ----------------------------------------------------------------

void AgentEngine::fullScan(bool initial) {
    scanning = true;
    scannedBytes = 0;
    publish(true);
    std::set<std::string> seen;
    const bool stopped = !scanLogFiles(initial, seen);
    if (stopped || interrupted()) {
        scanning = false;
        publish(true);
        return;
    }
    for (auto it = cursors.begin(); it != cursors.end();) {
        if (!seen.count(it->first) && agents.count(it->second.agent)) {
            ledger.takeBack(it->second.id);
            it = cursors.erase(it);
            unsaved = true;
        } else {
            ++it;
        }
    }
    if (agents.count(AgentKind::opencode)) readOpenCodeDatabase(initial);
    ledger.prune(historyStart());
    scanning = false;
    armPoll();
    publish(true);
    noteBackgroundSaveFailure();
    if (unsaved) saveArchiveInBackground();
}

bool AgentEngine::scanLogFiles(bool history, std::set<std::string>& seen) {
    bool stopped = false;
    for (const auto& [agent, root] : std::vector(roots)) {
        if (agent == AgentKind::opencode) continue;
        std::vector<std::pair<std::string, AgentKind>> files;
        for (std::string& path : logFiles(root, agent)) files.emplace_back(std::move(path), agent);
        scanFiles(files, history, seen, stopped);
        if (stopped) break;
    }
    return !stopped;
}

void AgentEngine::waitForArchiveWrites() { m_archiveWriter->drain(); }

uint64_t AgentEngine::fingerprint(int fd, int64_t offset) {
    if (offset <= 0) return 0;
    uint64_t h = StableHash::feed(StableHash::kOffsetBasis, std::to_string(offset));
    char buffer[kFingerprintWindow];
    const ssize_t head = ::pread(fd, buffer, size_t(std::min(offset, kFingerprintWindow)), 0);
    if (head > 0) h = StableHash::feed(h, std::string_view(buffer, size_t(head)));
    const int64_t tailStart = std::max<int64_t>(0, offset - kFingerprintWindow);
    const ssize_t tail = ::pread(fd, buffer, size_t(offset - tailStart), tailStart);
    if (tail > 0) h = StableHash::feed(h, std::string_view(buffer, size_t(tail)));
    return h;
}

std::optional<AgentEngine::ReadJob> AgentEngine::prepareRead(const std::string& path, AgentKind agent) {
    ReadJob job;
    job.path = path;
    job.agent = agent;
    struct stat st {};
    const auto existing = cursors.find(path);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (existing == cursors.end()) return std::nullopt;
        job.vanished = true;
        return job;
    }
    job.inode = uint64_t(st.st_ino);
    job.size = int64_t(st.st_size);
    job.mtime = modificationTime(st);
    if (existing == cursors.end() && historyStart() > job.mtime) return std::nullopt;
    // An unchanged file costs this one stat.
    if (existing != cursors.end() && existing->second.size == job.size &&
        existing->second.inode == job.inode && existing->second.mtime == job.mtime)
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto fresh = [&] {
        FileCursor c;
        c.id = takeFileID();
        c.agent = agent;
        c.inode = job.inode;
        return c;
    };
    job.cursor = existing != cursors.end() ? existing->second : fresh();
    const FileCursor& c = job.cursor;
    const bool replaced = c.inode != job.inode || job.size < c.offset ||
                          (c.offset > 0 && fingerprint(fd, c.offset) != c.fingerprint);
    if (replaced) {
        // The old id's usage goes when this file's turn comes, in scan order.
        job.takeBack = job.cursor.id;
        job.cursor = fresh();
    }
    job.fd = fd;
    job.since = historyStart();
    job.now = now();
    return job;
}

void AgentEngine::readLog(ReadJob& job, std::unique_ptr<char[]>& buffer, const EventSink& sink,
                          const std::function<void(int64_t)>& progress) const {
    const LogFileContext context(job.agent, job.path);
    FileCursor& cursor = job.cursor;
    int64_t position = cursor.offset;
    int64_t consumed = cursor.offset;
    std::string pending;
    bool skip = false;
    // Left uninitialised: only the pages a read fills are ever touched, so a
    // small append costs no 4 MiB of page faults.
    if (!buffer) buffer.reset(new char[kReadSize]);
    auto parseLine = [&](const char* bytes, size_t count) {
        if (count < 3) return;
        const JSONLineScanner scanner(bytes, count);
        AgentEvents events;
        switch (job.agent) {
            case AgentKind::claude:
                events = ClaudeLogParser::parse(scanner, context, cursor.state, job.since);
                break;
            case AgentKind::codex:
                events = CodexLogParser::parse(scanner, context, cursor.state, job.since);
                break;
            case AgentKind::copilot:
                events = CopilotLogParser::parse(scanner, context, cursor.state, job.since);
                break;
            case AgentKind::opencode: break;
        }
        if (!events.empty()) sink(std::move(events));
    };
    while (position < job.size) {
        if (interrupted()) {
            job.early = true;
            break;
        }
        const size_t want = size_t(std::min<int64_t>(int64_t(kReadSize), job.size - position));
        const ssize_t got = ::pread(job.fd, buffer.get(), want, position);
        if (got <= 0) {
            job.early = true;
            break;
        }
        // Lines are parsed where they lie in the buffer; only a line that
        // straddles two reads is carried over.
        const char* chunk = buffer.get();
        const size_t n = size_t(got);
        size_t lineStart = 0;
        while (lineStart < n) {
            const void* hit = std::memchr(chunk + lineStart, '\n', n - lineStart);
            if (!hit) break;
            const size_t lf = size_t(static_cast<const char*>(hit) - chunk);
            if (skip) {
                skip = false;
            } else if (pending.empty()) {
                parseLine(chunk + lineStart, lf - lineStart);
            } else {
                pending.append(chunk + lineStart, lf - lineStart);
                parseLine(pending.data(), pending.size());
            }
            pending.clear();
            consumed = position + int64_t(lf) + 1;
            lineStart = lf + 1;
        }
        if (!skip && lineStart < n) {
            pending.append(chunk + lineStart, n - lineStart);
            if (pending.size() > kLongestCarriedLine) {
                // A runaway line: drop what is carried and ignore it up to its end.
                pending.clear();
                pending.shrink_to_fit();
                skip = true;
            }
        }
        position += got;
        job.bytesRead += got;
        if (progress) progress(got);
    }
    job.consumed = consumed;
    job.fingerprint = fingerprint(job.fd, consumed);
    ::close(job.fd);
    job.fd = -1;
}

void AgentEngine::commitRead(ReadJob& job) {
    if (job.vanished) {
        if (const auto it = cursors.find(job.path); it != cursors.end()) {
            ledger.takeBack(it->second.id);
            cursors.erase(it);
            unsaved = true;
        }
        return;
    }
    FileCursor& cursor = job.cursor;
    cursor.offset = job.consumed;
    cursor.size = job.early ? -1 : job.size;
    cursor.mtime = job.mtime;
    cursor.inode = job.inode;
    cursor.fingerprint = job.fingerprint;
    cursors[job.path] = std::move(cursor);
    unsaved = true;
}

void AgentEngine::streamRead(ReadJob& job, bool history) {
    if (!job.vanished) {
        if (job.takeBack) ledger.takeBack(job.takeBack);
        job.takeBack = 0;
        const int32_t id = job.cursor.id;
        const AgentDate nowDate = job.now;
        readLog(
            job, m_buffer, [&](AgentEvents events) { apply(events, id, history, nowDate); },
            [this](int64_t bytes) {
                scannedBytes += bytes;
                if (scanning && processUptime() - m_lastPublish > 1.0) publish(true);
            });
    }
    commitRead(job);
}

void AgentEngine::process(const std::string& path, AgentKind agent, bool history) {
    if (std::optional<ReadJob> job = prepareRead(path, agent)) streamRead(*job, history);
}

void AgentEngine::scanFiles(const std::vector<std::pair<std::string, AgentKind>>& files, bool history,
                            std::set<std::string>& seen, bool& stopped) {
    // Files are read and parsed on the pool, several at a time, and their events
    // applied here strictly in scan order: the ledger's totals are the same as
    // reading one file after the other.
    struct Pending {
        ReadJob job;
        QFuture<void> read;
    };
    std::deque<std::unique_ptr<Pending>> inFlight;
    const size_t window = size_t(std::max(1, m_pool->maxThreadCount())) * 2;
    auto commitFront = [&] {
        std::unique_ptr<Pending> front = std::move(inFlight.front());
        inFlight.pop_front();
        front->read.waitForFinished();
        ReadJob& job = front->job;
        if (job.takeBack) ledger.takeBack(job.takeBack);
        for (const AgentEvents& events : job.events) apply(events, job.cursor.id, history, job.now);
        scannedBytes += job.bytesRead;
        commitRead(job);
    };
    auto drain = [&] {
        while (!inFlight.empty()) commitFront();
    };
    for (const auto& [path, agent] : files) {
        if (interrupted()) {
            stopped = true;
            break;
        }
        seen.insert(path);
        std::optional<ReadJob> job = prepareRead(path, agent);
        if (job && (job->vanished || job->size - job->cursor.offset > kLargestPooledRead)) {
            // A vanished file, or one too large to hold its events at once: in
            // order, after what is already out, streaming into the ledger.
            drain();
            streamRead(*job, history);
        } else if (job) {
            auto pending = std::make_unique<Pending>();
            pending->job = std::move(*job);
            ReadJob* target = &pending->job;
            pending->read = QtConcurrent::run(m_pool.get(), [this, target] {
                thread_local std::unique_ptr<char[]> buffer;
                readLog(*target, buffer,
                        [target](AgentEvents events) { target->events.push_back(std::move(events)); }, {});
            });
            inFlight.push_back(std::move(pending));
            if (inFlight.size() >= window) commitFront();
        }
        if (processUptime() - m_lastPublish > 1.0) publish(true);
    }
    drain();
}

void AgentEngine::readOpenCodeDatabase(bool history) {
    const std::string path = m_home.toStdString() + "/.local/share/opencode/opencode.db";
    struct stat st {};
    if (!agents.count(AgentKind::opencode) || ::stat(path.c_str(), &st) != 0) return;
    if (!m_openCode) m_openCode = std::make_unique<OpenCodeReader>(path);
    const auto result = m_openCode->read(historyStart());
    if (!result) return;
    if (result->reset) ledger.takeBack(-1);
    const AgentDate nowDate = now();
    for (const auto& row : result->rows) {
        for (const AgentEvent& event : OpenCodeReader::events(row)) {
            if (event.kind == AgentEvent::Kind::usage) {
                const bool known = ledger.contains(event.record.key);
                ledger.update(event.record, -1);
                if (!known) noteUsage(event.record, nowDate);
            } else {
                apply({event}, -1, history, nowDate);
            }
        }
    }
}

// --- Timers and publication ----------------------------------------------------

void AgentEngine::startHousekeeping() {
    delete m_housekeeping;
    m_housekeeping = new QTimer(m_context);
    m_housekeeping->setTimerType(Qt::CoarseTimer);
    m_housekeeping->setInterval(30000);
    QObject::connect(m_housekeeping, &QTimer::timeout, m_context, [this] { tidy(now()); });
    m_housekeeping->start();
}

void AgentEngine::stopTimers() {
    stopWatching();
    delete m_pollTimer;
    m_pollTimer = nullptr;
    delete m_housekeeping;
    m_housekeeping = nullptr;
}

void AgentEngine::armPoll() {
    const AgentDate cutoff = now() - 1800;
    bool active = false;
    for (const auto& [path, c] : cursors)
        if (agents.count(c.agent) && c.mtime >= cutoff) active = true;
    for (const auto& [key, s] : live)
        if (s.turnStart) active = true;
    if (!active) {
        delete m_pollTimer;
        m_pollTimer = nullptr;
        return;
    }
    if (m_pollTimer || !m_context) return;
    m_pollTimer = new QTimer(m_context);
    m_pollTimer->setTimerType(Qt::CoarseTimer);
    m_pollTimer->setInterval(2000);
    QObject::connect(m_pollTimer, &QTimer::timeout, m_context, [this] { poll(); });
    m_pollTimer->start();
}

void AgentEngine::publish(bool force) {
    const double uptime = processUptime();
    if (!force && uptime - m_lastPublish < 1.0) {
        if (m_publishScheduled || !m_context) return;
        m_publishScheduled = true;
        const int delay = int(std::ceil((m_lastPublish - uptime + 1.0) * 1000));
        QTimer::singleShot(std::max(0, delay), m_context, [this] {
            m_publishScheduled = false;
            publish(true);
        });
        return;
    }
    m_lastPublish = uptime;
    AgentSnapshot snapshot = makeSnapshot(now());
    std::vector<FinishedTurn> turns;
    turns.swap(finished);
    if (!onSnapshot) return;
    SnapshotHandler handler = onSnapshot;
    MainThread::post(m_main.data(),
                     [handler, snapshot = std::move(snapshot), turns = std::move(turns)]() mutable {
                         handler(std::move(snapshot), std::move(turns));
                     });
}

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

int64_t AgentEngine::openCodeOpenings() const { return m_openCode ? m_openCode->openings : 0; }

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
