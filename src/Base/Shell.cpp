#include "Base/Shell.h"

#include "Base/AppPaths.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillmar::Shell {
namespace {

Q_LOGGING_CATEGORY(lcShell, "com.quillmar.app.shell")

using Clock = std::chrono::steady_clock;

// After SIGKILL, how long to keep reading before giving up on pipes that a
// process outside the group (one that made its own session) still holds.
constexpr auto kDrainAfterKill = std::chrono::milliseconds(200);
// Without a process descriptor, how often to look whether the child has ended.
constexpr int kExitCheckMs = 10;

// Every run blocks a thread for its whole life, so runs get a pool of their own
// instead of starving the global one.
QThreadPool& pool() {
    struct Pool {
        QThreadPool pool;
        Pool() {
            pool.setObjectName(QStringLiteral("com.quillmar.core.shell"));
            pool.setMaxThreadCount(64);
        }
    };
    static Pool s_pool;
    return s_pool.pool;
}

// The running children's groups, for the quit. Never destroyed: runs on other
// threads may still end while the process exits.
struct Groups {
    std::mutex lock;
    std::set<pid_t> running;
    std::atomic<bool> ending{false};
};
Groups& groups() {
    static Groups* s_groups = new Groups;
    return *s_groups;
}

// The same groups without a lock, for a signal handler: a slot holds a group or 0.
// Groups beyond the slots are still ended by endAll.
constexpr int kSignalSlots = 256;
std::atomic<pid_t> s_signalSlots[kSignalSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

// A run's child group, tracked from its start until just before it is reaped (a
// zombie's id is not reused, so signalling the group stays safe until then).
struct Tracked {
    pid_t pid;
    explicit Tracked(pid_t p) : pid(p) { trackGroup(p); }
    ~Tracked() { untrackGroup(pid); }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
};

double boundedByQuit(double timeoutSeconds) {
    return groups().ending ? std::min(std::isnan(timeoutSeconds) ? 0.0 : timeoutSeconds, kQuitGrace)
                           : timeoutSeconds;
}

Result startFailure(const QString& message) {
    Result result;
    result.status = -1;
    result.error = message;
    return result;
}

QString errorText(int error) { return qt_error_string(error); }

std::optional<QString> unusableExecutable(const QString& path, const QByteArray& native) {
    if (path.isEmpty()) return QStringLiteral("No executable was given.");
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const int error = errno;
        return QStringLiteral("Cannot run “%1”: %2").arg(path, errorText(error));
    }
    if (S_ISDIR(st.st_mode)) return QStringLiteral("Cannot run “%1”: it is a folder.").arg(path);
    if (::access(native.constData(), X_OK) != 0)
        return QStringLiteral("Cannot run “%1”: it is not executable.").arg(path);
    return std::nullopt;
}

// This process's environment with `overrides` laid over it, as "KEY=VALUE" entries.
std::vector<QByteArray> mergedEnvironment(const Environment& overrides) {
    std::vector<QByteArray> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        // A name with '=' or NUL would silently set a different variable.
        if (key.isEmpty() || key.contains('=') || key.contains('\0') || it.value().contains(QChar(0))) {
            qCWarning(lcShell) << "ignoring an invalid environment entry" << it.key();
            continue;
        }
        const QByteArray prefix = key + '=';
        std::erase_if(entries, [&](const QByteArray& entry) { return entry.startsWith(prefix); });
        entries.push_back(prefix + it.value().toUtf8());
    }
    return entries;
}

std::vector<char*> pointers(std::vector<QByteArray>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (QByteArray& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

struct Stream {
    int fd = -1;
    QByteArray data;
    bool truncated = false;

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // One read per wake-up keeps both streams moving.
    void readAvailable() {
        char buffer[64 * 1024];
        ssize_t n;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            const qsizetype room = kOutputCap - data.size();
            if (n > room) truncated = true;
            if (room > 0) data.append(buffer, std::min<qsizetype>(n, room));
        } else if (n == 0 || errno != EAGAIN) {
            close();
        }
    }
};

bool hasExited(pid_t pid) {
    // WNOWAIT leaves the child unreaped: while it is a zombie its id cannot be
    // reused, so signalling its process group stays safe.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 || info.si_pid != 0;
}

int reap(pid_t pid) {
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return -1;
}

Clock::time_point deadlineAfter(Clock::time_point start, double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return start;
    // Beyond ten years is as good as never, and keeps the arithmetic in range.
    if (seconds > 3.15e8) return Clock::time_point::max();
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when == Clock::time_point::max()) return -1;
    if (when <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return int(std::min<long long>(ms, INT_MAX));
}

// Starts a child in its own process group, so a time-out reaches everything
// it started, with default signal dispositions and an empty mask, whatever
// this thread has. Returns 0 or the error number.
int spawnInGroup(pid_t* pid, const QByteArray& nativePath, const posix_spawn_file_actions_t* actions,
                 char* const* argv, char* const* envp) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    const int error = ::posix_spawn(pid, nativePath.constData(), actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    return error;
}

Clock::duration graceDuration() {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kTerminationGrace));
}

// Waits up to `milliseconds` for the child to end; true when it has.
bool waitForExit(pid_t pid, int pidFd, int milliseconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!hasExited(pid)) {
        const int left = millisecondsUntil(until, Clock::now());
        if (left <= 0) return false;
        if (pidFd >= 0) {
            pollfd fd{pidFd, POLLIN, 0};
            ::poll(&fd, 1, left);
        } else {
            ::usleep(unsigned(std::min(left, kExitCheckMs)) * 1000);
        }
    }
    return true;
}

}  // namespace

Result runBlocking(const QString& path, const QStringList& arguments, std::optional<Environment> environment,
                   double timeoutSeconds, Leftovers leftovers) {
    const QByteArray nativePath = QFile::encodeName(path);
    if (auto problem = unusableExecutable(path, nativePath)) return startFailure(*problem);

    std::vector<QByteArray> argStrings;
    argStrings.push_back(nativePath);
    for (const QString& argument : arguments) {
        if (argument.contains(QChar(0)))
            return startFailure(
                QStringLiteral("Cannot run “%1”: an argument contains a NUL character.").arg(path));
        argStrings.push_back(argument.toUtf8());
    }
    std::vector<char*> argv = pointers(argStrings);
    std::vector<QByteArray> envStrings;
    std::vector<char*> envp;
    if (environment) {
        envStrings = mergedEnvironment(*environment);
        envp = pointers(envStrings);
    }

    // Close-on-exec, so that a child started at the same moment by another
    // thread never inherits (and holds open) this run's pipes.
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return startFailure(errorText(errno));
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return startFailure(errorText(error));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    pid_t pid = -1;
    const int spawnError =
        spawnInGroup(&pid, nativePath, &actions, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawnError != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return startFailure(QStringLiteral("Cannot run “%1”: %2").arg(path, errorText(spawnError)));
    }

    std::optional<Tracked> tracked;
    tracked.emplace(pid);
    timeoutSeconds = boundedByQuit(timeoutSeconds);
    Stream out;
    out.fd = outPipe[0];
    Stream err;
    err.fd = errPipe[0];
    for (Stream* s : {&out, &err}) ::fcntl(s->fd, F_SETFL, ::fcntl(s->fd, F_GETFL) | O_NONBLOCK);
    // A process descriptor becomes readable when the child ends; without one
    // (older kernels) the loop looks every few milliseconds.
    const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));

    enum class Phase { Running, Terminating, Killed };
    Phase phase = Phase::Running;
    Result result;
    const auto grace = graceDuration();
    const Clock::time_point deadline = deadlineAfter(Clock::now(), timeoutSeconds);
    Clock::time_point next = deadline;  // when the current phase ends
    bool exited = false;

    for (;;) {
        if (!exited) exited = hasExited(pid);
        const bool open = out.fd >= 0 || err.fd >= 0;
        const auto now = Clock::now();
        if (phase == Phase::Running && exited && leftovers == Leftovers::End) {
            // The tool is done: whatever it left running in its group goes too,
            // with the grace to let go of the output.
            ::kill(-pid, SIGTERM);
            phase = Phase::Terminating;
            next = now + grace;
            continue;
        }
        if (exited && !open && phase != Phase::Terminating) break;
        if (phase == Phase::Running) {
            if (!exited && now >= deadline) {
                result.timedOut = true;
                qCInfo(lcShell) << "time-out, terminating" << path;
                ::kill(-pid, SIGTERM);
                phase = Phase::Terminating;
                next = now + grace;
                continue;
            }
            if (exited && next == deadline) {
                // The child is done but something it left behind holds a pipe:
                // take what comes within the grace, and signal nobody.
                next = std::min(deadline, now + grace);
            }
            if (exited && now >= next) break;
        } else if (phase == Phase::Terminating) {
            // Once the child is gone and the pipes are closed there is nothing
            // left worth waiting for; stragglers of the group go with SIGKILL.
            if ((exited && !open) || now >= next) {
                ::kill(-pid, SIGKILL);
                phase = Phase::Killed;
                next = now + kDrainAfterKill;
                continue;
            }
        } else if (now >= next) {
            break;  // a process outside the group still holds a pipe
        }

        pollfd fds[3];
        nfds_t count = 0;
        for (Stream* s : {&out, &err})
            if (s->fd >= 0) fds[count++] = {s->fd, POLLIN, 0};
        if (pidFd >= 0 && !exited) fds[count++] = {pidFd, POLLIN, 0};
        int waitMs = millisecondsUntil(next, now);
        if (pidFd < 0 && !exited) waitMs = waitMs < 0 ? kExitCheckMs : std::min(waitMs, kExitCheckMs);
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0) {
            if (errno != EINTR) {
                qCWarning(lcShell) << "poll failed:" << errorText(errno);
                ::usleep(kExitCheckMs * 1000);
            }
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == out.fd)
                out.readAvailable();
            else if (fds[i].fd == err.fd)
                err.readAvailable();
        }
    }

    out.close();
    err.close();
    if (pidFd >= 0) ::close(pidFd);
    tracked.reset();
    result.status = reap(pid);
    result.output = QString::fromUtf8(out.data);
    result.error = QString::fromUtf8(err.data);
    result.truncated = out.truncated || err.truncated;
    return result;
}

std::optional<QStringList> runLines(const QString& path, const QStringList& arguments,
                                    const Environment& environment, const QStringList& input,
                                    double timeoutSeconds, const LineHandler& handle,
                                    const QString& workingDirectory) {
    const QByteArray nativePath = QFile::encodeName(path);
    if (auto problem = unusableExecutable(path, nativePath)) {
        qCInfo(lcShell) << *problem;
        return std::nullopt;
    }
    std::vector<QByteArray> argStrings{nativePath};
    for (const QString& argument : arguments) {
        if (argument.contains(QChar(0))) return std::nullopt;
        argStrings.push_back(argument.toUtf8());
    }
    std::vector<char*> argv = pointers(argStrings);
    std::vector<QByteArray> envStrings;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        if (key.isEmpty() || key.contains('=') || key.contains('\0') || it.value().contains(QChar(0)))
            continue;
        envStrings.push_back(key + '=' + it.value().toUtf8());
    }
    std::vector<char*> envp = pointers(envStrings);
    const QByteArray directory =
        QFile::encodeName(workingDirectory.isEmpty() ? AppPaths::temporary() : workingDirectory);

    // Standard input is a socket rather than a pipe: writes to a child that
    // has gone can then ask for no SIGPIPE (MSG_NOSIGNAL) and fail quietly.
    int inPair[2], outPipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPair) != 0) return std::nullopt;
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPair[0]);
        ::close(inPair[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!directory.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    pid_t pid = -1;
    const int spawnError = spawnInGroup(&pid, nativePath, &actions, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPair[1]);
    ::close(outPipe[1]);
    if (spawnError != 0) {
        qCInfo(lcShell) << "cannot run" << path << errorText(spawnError);
        ::close(inPair[0]);
        ::close(outPipe[0]);
        return std::nullopt;
    }

    std::optional<Tracked> tracked;
    tracked.emplace(pid);
    timeoutSeconds = boundedByQuit(timeoutSeconds);
    const int inFd = inPair[0];
    const int outFd = outPipe[0];
    const LineSend send = [inFd](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::send(inFd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // the child has gone or stopped reading
            done += n;
        }
    };
    for (const QString& line : input) send(line);

    const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    const Clock::time_point deadline = deadlineAfter(Clock::now(), timeoutSeconds);
    // Reading ends at the time-out or, once the tool has exited, after the
    // grace its leftovers get to let go of the output.
    Clock::time_point until = deadline;
    bool exited = false;
    QStringList lines;
    QByteArray pending;
    bool done = false;
    while (!done) {
        const auto now = Clock::now();
        if (!exited && (exited = hasExited(pid))) {
            ::kill(-pid, SIGTERM);
            until = std::min(until, now + graceDuration());
        }
        int waitMs = millisecondsUntil(until, now);
        if (waitMs == 0) {
            if (!exited) qCInfo(lcShell) << "time-out, ending" << path;
            break;
        }
        pollfd fds[2] = {{outFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        const nfds_t count = pidFd >= 0 && !exited ? 2 : 1;
        if (pidFd < 0 && !exited) waitMs = waitMs < 0 ? kExitCheckMs : std::min(waitMs, kExitCheckMs);
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || !fds[0].revents) continue;
        char buffer[64 * 1024];
        const ssize_t n = ::read(outFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // end of output
        pending.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype newline; (newline = pending.indexOf('\n', start)) >= 0; start = newline + 1) {
            if (newline - start > kLineCap) continue;
            const QString line = QString::fromUtf8(pending.constData() + start, newline - start);
            lines << line;
            if (handle && handle(line, send)) done = true;
        }
        pending.remove(0, start);
        if (pending.size() > kPendingLineCap) pending.clear();
    }

    ::close(outFd);
    ::close(inFd);
    if (!exited) {
        ::kill(-pid, SIGTERM);
        waitForExit(pid, pidFd, int(kTerminationGrace * 1000));
    }
    // Whatever of the group is still there (ignoring SIGTERM, or past its grace) ends now.
    ::kill(-pid, SIGKILL);
    if (pidFd >= 0) ::close(pidFd);
    tracked.reset();
    reap(pid);
    return lines;
}

void trackGroup(qint64 group) {
    if (group <= 0) return;
    Groups& g = groups();
    std::lock_guard lock(g.lock);
    if (!g.running.insert(pid_t(group)).second) return;
    for (auto& slot : s_signalSlots) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid_t(group))) break;
    }
}

void untrackGroup(qint64 group) {
    Groups& g = groups();
    std::lock_guard lock(g.lock);
    if (!g.running.erase(pid_t(group))) return;
    for (auto& slot : s_signalSlots) {
        pid_t held = pid_t(group);
        if (slot.compare_exchange_strong(held, 0)) break;
    }
}

void killAllNow() {
    for (auto& slot : s_signalSlots)
        if (const pid_t group = slot.load(); group > 0) ::kill(-group, SIGKILL);
}

void endAll() {
    Groups& g = groups();
    {
        std::lock_guard lock(g.lock);
        g.ending = true;
        for (pid_t group : g.running) ::kill(-group, SIGTERM);
    }
    const auto until = Clock::now() + std::chrono::milliseconds(int(kQuitGrace * 1000));
    for (;;) {
        {
            std::lock_guard lock(g.lock);
            if (g.running.empty()) return;
            if (Clock::now() >= until) {
                for (pid_t group : g.running) {
                    qCInfo(lcShell) << "ending a child group at quit" << group;
                    ::kill(-group, SIGKILL);
                }
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kExitCheckMs));
    }
}

QFuture<Result> run(const QString& path, const QStringList& arguments, std::optional<Environment> environment,
                    double timeoutSeconds, Leftovers leftovers) {
    return QtConcurrent::run(
        &pool(), [path, arguments, environment = std::move(environment), timeoutSeconds, leftovers] {
            return runBlocking(path, arguments, environment, timeoutSeconds, leftovers);
        });
}

QString quotedLine(const QStringList& words) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    QStringList out;
    for (const QString& word : words) {
        if (plain.match(word).hasMatch()) {
            out << word;
            continue;
        }
        QString quoted = word;
        quoted.replace(u'\'', QStringLiteral("'\\''"));
        out << u'\'' + quoted + u'\'';
    }
    return out.join(u' ');
}

}  // namespace quillmar::Shell
