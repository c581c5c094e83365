#pragma once

#include <QByteArray>

#include <functional>
#include <mutex>
#include <optional>

struct _XDisplay;

namespace quillmar::Platform::X11 {

/// Opens an Xlib connection to `name` (the session's display when empty) whose
/// loss never ends the process. Xlib's default ends it from whichever thread
/// first notices that the server has gone, while the toolkit ends it from the
/// main thread: two exits at once crash. A connection opened here is marked
/// lost instead, every later request on it fails at once, and its owner stops
/// reading it; ending the process is left to the main thread. Null when there
/// is no display to talk to.
_XDisplay* openDisplay(const QByteArray& name = {});

/// Whether the server behind `display` has gone. A reader seeing this stops
/// waiting on the connection (its socket stays readable for ever).
bool isLost(_XDisplay* display);

/// Closes a display opened with openDisplay; one whose server has gone is dropped
/// instead (Xlib cannot close it). The owner stops its readers of it first.
void closeDisplay(_XDisplay* display);

/// Whether Xlib keeps each call on `display` whole by itself (its threads are initialised),
/// so that a second thread may make a request while another is in the middle of one.
bool serialisesCalls(_XDisplay* display);

/// Whether a connection to `name` (the session's display when empty) can be asked for,
/// without opening one.
bool canOpenDisplay(const QByteArray& name = {});

/// Whether the server behind `display` offers the keyboard extension at the version Xlib
/// was built for.
bool hasKeyboardExtension(_XDisplay* display);

/// The input extension's major opcode when the server behind `display` offers it at
/// version `major`.`minor` (asked for; set to what the server speaks) or later; none when it
/// does not, or when the connection is lost meanwhile. Ask this, not the extension's own
/// version question, which crashes on a connection lost in its middle.
std::optional<int> inputExtension(_XDisplay* display, int& major, int& minor);

/// A connection of a facility's own that opens on its first use: a facility that only a
/// feature the user may never switch on talks to holds no connection (and no memory in
/// the server and in Xlib) until then. Closed with its owner. Any thread; the owner keeps
/// its own lock around requests, as with a connection opened at once.
class LazyDisplay {
public:
    /// Whether an opened connection serves its owner (the server has the extension it
    /// needs); asked once, on the connection that `get` then keeps returning or refuses.
    using Check = std::function<bool(_XDisplay*)>;
    explicit LazyDisplay(QByteArray name = {}, Check usable = {})
        : m_name(std::move(name)), m_usable(std::move(usable)) {}
    explicit LazyDisplay(Check usable) : LazyDisplay({}, std::move(usable)) {}
    ~LazyDisplay();
    LazyDisplay(const LazyDisplay&) = delete;
    LazyDisplay& operator=(const LazyDisplay&) = delete;

    /// The connection, opened now if it was not yet; null when it cannot be opened or the
    /// check refused it (tried once).
    _XDisplay* get();
    /// The connection if it was opened, without opening it.
    _XDisplay* ifOpen() const;

private:
    QByteArray m_name;
    Check m_usable;
    mutable std::mutex m_lock;
    _XDisplay* m_display = nullptr;
    bool m_tried = false;
    bool m_refused = false;
};

}  // namespace quillmar::Platform::X11
