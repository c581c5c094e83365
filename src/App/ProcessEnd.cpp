#include "App/ProcessEnd.h"

#include "Base/Shell.h"

#include <QCoreApplication>

#include <sys/time.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillmar {
namespace {

std::function<void()> s_terminate;
std::function<void()> s_save;
std::thread::id s_mainThread;

/// How far a quit has got: the termination runs once, and a quit whose termination
/// finished has nothing left to write.
enum class Stage { running, terminating, ended };
Stage s_stage = Stage::running;
bool s_returning = false;
std::atomic<int> s_status{0};
std::atomic_flag s_backstopArmed = ATOMIC_FLAG_INIT;
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

/// The last resort of a quit: whatever still holds the process (a library call that never
/// returns, a destructor waiting, a main thread that never gets to the quit) does not keep
/// it alive. What must survive was written first, or could not be.
void onBackstop(int) {
    static_assert(ProcessEnd::kBackstopMs == 1900, "the message names it");
    static const char message[] = "quillmar: the quit took longer than 1.9 s; ending now\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, message, sizeof message - 1);
    // No tool of ours outlives the process, even when the quit never got to end them.
    Shell::killAllNow();
    _exit(s_status.load());
}

/// The display has gone under the process, which ends now with `status`: the interface's
/// termination (which animates, lays out and talks to the display) cannot run any more.
/// What the user made is written, and the process ends without the remaining destructors.
[[noreturn]] void endWithoutDisplay(int status) {
    ProcessEnd::armBackstop();
    // A termination that finished wrote everything. One the display's loss broke off
    // (this exit() came from inside it) may not have got to its saving: what it left
    // pending is written now; every store writes only changes not yet on disk.
    if (s_stage != Stage::ended && s_save) s_save();
    s_stage = Stage::ended;
    // The children of ours go with the process: no tool outlives its display.
    Shell::endAll();
    std::fflush(nullptr);
    // The status the toolkit asked for stands: a display lost under the application is a
    // failure to whoever started it, not a quit it was asked for.
    _exit(status);
}

void onExit(int status, void*) {
    if (s_returning) return;
    std::fflush(nullptr);
    // Another thread's exit() cannot run the interface's termination; it ends the
    // process as it asked, without destructors racing the main thread.
    if (std::this_thread::get_id() != s_mainThread) _exit(status == 0 ? 1 : status);
    // The toolkit ends the process this way when the X server has gone, with part of
    // itself already torn down.
    endWithoutDisplay(status);
}

QtMessageHandler s_previousHandler = nullptr;

/// WORKAROUND: the toolkit's Wayland client ends the process with _exit() when the
/// compositor has gone, right after it says so in a warning, so no exit handler runs:
/// that warning is the last moment to write what the user made.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (s_previousHandler) s_previousHandler(type, context, message);
    if (type != QtWarningMsg ||
        !(message.startsWith(QLatin1String("The Wayland connection broke")) ||
          message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"))))
        return;
    if (std::this_thread::get_id() == s_mainThread) endWithoutDisplay(1);
    // Said on another thread, the stores are written on the main thread, where they live,
    // and this one waits: it would end the process at once.
    ProcessEnd::armBackstop();
    QMetaObject::invokeMethod(
        qApp, [] { endWithoutDisplay(1); }, Qt::BlockingQueuedConnection);
}

}  // namespace

void ProcessEnd::install(std::function<void()> terminate, std::function<void()> save) {
    s_terminate = std::move(terminate);
    s_save = std::move(save);
    s_mainThread = std::this_thread::get_id();
    ::on_exit(onExit, nullptr);
    s_previousHandler = qInstallMessageHandler(onMessage);
}

void ProcessEnd::armBackstop() {
    if (s_backstopArmed.test_and_set()) return;
    struct sigaction action {};
    action.sa_handler = onBackstop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    // A timer of its own rather than alarm(), which counts whole seconds; a plain system
    // call, safe in a signal handler.
    itimerval timer{};
    timer.it_value.tv_sec = kBackstopMs / 1000;
    timer.it_value.tv_usec = (kBackstopMs % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void ProcessEnd::terminate() {
    if (s_stage != Stage::running) return;
    s_stage = Stage::terminating;
    armBackstop();
    // The tools of ours first: no termination waits for a hung one.
    Shell::endAll();
    if (s_terminate) s_terminate();
    s_stage = Stage::ended;
}

void ProcessEnd::returning(int status) {
    s_status = status;
    s_returning = true;
}

void ProcessEnd::end(int status) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // A build with the address sanitizer still reports what leaked, as exit() would have.
    __lsan_do_leak_check();
#endif
    _exit(status);
}

}  // namespace quillmar
