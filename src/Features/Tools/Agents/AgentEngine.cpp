#include "Features/Tools/Agents/AgentEngine.h"

#include "AgentCountingTag.h"
#include "Base/AppPaths.h"
#include "Base/MainThread.h"
#include "Base/MonotonicClock.h"
#include "Features/Tools/Agents/OpenCodeReader.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quillmar {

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
        // Read again means the folders of now too: one made since the start counts at once.
        resolveRoots();
        stopWatching();
        startWatching();
        fullScan(true);
    });
}

void AgentEngine::lookForNewRoots() {
    post([this] { findNewRoots(); });
}

void AgentEngine::waitForArchiveWrites() { m_archiveWriter->drain(); }

// --- Timers and publication ----------------------------------------------------

void AgentEngine::startHousekeeping() {
    delete m_housekeeping;
    m_housekeeping = new QTimer(m_context);
    m_housekeeping->setTimerType(Qt::CoarseTimer);
    m_housekeeping->setInterval(30000);
    QObject::connect(m_housekeeping, &QTimer::timeout, m_context, [this] {
        findNewRoots();
        tidy(now());
    });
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

}  // namespace quillmar
