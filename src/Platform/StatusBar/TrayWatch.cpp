#include "Platform/StatusBar/TrayWatch.h"

#include "Platform/WindowServer/TopBars.h"
#include "Platform/X11/DockGeometryWatch.h"
#include "Platform/X11/SelectionOwnerWatch.h"
#include "Platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include <algorithm>
#include <cmath>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillmar::Platform {

TrayWatch::TrayWatch(QObject* parent)
    // A tray that takes the X screen's selection, or whose window or connection goes away.
    : QObject(parent), m_tray(new X11::SelectionOwnerWatch("_NET_SYSTEM_TRAY_S", this)) {
    // The watcher that trays of the status-notifier kind run; Qt registers its icons there.
    auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { Q_EMIT changed(); });
    connect(m_tray, &X11::SelectionOwnerWatch::changed, this, [this] { Q_EMIT changed(); });
    if (const auto& x = m_tray->connection()) {
        auto* docks = new X11::DockGeometryWatch(x, this);
        connect(docks, &X11::DockGeometryWatch::changed, this, [this] { Q_EMIT panelsChanged(); });
    }
}

TrayWatch::~TrayWatch() = default;

std::optional<std::vector<unsigned long>> TrayWatch::trayColors() const {
    const auto& x = m_tray->connection();
    const ::Window owner = m_tray->owner();
    if (!x || owner == None) return std::nullopt;
    return x->longs(owner, x->atom("_NET_SYSTEM_TRAY_COLORS"), XA_CARDINAL);
}

std::vector<QRect> TrayWatch::panels() const {
    std::vector<QRect> out;
    const auto& x = m_tray->connection();
    if (!x) return out;
    const X11::Atom dock = x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    const int64_t self = QCoreApplication::applicationPid();
    for (X11::WindowId w : x->clientList()) {
        const auto types = x->windowType(w);
        if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
        if (x->windowPid(w) == self) continue;  // our own strip
        if (const auto g = x->geometry(w); g && !g->isEmpty()) out.push_back(*g);
    }
    return out;
}

int TrayWatch::belowTopBars(const QRect& screen, int reach) const {
    const auto& x = m_tray->connection();
    if (!x) return screen.top();
    const X11::Atom dock = x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    const X11::Atom partial = x->atom("_NET_WM_STRUT_PARTIAL");
    const X11::Atom strut = x->atom("_NET_WM_STRUT");
    const int64_t self = QCoreApplication::applicationPid();
    const int midX = screen.left() + screen.width() / 2;
    // A strut reaching further down than half the screen keeps no bar along the top.
    const int lowest = screen.top() + screen.height() / 2;
    std::vector<BarWindow> bars;
    int reserved = screen.top();
    for (X11::WindowId w : x->clientList()) {
        const auto types = x->windowType(w);
        if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
        const auto pid = x->windowPid(w);
        if (pid == self) continue;  // our own strip and island
        if (const auto g = x->geometry(w); g && !g->isEmpty()) bars.push_back({QRectF(*g), pid.value_or(0)});
        // Struts count from the top of the whole X screen: top, then its start and end x.
        if (const auto p = x->longs(w, partial, XA_CARDINAL); p && p->size() >= 12) {
            const long top = long((*p)[2]);
            if (top > screen.top() && top < lowest && long((*p)[8]) <= midX && long((*p)[9]) >= midX)
                reserved = std::max(reserved, int(top));
        } else if (const auto s = x->longs(w, strut, XA_CARDINAL); s && s->size() >= 4) {
            const long top = long((*s)[2]);
            if (top > screen.top() && top < lowest) reserved = std::max(reserved, int(top));
        }
    }
    const auto root = x->geometry(x->root());
    const QRectF desktop = root ? QRectF(*root) : QRectF(screen);
    return std::max(reserved, int(std::ceil(Platform::belowTopBars(bars, QRectF(screen), desktop, reach))));
}

}  // namespace quillmar::Platform
