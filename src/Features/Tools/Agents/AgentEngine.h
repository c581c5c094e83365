#pragma once

#include "Base/SerialQueue.h"
#include "Features/Tools/Agents/AgentLedger.h"
#include "Features/Tools/Agents/AgentParsing.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QThread;
class QThreadPool;
class QTimer;
class QSocketNotifier;
struct stat;

namespace quillmar {

class OpenCodeReader;

/// Reads the coding assistants' logs (never writing them), counts usage in the
/// ledger, follows live sessions and publishes snapshots to its owner. All of
/// its state lives on one worker thread, "com.quillmar.agents"; the public
/// operations queue work there and return at once (except `flush`).
class AgentEngine {
public:
    /// What the user calls the usage archive in notices.
    static inline const QString archiveStoreName = QStringLiteral("coding-agent usage archive");

    struct FileCursor {
        int32_t id = 0;
        AgentKind agent = AgentKind::claude;
        uint64_t inode = 0;
        int64_t offset = 0;
        uint64_t fingerprint = 0;
        int64_t size = 0;
        double mtime = 0;
        ParserState state;
        bool operator==(const FileCursor&) const = default;
    };
    struct LiveState {
        AgentKind agent = AgentKind::claude;
        std::string session;
        std::string project;
        std::string model;
        std::optional<AgentDate> turnStart;
        AgentDate lastActivity = 0;
        int64_t turnTokens = 0;
        double turnCost = 0;
        std::optional<AgentDate> lastEnd;
        bool lastCompleted = true;
        bool operator==(const LiveState&) const = default;
    };
    struct Recent {
        AgentKind agent = AgentKind::claude;
        AgentDate date = 0;
        int64_t tokens = 0;
        bool operator==(const Recent&) const = default;
    };
    using SnapshotHandler = std::function<void(AgentSnapshot, std::vector<FinishedTurn>)>;

    /// `archivePath` empty selects `defaultArchivePath()`.
    explicit AgentEngine(QString home, QString archivePath = {});
    ~AgentEngine();
    AgentEngine(const AgentEngine&) = delete;
    AgentEngine& operator=(const AgentEngine&) = delete;

    static QString defaultArchivePath();
    static std::string buildTag();

    /// Called on the main thread with each publication. Set before `start`.
    SnapshotHandler onSnapshot;

    void start(AgentSet agents);
    void setAgents(AgentSet agents);
    void stop(bool forget);
    void flush();
    void pause();
    void resume();
    /// Everything read again from nothing, from the log folders that exist now.
    void rescan();
    /// Looks at once for log folders made since the last look (an agent first used since),
    /// rather than at the next housekeeping.
    void lookForNewRoots();

    /// Runs `fn` on the engine's thread and waits for it: for tests and tools.
    void sync(const std::function<void()>& fn = {});

    // Engine operations; they must run on the engine's thread (tests reach
    // them through `sync`).
    void fullScan(bool initial);
    /// The log part of a full scan: every log file of every root, read and
    /// counted in order (several read at once). False when interrupted.
    bool scanLogFiles(bool history, std::set<std::string>& seen);
    void process(const std::string& path, AgentKind agent, bool history);
    void readOpenCodeDatabase(bool history);
    void apply(const AgentEvents& events, int32_t file, bool history, AgentDate now);
    void noteUsage(const UsageRecord& record, AgentDate now);
    void poll();
    void tidy(AgentDate now);
    void checkClaudeProcesses();
    AgentSnapshot makeSnapshot(AgentDate now) const;
    void publish(bool force);
    void filesChanged(const std::vector<std::string>& paths, bool rescan);
    void resolveRoots();
    /// Log folders made after the start (an agent installed or first run later): watched and
    /// read once they exist. Run with the housekeeping.
    void findNewRoots();
    AgentSet installed() const;
    std::optional<AgentKind> agentFor(const std::string& path) const;
    std::vector<std::string> logFiles(const std::string& root, AgentKind agent) const;
    /// Whether a directory entry of this type is a folder (not a link to one).
    static bool isFolderEntry(const std::string& path, unsigned char type);
    bool loadArchive();
    /// The largest archive read: beyond it, it is set aside and usage counted again from the logs.
    static constexpr qint64 kMaxArchiveBytes = qint64(512) << 20;
    /// Writes the archive now and waits for the disk.
    bool saveArchive();
    /// Takes the archive's state now and leaves the disk write to the writer's thread.
    void saveArchiveInBackground();
    /// Blocks until a background archive write has reached the disk.
    void waitForArchiveWrites();
    static uint64_t fingerprint(int fd, int64_t offset);
    AgentDate historyStart() const;

    // State, read on the engine's thread.
    AgentLedger ledger;
    std::map<std::string, FileCursor> cursors;
    int32_t nextFileID = 1;
    std::map<std::string, LiveState> live;
    std::vector<Recent> recent;
    std::map<AgentKind, AgentLimitReading> loggedLimits;
    std::vector<FinishedTurn> finished;
    AgentSet agents;
    std::vector<std::pair<AgentKind, std::string>> roots;
    bool running = false;
    bool scanning = false;
    int64_t scannedBytes = 0;
    bool unsaved = false;
    double lastSave = 0;
    std::optional<std::set<std::string>> aliveClaudeSessions;
    /// Files added to the log trees since the last full scan; how the watch went.
    size_t watchCount() const;
    bool watchOverflowed = false;
    /// How often the OpenCode database was actually opened.
    int64_t openCodeOpenings() const;
    /// Time-sensitive tests set a fixed clock; otherwise the wall clock.
    std::function<AgentDate()> clock;

private:
    /// One log file's read: what the engine decided before it (on its thread),
    /// and what the read found (on any thread; the read touches no engine state).
    struct ReadJob {
        std::string path;
        AgentKind agent = AgentKind::claude;
        bool vanished = false;  ///< gone since its cursor was made
        int fd = -1;
        FileCursor cursor;
        int32_t takeBack = 0;  ///< the id of a replaced file's usage, taken back first
        int64_t size = 0;
        double mtime = 0;
        uint64_t inode = 0;
        AgentDate since = 0;
        AgentDate now = 0;
        std::vector<AgentEvents> events;  ///< one batch a line, applied in order
        int64_t consumed = 0;
        uint64_t fingerprint = 0;
        bool early = false;
        int64_t bytesRead = 0;
    };
    using EventSink = std::function<void(AgentEvents)>;
    /// A file's modification time in seconds, as the scan and the discovery compare it.
    static double modificationTime(const struct stat& st);
    std::optional<ReadJob> prepareRead(const std::string& path, AgentKind agent);
    void readLog(ReadJob& job, std::unique_ptr<char[]>& buffer, const EventSink& sink,
                 const std::function<void(int64_t)>& progress) const;
    void commitRead(ReadJob& job);
    void streamRead(ReadJob& job, bool history);
    void scanFiles(const std::vector<std::pair<std::string, AgentKind>>& files, bool history,
                   std::set<std::string>& seen, bool& stopped);

    std::optional<QByteArray> archiveBytes() const;
    void noteBackgroundSaveFailure();
    void removeArchive();
    void post(std::function<void()> fn);
    void interrupt(bool on);
    bool interrupted() const;
    int32_t takeFileID();
    void startWatching();
    void stopWatching();
    void watchTree(const std::string& dir, int depth);
    void readWatchEvents();
    void startHousekeeping();
    void stopTimers();
    void armPoll();
    void forgetState();
    AgentDate now() const { return clock ? clock() : agentNow(); }

    QString m_home;
    QString m_archivePath;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;  // lives on m_thread; parent of the timers
    QPointer<QObject> m_main;      // main-thread receiver of publications
    mutable std::mutex m_interruptLock;
    bool m_interrupted = false;

    QTimer* m_pollTimer = nullptr;
    QTimer* m_housekeeping = nullptr;
    double m_lastPublish = 0;
    bool m_publishScheduled = false;
    std::set<std::string> m_dirty;
    bool m_dirtyScheduled = false;
    std::unique_ptr<OpenCodeReader> m_openCode;
    std::unique_ptr<char[]> m_buffer;
    std::unique_ptr<QThreadPool> m_pool;
    std::unique_ptr<SerialQueue> m_archiveWriter;
    std::shared_ptr<std::atomic<bool>> m_archiveWriteFailed = std::make_shared<std::atomic<bool>>(false);

    int m_inotify = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::map<int, std::string> m_watches;
};

}  // namespace quillmar
