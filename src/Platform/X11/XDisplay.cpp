#include "Platform/X11/XDisplay.h"

#include <QtGlobal>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include <poll.h>

// X11 last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
// Last: the display's own fields, for whether its calls are locked.
#include <X11/Xlibint.h>

namespace quillmar::Platform::X11 {
namespace {

// Recursive: closing a display can report its loss on the closing thread.
std::recursive_mutex s_mutex;
/// Our displays, and whether each has been lost.
std::unordered_map<Display*, bool> s_displays;
XIOErrorHandler s_previous = nullptr;

int onIOError(Display* display) {
    {
        std::lock_guard lock(s_mutex);
        if (s_displays.count(display)) {
            std::fprintf(stderr, "quillmar: the connection to X server \"%s\" is lost\n",
                         DisplayString(display));
            return 0;  // the display's own exit handler (below) follows
        }
    }
    // Another connection of the process (the toolkit's): its own handling stands.
    return s_previous ? s_previous(display) : 0;
}

void onLost(Display* display, void*) {
    std::lock_guard lock(s_mutex);
    s_displays[display] = true;
}

/// Whether the server closed its end of the connection (it went away); never blocks.
bool hungUp(Display* display) {
    pollfd fd{ConnectionNumber(display), POLLRDHUP, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

bool canOpenDisplay(const QByteArray& name) {
    return !name.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY");
}

Display* openDisplay(const QByteArray& name) {
    if (!canOpenDisplay(name)) return nullptr;
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display) return nullptr;
    std::lock_guard lock(s_mutex);
    // The I/O-error handler is one for the whole process, and the default one
    // ends it before the display's own exit handler can run.
    XIOErrorHandler current = XSetIOErrorHandler(onIOError);
    if (current != onIOError) s_previous = current;
    XSetIOErrorExitHandler(display, onLost, nullptr);
    s_displays[display] = false;
    return display;
}

bool serialisesCalls(Display* display) { return display && display->lock_fns != nullptr; }

bool isLost(Display* display) {
    std::lock_guard lock(s_mutex);
    auto it = s_displays.find(display);
    return it != s_displays.end() && it->second;
}

void closeDisplay(Display* display) {
    if (!display) return;
    // Held throughout, so no display opened meanwhile at the same address loses its entry.
    std::lock_guard lock(s_mutex);
    auto it = s_displays.find(display);
    // WORKAROUND: Xlib keeps a lost display locked for ever by the thread that noticed the
    // loss (it expects that thread to end the process), so closing it waits for ever. A
    // connection whose server hung up is dropped the same way, before Xlib notices. Its
    // memory and socket go with the process, which is ending with its server.
    if ((it != s_displays.end() && it->second) || hungUp(display)) {
        if (it != s_displays.end()) it->second = true;
        std::fprintf(stderr, "quillmar: dropping a connection to a lost X server\n");
        return;
    }
    XCloseDisplay(display);
    s_displays.erase(display);
}

bool hasKeyboardExtension(Display* display) {
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor);
}

std::optional<int> inputExtension(Display* display, int& major, int& minor) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return std::nullopt;
    // WORKAROUND: the first input request on a connection fetches the server's version, and
    // the version question reads that answer unchecked when it is missing: a server gone in
    // between crashed the process as the session ended. This question reads it checked, and a
    // missing answer ends here, before the version question is asked.
    XExtensionVersion* version = XGetExtensionVersion(display, "XInputExtension");
    if (!version || version == reinterpret_cast<XExtensionVersion*>(NoSuchExtension)) return std::nullopt;
    const bool present = version->present;
    XFree(version);
    if (!present || XIQueryVersion(display, &major, &minor) != Success) return std::nullopt;
    return opcode;
}

LazyDisplay::~LazyDisplay() { closeDisplay(m_display); }

Display* LazyDisplay::get() {
    std::lock_guard lock(m_lock);
    if (!m_tried) {
        m_tried = true;
        m_display = openDisplay(m_name);
        m_refused = m_display && m_usable && !m_usable(m_display);
    }
    return m_refused ? nullptr : m_display;
}

Display* LazyDisplay::ifOpen() const {
    std::lock_guard lock(m_lock);
    return m_display;
}

}  // namespace quillmar::Platform::X11
