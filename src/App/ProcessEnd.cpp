#include "App/ProcessEnd.h"

#include "Base/Shell.h"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quillmar {
namespace {

std::function<void()> s_terminate;
std::function<void()> s_save;
std::thread::id s_mainThread;
bool s_terminating = false;
bool s_returning = false;
std::atomic<int> s_status{0};

/// However a quit goes, the process is gone this long after it began.
constexpr auto kDeadline = std::chrono::milliseconds(1900);

/// The last resort of a quit: when something of ours still holds the process (a
/// thread in a library that never returns, a destructor waiting), it ends anyway.
/// What must survive was written first.
void armDeadline() {
    std::thread([] {
        std::this_thread::sleep_for(kDeadline);
        std::fprintf(stderr, "quillmar: the quit took longer than %lld ms; ending now\n",
                     static_cast<long long>(kDeadline.count()));
        std::fflush(nullptr);
        _exit(s_status);
    }).detach();
}

void onExit() {
    if (s_returning) return;
    std::fflush(nullptr);
    // Another thread's exit() cannot run the interface's termination; it ends the
    // process as it asked, without destructors racing the main thread.
    if (std::this_thread::get_id() != s_mainThread) _exit(1);
    // The toolkit ends the process this way when the display has gone, and part
    // of it is already torn down: the interface's termination (which animates,
    // lays out and talks to the display) cannot run any more. What the user made
    // is written, and the process ends without the remaining destructors.
    if (!s_terminating) armDeadline();
    s_terminating = true;
    if (s_save) s_save();
    // The children of ours go with the process: no tool outlives its display.
    Shell::endAll();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

void ProcessEnd::install(std::function<void()> terminate, std::function<void()> save) {
    s_terminate = std::move(terminate);
    s_save = std::move(save);
    s_mainThread = std::this_thread::get_id();
    std::atexit(onExit);
}

void ProcessEnd::terminate() {
    if (s_terminating) return;
    s_terminating = true;
    armDeadline();
    // What must survive first, then the tools of ours: no quit waits for a hung one.
    if (s_save) s_save();
    Shell::endAll();
    if (s_terminate) s_terminate();
}

void ProcessEnd::returning(int status) {
    s_status = status;
    s_returning = true;
}

}  // namespace quillmar
