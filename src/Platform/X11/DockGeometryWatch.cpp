#include "Platform/X11/DockGeometryWatch.h"

#include "Platform/X11/X11Connection.h"

#include <algorithm>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace quillmar::Platform::X11 {

DockGeometryWatch::DockGeometryWatch(std::shared_ptr<Connection> connection, QObject* parent)
    : QObject(parent), m_x(std::move(connection)) {
    if (!m_x) return;
    const Atom clients = m_x->atom("_NET_CLIENT_LIST");
    const Atom workArea = m_x->atom("_NET_WORKAREA");
    connect(m_x.get(), &Connection::rootPropertyChanged, this, [this, clients, workArea](Atom a) {
        if (a != clients && a != workArea) return;
        if (a == clients) follow();
        Q_EMIT changed();
    });
    connect(m_x.get(), &Connection::windowDestroyed, this, [this](WindowId w) { m_docks.remove(w); });
    // A window manager that frames docks sends their clients a synthetic notice of each move;
    // a size change comes as a real one. Either tells where the dock stands now.
    m_handler = m_x->addEventHandler([this](const XEvent& e) {
        if (e.type == ConfigureNotify && e.xconfigure.window == e.xconfigure.event &&
            m_docks.contains(e.xconfigure.window))
            Q_EMIT changed();
    });
    follow();
}

DockGeometryWatch::~DockGeometryWatch() {
    if (m_x && m_handler) m_x->removeEventHandler(m_handler);
}

void DockGeometryWatch::follow() {
    const Atom dock = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    QSet<unsigned long> now;
    for (WindowId w : m_x->clientList()) {
        const auto types = m_x->windowType(w);
        if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
        now.insert(w);
        if (!m_docks.contains(w)) m_x->watch(w, StructureNotifyMask);
    }
    m_docks = now;
}

}  // namespace quillmar::Platform::X11
