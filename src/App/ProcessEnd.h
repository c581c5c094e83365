#pragma once

#include <functional>

namespace quillmar {

/// One way out of the process, however it ends. A quit saves what must survive,
/// ends every child tool's process group and runs the application's termination
/// once; whatever still holds the process two seconds after the quit began (a
/// library call that never returns, a destructor that waits) does not keep it
/// alive. The toolkit ends the process with exit() when the X server
/// goes away, from the main thread in the middle of the event loop, with part of
/// itself already torn down: then the user's work and the settings are written
/// and the process ends at once with status 0, before the interface's
/// termination or static destructors could run beside worker threads that are
/// still busy.
class ProcessEnd {
public:
    /// `terminate`: the application's termination work, run at most once on a quit;
    /// `save`: writes what must survive, without the interface. Call on the main
    /// thread after launch.
    static void install(std::function<void()> terminate, std::function<void()> save);
    /// Runs the termination work unless it ran or is running (a quit comes here).
    static void terminate();
    /// main is about to return `status`: an exit() from here on is the ordinary one.
    static void returning(int status);
};

}  // namespace quillmar
