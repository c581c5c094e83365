#pragma once

#include <functional>

namespace quillmar::Platform::X11 {

/// Runs `action` on the main thread once Qt has handled every event the X server sent to
/// Qt's own connection before this call.
///
/// Input read on another connection (a hot key's grab, say) can overtake keys our windows
/// were sent first: Ctrl+Return in the command bar and the hot key right behind it arrive on
/// two sockets, in either order. The echo is a message sent to ourselves through Qt's
/// connection; the server queues it behind what it sent Qt already, so by the time Qt reads
/// it, those keys have reached their windows. Without Qt's X connection (another platform)
/// the action is only queued. An echo that never comes back lets the action run after
/// `limitMs`. Main thread.
void afterQtInput(std::function<void()> action, int limitMs = 500);

/// Takes the key events the X server sent Qt's connection before this call and Qt has yet to
/// read: each goes to `key` (X keycode, press or release, server time), in order, and to no
/// window, until the echo comes back behind them; then `done` runs (after `limitMs` at the
/// latest). Keys Qt read already are not taken. Without Qt's X connection `done` only runs.
/// Main thread.
void takeQtKeys(std::function<void(unsigned int keycode, bool down, unsigned long time)> key,
                std::function<void()> done, int limitMs = 500);

}  // namespace quillmar::Platform::X11
