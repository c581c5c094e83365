#include "App/ProcessEnd.h"
#include "Base/Shell.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

using namespace quillmar;

namespace {

/// How a child process ended and what it reported on the way.
struct Ending {
    bool exited = false;
    int status = -1;
    int signal = 0;
    /// One letter for each callback that ran, in order: 't' termination, 's' save.
    std::string calls;
    std::string log;
};

int s_calls = -1;

void note(char letter) { [[maybe_unused]] auto n = ::write(s_calls, &letter, 1); }

/// Callbacks that only say that they ran.
void installNoting() {
    ProcessEnd::install([] { note('t'); }, [] { note('s'); });
}

/// Runs `body` in a child process (which has ProcessEnd to itself) and waits, with a limit
/// far above the backstop, for it to end. `onCall` sees each letter as it arrives.
Ending runChild(const std::function<void()>& body, const std::function<void(pid_t, char)>& onCall = {}) {
    int calls[2], log[2];
    Ending ending;
    if (::pipe(calls) != 0 || ::pipe(log) != 0) return ending;
    const pid_t child = ::fork();
    if (child < 0) return ending;
    if (child == 0) {
        ::close(calls[0]);
        ::close(log[0]);
        ::dup2(log[1], STDERR_FILENO);
        s_calls = calls[1];
        body();
        ::_exit(99);  // the body never returns
    }
    ::close(calls[1]);
    ::close(log[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd fds[2] = {{calls[0], POLLIN, 0}, {log[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < until) {
        if (::poll(fds, 2, 100) <= 0) continue;
        char buffer[256];
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd.fd);
                fd.fd = -1;
                --open;
            } else if (fd.fd == calls[0]) {
                for (ssize_t i = 0; i < n; ++i) {
                    ending.calls += buffer[i];
                    if (onCall) onCall(child, buffer[i]);
                }
            } else {
                ending.log.append(buffer, size_t(n));
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    if (open > 0) ::kill(child, SIGKILL);  // it outlived its backstop
    int status = 0;
    ::waitpid(child, &status, 0);
    ending.exited = open == 0 && WIFEXITED(status);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ending;
}

constexpr char kBackstopMessage[] = "the quit took longer than 1.9 s";

void onSignal(int) { ProcessEnd::armBackstop(); }

}  // namespace

// However the process ends, what must survive is written once: by the termination of a quit,
// by the bare save when the display went away without one, and, when the display goes away
// in the middle of the termination, by the save writing what the termination left pending.
TEST(ProcessEnd, TheWorkIsWrittenOncePerQuit) {
    const struct {
        const char* name;
        std::function<void()> body;
        const char* calls;
    } cases[] = {
        {"a quit, then the display goes",
         [] {
             installNoting();
             ProcessEnd::terminate();
             ProcessEnd::terminate();
             std::exit(1);  // what the toolkit does when the X server has gone
         },
         "t"},
        {"the display goes without a quit",
         [] {
             installNoting();
             std::exit(1);
         },
         "s"},
        {"the display goes during the termination",
         [] {
             ProcessEnd::install(
                 [] {
                     note('t');
                     std::exit(1);
                 },
                 [] { note('s'); });
             ProcessEnd::terminate();
         },
         "ts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = runChild(c.body);
        EXPECT_TRUE(ending.exited) << "signal " << ending.signal;
        // The toolkit's status stands: a lost display is no clean quit to whoever started us.
        EXPECT_EQ(ending.status, 1) << ending.log;
        EXPECT_EQ(ending.calls, c.calls);
        EXPECT_EQ(ending.log.find(kBackstopMessage), std::string::npos) << ending.log;
    }
}

// Whatever holds the process after a quit began does not keep it: a termination that never
// returns, or a destructor that waits after main returned its status.
TEST(ProcessEnd, AQuitThatHangsEndsWithItsStatus) {
    const struct {
        const char* name;
        std::function<void()> body;
        int status;
    } cases[] = {
        {"in the termination",
         [] {
             ProcessEnd::install(
                 [] {
                     note('t');
                     for (;;) ::pause();
                 },
                 [] { note('s'); });
             ProcessEnd::terminate();
         },
         0},
        {"after main returned",
         [] {
             installNoting();
             ProcessEnd::terminate();
             ProcessEnd::returning(5);
             for (;;) ::pause();
         },
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = runChild(c.body);
        EXPECT_TRUE(ending.exited) << "signal " << ending.signal;
        EXPECT_EQ(ending.status, c.status) << ending.log;
        EXPECT_EQ(ending.calls, "t");
        EXPECT_NE(ending.log.find(kBackstopMessage), std::string::npos) << ending.log;
    }
}

// A quit asked for by a signal while the main thread is stuck (it never gets to the quit):
// the backstop the handler started ends the process with status 0, and the tools of ours
// it never got to end go with it.
TEST(ProcessEnd, ASignalEndsAProcessWhoseMainThreadIsStuck) {
    const Ending ending = runChild(
        [] {
            installNoting();
            const pid_t tool = ::fork();
            if (tool == 0) {
                ::setpgid(0, 0);
                ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::setpgid(tool, tool);
            Shell::trackGroup(tool);
            std::fprintf(stderr, "tool %d\n", int(tool));
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGTERM, &action, nullptr);
            note('r');
            for (;;) ::pause();
        },
        [](pid_t child, char letter) {
            if (letter == 'r') ::kill(child, SIGTERM);
        });
    EXPECT_TRUE(ending.exited) << "signal " << ending.signal;
    EXPECT_EQ(ending.status, 0) << ending.log;
    EXPECT_EQ(ending.calls, "r");  // nothing ran: the main thread never got to it
    EXPECT_NE(ending.log.find(kBackstopMessage), std::string::npos) << ending.log;
    int tool = 0;
    ASSERT_EQ(std::sscanf(ending.log.c_str(), "tool %d", &tool), 1) << ending.log;
    // Gone, or a zombie nobody reaps here: not running.
    const auto running = [tool] {
        std::FILE* f = std::fopen(("/proc/" + std::to_string(tool) + "/stat").c_str(), "r");
        if (!f) return false;
        char state = 0;
        const bool read = std::fscanf(f, "%*d %*s %c", &state) == 1;
        std::fclose(f);
        return read && state != 'Z' && state != 'X';
    };
    EXPECT_TRUE(test::waitUntil([&] { return !running(); }, 5000)) << "the tool outlived the process";
    if (running()) ::kill(-tool, SIGKILL);
}
