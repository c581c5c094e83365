#include "support/ProgramReaper.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quillmar::test {
namespace {

std::string s_mark;

/// Whether the process `pid` was started with `mark` among the owners in its environment.
/// A zombie's environment reads empty: it no longer runs and holds no files.
bool carries(pid_t pid, const std::string& mark) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/environ", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string environ;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) environ.append(buffer, size_t(n));
    ::close(fd);
    const std::string prefix = std::string(kProgramOwnersVariable) + '=';
    for (size_t at = 0; at < environ.size();) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, prefix.size(), prefix) == 0) {
            // The owners, ':'-separated: the mark must be one of them whole.
            const std::string owners =
                ':' + environ.substr(at + prefix.size(), end - at - prefix.size()) + ':';
            return owners.find(':' + mark + ':') != std::string::npos;
        }
        at = end + 1;
    }
    return false;
}

std::vector<pid_t> marked(const std::string& mark) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
        if (carries(pid_t(pid), mark)) found.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return found;
}

/// Ends what carries `mark`: asked with SIGTERM first, killed after a second's grace.
void endMarked(const std::string& mark) {
    std::vector<pid_t> asked;
    for (int round = 0; round < 250; ++round) {  // 20 ms each
        const std::vector<pid_t> left = marked(mark);
        if (left.empty()) return;
        for (pid_t pid : left) {
            if (std::find(asked.begin(), asked.end(), pid) == asked.end()) {
                ::kill(pid, SIGTERM);
                asked.push_back(pid);
            } else if (round >= 50) {
                ::kill(pid, SIGKILL);
            }
        }
        ::usleep(20000);
    }
}

std::string newMark() {
    unsigned long long nonce = 0;
    if (::getrandom(&nonce, sizeof nonce, 0) != sizeof nonce)
        nonce =
            static_cast<unsigned long long>(::time(nullptr)) ^ static_cast<unsigned long long>(::getpid());
    static int count = 0;
    char mark[64];
    std::snprintf(mark, sizeof mark, "%d-%d-%016llx", int(::getpid()), ++count, nonce);
    return mark;
}

std::string withMark(const char* owners, const std::string& mark) {
    return owners && *owners ? std::string(owners) + ':' + mark : mark;
}

/// The watcher's whole life: waits until `parent` has ended, then ends what it left.
[[noreturn]] void watch(pid_t parent, int endOfParent) {
    // Nothing of the test process's: no terminal signals (Ctrl+C reaches the whole group,
    // and the sweep must still run), no inherited files, above all not CTest's output pipe.
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGPIPE}) ::signal(sig, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0)
        for (int fd : {0, 1, 2}) ::dup2(null, fd);
    ::dup2(endOfParent, 3);
    ::close_range(4, ~0U, 0);
    ::prctl(PR_SET_NAME, "test-reaper");

    // The write end closes when the parent's last thread is gone; a child the parent forked
    // without starting a program may hold it longer, so being orphaned counts as well.
    for (;;) {
        pollfd p{3, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char byte;
            if (::read(3, &byte, 1) <= 0) break;
        }
        if (::getppid() != parent) break;
    }

    endMarked(s_mark);
    ::_exit(0);
}

}  // namespace

void reapProgramsWhenThisProcessEnds() {
    if (!s_mark.empty()) return;
    // Started by another test process, whose watcher ends what this one starts.
    if (const char* outer = std::getenv(kProgramOwnersVariable); outer && *outer) return;
    s_mark = newMark();

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(ends[1]);
        watch(parent, ends[0]);
    }
    ::close(ends[0]);
    if (watcher < 0) {
        ::close(ends[1]);
        return;
    }
    // The write end stays open, unseen by the programs started (close-on-exec), until this
    // process is gone.
    ::setenv(kProgramOwnersVariable, s_mark.c_str(), 1);
}

QString programOwnerMark() { return QString::fromStdString(s_mark); }

QList<qint64> processesMarkedWith(const QString& mark) {
    QList<qint64> pids;
    for (pid_t pid : marked(mark.toStdString())) pids.append(pid);
    return pids;
}

QString markPrograms(QProcessEnvironment& environment) {
    const QString variable = QString::fromLatin1(kProgramOwnersVariable);
    const std::string mark = newMark();
    environment.insert(
        variable, QString::fromStdString(withMark(environment.value(variable).toUtf8().constData(), mark)));
    return QString::fromStdString(mark);
}

void endProgramsMarkedWith(const QString& mark) {
    if (!mark.isEmpty()) endMarked(mark.toStdString());
}

}  // namespace quillmar::test
