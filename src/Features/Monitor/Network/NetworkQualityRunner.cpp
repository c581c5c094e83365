#include "Features/Monitor/Network/NetworkQualityRunner.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

extern char** environ;

namespace quillmar {

namespace {

constexpr int kReadBlock = 4096;
constexpr int kTranscriptLimit = 8191;
constexpr int kKillGraceMs = 2000;

using SteadyClock = std::chrono::steady_clock;

/// Waits for `pid` until `deadline`; the exit status, or none when it still runs.
std::optional<int> waitUntil(pid_t pid, SteadyClock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (SteadyClock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

/// SIGTERM to the program's group, SIGKILL after a grace; always reaped.
int stopAndReap(pid_t pid) {
    ::kill(-pid, SIGTERM);
    if (auto status = waitUntil(pid, SteadyClock::now() + std::chrono::milliseconds(kKillGraceMs)))
        return *status;
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

NetworkQualityRunner::NetworkQualityRunner(Options options) : m_options(std::move(options)) {}

void NetworkQualityRunner::run(std::function<void(NetworkQualityParser::Progress)> progress,
                               std::function<void(SpeedTest::Outcome)> completion) {
    // The thread owns a reference of its own: a caller may drop its cancel
    // function (and with it its reference) while the program still runs.
    {
        std::lock_guard lock(m_lock);
        m_running = true;
    }
    std::thread([self = shared_from_this(), progress = std::move(progress),
                 completion = std::move(completion)] {
        completion(self->execute(progress));
        std::lock_guard lock(self->m_lock);
        self->m_running = false;
        self->m_ended.notify_all();
    }).detach();
}

void NetworkQualityRunner::wait() {
    std::unique_lock lock(m_lock);
    m_ended.wait(lock, [this] { return !m_running; });
}

void NetworkQualityRunner::cancel() {
    // Signalled under the lock: the reading thread clears the id under the same
    // lock before it reaps, so the signal never reaches a recycled id.
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    if (m_process > 0) ::kill(-m_process, SIGTERM);
}

SpeedTest::Outcome NetworkQualityRunner::execute(
    const std::function<void(NetworkQualityParser::Progress)>& progress) {
    using Failure = SpeedTest::Failure;
    const QString reason = SpeedTest::unavailableReason(m_options.tool);
    if (!reason.isEmpty()) return Failure{Failure::Kind::unavailable, reason};

    const QString folder = AppPaths::temporary();
    if (!AtomicFile::makePrivateDirectory(folder))
        return Failure{Failure::Kind::failed, QStringLiteral("Couldn't start the test")};
    const QString output = folder + QStringLiteral("/quillmar-networkquality-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                           QStringLiteral(".json");
    struct RemoveOutput {
        QString path;
        ~RemoveOutput() { QFile::remove(path); }
    } removeOutput{output};

    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return Failure{Failure::Kind::failed, QStringLiteral("Couldn't start the test")};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    const QByteArray tool = QFile::encodeName(m_options.tool);
    const QByteArray outputArg = "-c" + QFile::encodeName(output);
    char* const argv[] = {const_cast<char*>(tool.constData()), const_cast<char*>("-M"),
                          const_cast<char*>("25"), const_cast<char*>(outputArg.constData()), nullptr};
    // The environment is inherited, with the server added.
    std::vector<QByteArray> envStore;
    for (char** e = environ; e && *e; ++e)
        if (!QByteArray(*e).startsWith("QUILLMAR_SPEEDTEST_SERVER=")) envStore.emplace_back(*e);
    envStore.push_back("QUILLMAR_SPEEDTEST_SERVER=" + m_options.server.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, slave);
    // Its own process group, so that a stop reaches whatever it starts.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    const auto closeBoth = [&] {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        master = slave = -1;
    };
    pid_t pid = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_cancelled) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            closeBoth();
            return Failure{Failure::Kind::failed, QStringLiteral("Cancelled")};
        }
        const int spawned = ::posix_spawn(&pid, tool.constData(), &actions, &attr, argv, envp.data());
        if (spawned == 0) m_process = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (pid <= 0) {
        closeBoth();
        return Failure{Failure::Kind::failed, QStringLiteral("Couldn't start the test")};
    }
    ::close(slave);
    slave = -1;

    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_options.watchdogMs);
    bool watchdogFired = false;
    QByteArray pendingBytes;
    QString pending, transcript;
    char buffer[kReadBlock];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            watchdogFired = true;
            break;
        }
        {
            std::lock_guard lock(m_lock);
            if (m_cancelled) break;
        }
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 500)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program and its children closed the terminal
        pendingBytes.append(buffer, n);
        // Keep an incomplete UTF-8 sequence for the next block.
        int keep = 0;
        for (int i = pendingBytes.size() - 1; i >= 0 && i >= pendingBytes.size() - 4; --i) {
            const uchar c = uchar(pendingBytes[i]);
            if ((c & 0xC0) == 0x80) continue;
            if (c >= 0xC0) {
                const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                if (pendingBytes.size() - i < need) keep = pendingBytes.size() - i;
            }
            break;
        }
        pending += QString::fromUtf8(pendingBytes.left(pendingBytes.size() - keep));
        pendingBytes = pendingBytes.right(keep);
        const int lastBreak = std::max(pending.lastIndexOf(u'\n'), pending.lastIndexOf(u'\r'));
        if (lastBreak < 0) continue;
        const QString complete = pending.left(lastBreak);
        pending = pending.mid(lastBreak + 1);
        for (const QString& line : NetworkQualityParser::lines(complete)) {
            if (auto reading = NetworkQualityParser::progress(line)) progress(*reading);
            if (transcript.size() <= kTranscriptLimit) transcript += line + u'\n';
        }
    }
    ::close(master);
    master = -1;

    bool cancelled = false;
    {
        std::lock_guard lock(m_lock);
        m_process = 0;
        cancelled = m_cancelled;
    }
    int status = 0;
    if (watchdogFired || cancelled) {
        status = stopAndReap(pid);
    } else if (auto exited = waitUntil(pid, deadline)) {
        status = *exited;
    } else {
        status = stopAndReap(pid);
    }

    if (cancelled) return Failure{Failure::Kind::failed, QStringLiteral("Cancelled")};
    QFile file(output);
    if (file.open(QIODevice::ReadOnly))
        if (auto result = NetworkQualityParser::result(file.read(1 << 20), QDateTime::currentDateTime()))
            return *result;
    const QString lower = transcript.toLower();
    const QString server =
        QUrl(m_options.server).host().isEmpty() ? m_options.server : QUrl(m_options.server).host();
    if (lower.contains(QLatin1String("offline")) ||
        (lower.contains(QLatin1String("network")) && lower.contains(QLatin1String("error"))) ||
        lower.contains(QLatin1String("could not")))
        return Failure{Failure::Kind::noConnection, server};
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return Failure{Failure::Kind::failed, QStringLiteral("The test stopped early. Try again.")};
    return Failure{Failure::Kind::noConnection, server};
}

}  // namespace quillmar
