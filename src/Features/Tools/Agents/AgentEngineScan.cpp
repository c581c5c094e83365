#include "Features/Tools/Agents/AgentEngine.h"

#include "Base/MonotonicClock.h"
#include "Features/Tools/Agents/OpenCodeReader.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

double AgentEngine::modificationTime(const struct stat& st) {
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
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
                qWarning("quillmar: %s holds a line longer than %zu MB; its usage isn't counted",
                         job.path.c_str(), kLongestCarriedLine >> 20);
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
    if (!m_openCode) {
        m_openCode = std::make_unique<OpenCodeReader>(path);
        m_openCode->stopped = [this] { return interrupted(); };
    }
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

int64_t AgentEngine::openCodeOpenings() const { return m_openCode ? m_openCode->openings : 0; }

}  // namespace quillmar
