#include "Features/Ports/PortsStore.h"

#include "Base/Shell.h"
#include "Platform/Administrator/Administrator.h"
#include "Platform/Platform.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace quillmar {
namespace {

constexpr double kToolTimeout = 20.0;
constexpr int kWatchPeriodMs = 4000;

}  // namespace

int PortsStore::signalListedProcess(int32_t pid, int signal, const std::function<bool()>& stillListed) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0) return errno;
    // Held now: whatever the check finds is the process the signal reaches.
    int result = stillListed() ? 0 : ESRCH;
    if (result == 0 && ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) != 0) result = errno;
    ::close(fd);
    return result;
#else
    if (!stillListed()) return ESRCH;
    return ::kill(pid_t(pid), signal) == 0 ? 0 : errno;
#endif
}

PortsStore::PortsStore(AppsPreferences& preferences, std::shared_ptr<Platform::Hardware> hardware,
                       QObject* parent)
    : QObject(parent),
      showUDP(preferences.portsShowUDP),
      autoRefresh(preferences.portsAutoRefresh),
      m_hardware(hardware ? std::move(hardware) : Platform::services().hardware),
      m_runner(runTool),
      m_sendSignal(signalListedProcess) {
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PortsStore::refresh);
}

PortsStore::~PortsStore() = default;

QStringList PortsStore::arguments(const QString& proto) {
    QStringList args = {QStringLiteral("-nP"), QStringLiteral("+c0")};
    if (proto == u"UDP")
        args << QStringLiteral("-iUDP");
    else
        args << QStringLiteral("-iTCP") << QStringLiteral("-sTCP:LISTEN");
    args << QStringLiteral("-F") << QStringLiteral("pcLPn");
    return args;
}

QString PortsStore::toolPath() {
    for (const char* candidate : {"/usr/sbin/lsof", "/usr/bin/lsof"}) {
        QFileInfo info(QString::fromLatin1(candidate));
        if (info.isFile() && info.isExecutable()) return info.filePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("lsof"));
}

PortsStore::ToolResult PortsStore::runTool(const QString& path, const QStringList& arguments,
                                           double timeout) {
    if (path.isEmpty()) return {-1, {}, QStringLiteral("lsof was not found."), false};
    const Shell::Result r = Shell::runBlocking(path, arguments, std::nullopt, timeout);
    return {r.status, r.output, r.error, r.timedOut};
}

PortsStore::Listing PortsStore::list(Platform::Hardware& hardware, const Runner& runner, bool includeUDP) {
    Listing listing;
    const auto socketsBefore = hardware.listeningSockets();
    const auto before = hardware.allStartTimes();
    // A TCP state filter drops every UDP socket from the same run, so UDP gets a run of its own.
    QString output;
    std::optional<ToolResult> failure;
    for (const QString& proto : {QStringLiteral("TCP"), QStringLiteral("UDP")}) {
        if (proto == u"UDP" && !includeUDP) break;
        const ToolResult tool = runner(toolPath(), arguments(proto), kToolTimeout);
        output += tool.output;
        if (!output.endsWith(u'\n')) output += u'\n';
        if (!failure && (tool.status == -1 || tool.timedOut || tool.status >= 2)) failure = tool;
    }
    listing.listeners = parse(output);
    for (Listener& l : listing.listeners) {
        // A start time is kept only when the process is the same one that was
        // running before the tool looked, so an id reused meanwhile is not trusted.
        auto started = hardware.processStartTime(l.pid);
        auto it = before.find(l.pid);
        if (started && it != before.end() && it->second == *started) l.started = started;
        l.commandLine = hardware.commandLine(l.pid);
        l.arguments = hardware.arguments(l.pid);
        l.executablePath = hardware.executablePath(l.pid);
    }
    if (auto sockets = hardware.listeningSockets()) {
        listing.hidden = hiddenListeners(listing.listeners, *sockets, uint32_t(::geteuid()), includeUDP);
        if (socketsBefore)
            listing.unowned = unownedListeners(listing.listeners, *socketsBefore, *sockets,
                                               uint32_t(::geteuid()), includeUDP);
    }
    if (failure && failure->status == -1) {
        // Not being able to run the tool is not the same as nothing listening.
        listing.error = failure->error.trimmed().isEmpty()
                            ? QStringLiteral("Couldn't run lsof.")
                            : QStringLiteral("Couldn't run lsof: %1").arg(failure->error.trimmed());
    } else if (failure && failure->timedOut) {
        listing.error = QStringLiteral("lsof didn't answer in time.");
    } else if (failure) {
        listing.error =
            failure->error.isEmpty() ? QStringLiteral("lsof didn't answer in time.") : failure->error;
    }
    return listing;
}

void PortsStore::refresh() {
    if (m_isLoading) return;
    m_isLoading = true;
    Q_EMIT loadingChanged();
    const bool includeUDP = showUDP.get();
    auto hardware = m_hardware;
    Runner runner = m_runner;
    m_queue.async<Listing>([hardware, runner, includeUDP] { return list(*hardware, runner, includeUDP); },
                           this,
                           [this](Listing listing) {
                               if (listing.listeners != m_listeners) {
                                   m_listeners = std::move(listing.listeners);
                                   Q_EMIT listenersChanged();
                               }
                               if (listing.error != m_lastError) {
                                   m_lastError = listing.error;
                                   Q_EMIT lastErrorChanged();
                               }
                               if (listing.hidden != m_hiddenCount || listing.unowned != m_unownedCount) {
                                   m_hiddenCount = listing.hidden;
                                   m_unownedCount = listing.unowned;
                                   Q_EMIT hiddenCountChanged();
                               }
                               m_lastRefresh = QDateTime::currentDateTime();
                               Q_EMIT lastRefreshChanged();
                               m_isLoading = false;
                               Q_EMIT loadingChanged();
                               if (std::exchange(m_refreshAgain, false)) refresh();
                           });
}

void PortsStore::refreshSoon() {
    if (m_isLoading)
        m_refreshAgain = true;
    else
        refresh();
}

void PortsStore::beginWatching() {
    ++m_watchers;
    refresh();
    if (m_timer.isActive()) return;
    if (autoRefresh.get()) m_timer.start(kWatchPeriodMs);
}

void PortsStore::endWatching() {
    if (m_watchers <= 1) {
        m_watchers = 0;
        m_timer.stop();
    } else {
        --m_watchers;
    }
}

void PortsStore::endAllWatching() {
    m_watchers = 0;
    m_timer.stop();
}

void PortsStore::autoRefreshChanged() {
    if (m_watchers <= 0) return;
    m_timer.stop();
    --m_watchers;
    beginWatching();
}

bool PortsStore::sameProcess(Platform::Hardware& hardware, const Listener& listener) {
    if (!listener.started) return false;
    auto started = hardware.processStartTime(listener.pid);
    if (!started || *started != *listener.started) return false;
    // The executable must still be the one listed (an exec() keeps the id and start time).
    return hardware.executablePath(listener.pid) == listener.executablePath;
}

PortsStore::StopOutcome PortsStore::checkStop(Platform::Hardware& hardware, const Runner& runner,
                                              const Listener& listener, int graceMs) {
    // The process gets the grace period to quit; a well-behaved one is gone in a moment.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < graceMs) {
        if (!sameProcess(hardware, listener)) return StopOutcome::gone;
        QThread::msleep(50);
    }
    if (!sameProcess(hardware, listener)) return StopOutcome::gone;
    // Still there: it counts as stopped only if it let go of the port.
    const ToolResult tool = runner(toolPath(), arguments(listener.proto), kToolTimeout);
    if (tool.status == -1 || tool.timedOut || tool.status >= 2) return StopOutcome::stillRunning;
    const auto now = parse(tool.output);
    const bool listening = std::any_of(now.begin(), now.end(), [&](const Listener& l) {
        return l.pid == listener.pid && l.port == listener.port && l.proto == listener.proto;
    });
    return listening ? StopOutcome::stillRunning : StopOutcome::portFree;
}

PortsStore::StopResult PortsStore::stop(const Listener& listener, bool force) {
    // Ids below 2 never name a process we may stop: 0 and negative ids would
    // signal whole process groups, and 1 is the system's first process.
    if (listener.pid < 2 || !sameProcess(*m_hardware, listener)) {
        Q_EMIT notice(listener.command + QStringLiteral(" already stopped"),
                      QStringLiteral("checkmark.circle"), {});
        refresh();
        return StopResult::alreadyStopped;
    }
    auto hardwareForCheck = m_hardware;
    const int error = m_sendSignal(listener.pid, force ? SIGKILL : SIGTERM, [hardwareForCheck, listener] {
        return sameProcess(*hardwareForCheck, listener);
    });
    if (error == ESRCH) {
        Q_EMIT notice(listener.command + QStringLiteral(" already stopped"),
                      QStringLiteral("checkmark.circle"), {});
        refresh();
        return StopResult::alreadyStopped;
    }
    if (error == 0) {
        m_stopping.insert(listener.id());
        Q_EMIT stopStateChanged();
        auto hardware = m_hardware;
        Runner runner = m_runner;
        const int grace = stopGraceMs(force);
        m_stopQueue.async<StopOutcome>(
            [hardware, runner, listener, grace] { return checkStop(*hardware, runner, listener, grace); },
            this, [this, listener, force](StopOutcome outcome) { finishStop(listener, force, outcome); });
        return StopResult::signalled;
    }
    if (error == EPERM) {
        stopAsAdministrator(listener, force);
        return StopResult::refused;
    }
    Q_EMIT notice(QStringLiteral("Couldn't stop ") + listener.command,
                  QStringLiteral("exclamationmark.triangle"), QString());
    refresh();
    return StopResult::failed;
}

QStringList PortsStore::administratorStop(int32_t pid, bool force) {
    // The id is a number, so nothing else can enter the command.
    return {QStringLiteral("/bin/kill"), force ? QStringLiteral("-KILL") : QStringLiteral("-TERM"),
            QString::number(pid)};
}

void PortsStore::stopAsAdministrator(const Listener& listener, bool force) {
    if (listener.pid < 2) return;
    auto hardware = m_hardware;
    struct Answer {
        bool same = false;
        Platform::Administrator::Result result;
    };
    // The password prompt may stay up for two minutes: off the main thread, and never in the
    // queue that checks ordinary stops.
    m_adminQueue.async<Answer>(
        [hardware, listener, force] {
            Answer a;
            a.same = sameProcess(*hardware, listener);
            const QStringList command = administratorStop(listener.pid, force);
            if (a.same) a.result = Platform::Administrator::run(command.first(), command.mid(1), 120);
            return a;
        },
        this,
        [this, listener](const Answer& a) {
            if (!a.same) return;
            using Outcome = Platform::Administrator::Outcome;
            if (a.result.outcome == Outcome::done) {
                Q_EMIT notice(QStringLiteral("Stopped ") + listener.command, QStringLiteral("stop.circle"),
                              QStringLiteral("Port %1").arg(listener.port));
            } else {
                // Why the administrator didn't stop it either: a dismissed or refused prompt is
                // said as such, and a kill that ran and failed in its own words.
                QString detail = QStringLiteral("It belongs to another user");
                const QString why = a.result.message;
                const bool killSaid = a.result.outcome == Outcome::failed && a.result.exitCode != -1;
                if (killSaid && !why.isEmpty())
                    detail = why;
                else if (!why.isEmpty())
                    detail += QStringLiteral(", and ") + why.front().toLower() + why.mid(1);
                Q_EMIT notice(QStringLiteral("Couldn't stop ") + listener.command,
                              QStringLiteral("exclamationmark.triangle"), detail);
            }
            refresh();
        });
}

void PortsStore::finishStop(const Listener& listener, bool force, StopOutcome outcome) {
    m_stopping.remove(listener.id());
    const QString port = QStringLiteral("Port %1").arg(listener.port);
    if (outcome == StopOutcome::stillRunning) {
        // Saying "Stopped" here would be false: the user needs the next step instead.
        if (!force) m_ignoredStop.insert(listener.id());
        Q_EMIT notice(
            listener.command + QStringLiteral(" is still running"),
            QStringLiteral("exclamationmark.triangle"),
            force ? port + QStringLiteral(" is still in use") : port + QStringLiteral(" · Try Force stop"));
    } else {
        m_ignoredStop.remove(listener.id());
        Q_EMIT notice(
            (force ? QStringLiteral("Force stopped ") : QStringLiteral("Stopped ")) + listener.command,
            QStringLiteral("stop.circle"), port);
    }
    Q_EMIT stopStateChanged();
    refreshSoon();
}

}  // namespace quillmar
