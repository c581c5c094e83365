#pragma once

class QThreadPool;

namespace quillmar {

/// The pool for background work that can wait on something outside: the bus, the X server,
/// a disk, a child program. Such work never goes to Qt's global pool: Qt hands its own
/// painting's fills to that pool and waits for them, so a global pool held by waiting work
/// freezes every window, and on a one-processor machine (one thread) a task there that waits
/// for more work on it never ends.
QThreadPool& waitingWork();

/// The pool for the pieces of work that one task spreads over threads and waits for (reading
/// every app's windows side by side). Not `waitingWork()`: a task there that waited on its own
/// pool could wait for itself once the pool is full.
QThreadPool& spreadWork();

}  // namespace quillmar
