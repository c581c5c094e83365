#include "App/ProcessEnd.h"

#include <unistd.h>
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
    if (s_save) s_save();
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
    if (s_terminate) s_terminate();
}

void ProcessEnd::returning() { s_returning = true; }

}  // namespace quillmar
