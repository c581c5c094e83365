#include "Platform/StatusBar/TrayWatch.h"

#include "Platform/X11/SelectionOwnerWatch.h"
#include "Platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include <algorithm>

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

}  // namespace quillmar::Platform
