#pragma once

#include <functional>

namespace quillmar {

/// One way out of the process, however it ends. A quit ends every child tool's
/// process group and runs the application's termination once, which writes what
/// must survive once; whatever still holds the process three seconds after the
/// quit was asked for (a library call that never returns, a destructor that waits,
/// a main thread stuck before it gets to the quit) does not keep it alive: the
/// process ends with status 0. The toolkit ends the process with exit() when the
/// X server goes away, from the main thread in the middle of the event loop, with
/// part of itself already torn down: then the user's work and the settings are
/// written and the process ends at once with the toolkit's failure status, before the
/// interface's termination or static destructors could run beside worker threads that
/// are still busy. The same holds when the Wayland compositor goes away.
class ProcessEnd {
public:
    /// How long a quit may take, from the first request, before the process ends without it.
    static constexpr int kBackstopMs = 1900;

    /// `terminate`: the application's termination work, which writes what must survive,
    /// run at most once on a quit; `save`: writes what must survive without the interface,
    /// for the exit() the toolkit makes when the display has gone. Call on the main
    /// thread after launch.
    static void install(std::function<void()> terminate, std::function<void()> save);
    /// Starts the backstop, once: the process ends `kBackstopMs` from the first call
    /// unless it ended before. Async-signal-safe, so a signal handler can call it when the
    /// main thread may never get to the quit. The quits below call it themselves.
    static void armBackstop();
    /// Runs the termination work unless it ran or is running (a quit comes here).
    static void terminate();
    /// main is about to return `status`: an exit() from here on is the ordinary one.
    static void returning(int status);
    /// Ends the process with `status` once main's own objects are gone and everything is
    /// written, without the static objects' destructors: a worker thread that a quit leaves
    /// running (a scan, a probe, a reply on its way) would find the tables and the toolkit's
    /// globals it uses destroyed under it.
    [[noreturn]] static void end(int status);
};

}  // namespace quillmar
