#include "Platform/Events/HostClickMonitor.h"

#include "Platform/X11/ServerPixels.h"
#include "Platform/X11/X11Connection.h"

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quillmar::Platform {

std::shared_ptr<HostClickMonitor> HostClickMonitor::open() {
    auto connection = X11::Connection::open();
    const auto opcode = connection ? connection->rawInputOpcode() : std::nullopt;
    if (!opcode) return nullptr;
    return std::shared_ptr<HostClickMonitor>(new HostClickMonitor(std::move(connection), *opcode));
}

HostClickMonitor::HostClickMonitor(std::shared_ptr<X11::Connection> connection, int xiOpcode)
    : m_connection(std::move(connection)), m_xiOpcode(xiOpcode) {
    m_handlerId = m_connection->addEventHandler([this](const XEvent& event) { handle(event); });
}

HostClickMonitor::~HostClickMonitor() {
    m_connection->removeEventHandler(m_handlerId);
    select(false);
}

void HostClickMonitor::select(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(m_connection->display(), m_connection->root(), &mask, 1);
    m_connection->flush();
}

void HostClickMonitor::watch(bool on) {
    if (on && !m_watching) {
        // Presses selected for listeners that have all stopped may still wait on the
        // connection on a busy machine (the click that closed a panel and opened a session):
        // read now, while nobody watches, they are dropped rather than told to the new one.
        m_connection->sync();
        m_connection->catchUp();
    }
    m_watching = on;
    select(on);
}

void HostClickMonitor::catchUp() {
    if (!m_watching) return;
    // The server answers the sync after every event it made before: they are queued by then.
    m_connection->sync();
    m_connection->catchUp();
}

void HostClickMonitor::handle(const XEvent& incoming) {
    XEvent event = incoming;
    if (!m_watching || event.type != GenericEvent || event.xcookie.extension != m_xiOpcode) return;
    if (!XGetEventData(m_connection->display(), &event.xcookie)) return;
    const int kind = event.xcookie.evtype;
    const auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
    // Wheel steps come as buttons 4 to 7: they are not clicks.
    const bool press = kind == XI_RawButtonPress && raw && (raw->detail < 4 || raw->detail > 7);
    XFreeEventData(m_connection->display(), &event.xcookie);
    if (!press) return;
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    if (!XQueryPointer(m_connection->display(), m_connection->root(), &rootReturn, &child, &rx, &ry, &wx, &wy,
                       &state))
        return;
    report(X11::fromServerPixels(QPoint(rx, ry)));
}

}  // namespace quillmar::Platform
