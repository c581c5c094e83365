#include "Platform/StatusBar/TrayWatch.h"

#include "Platform/X11/X11Connection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

#include <algorithm>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace quillmar::Platform {

TrayWatch::TrayWatch(QObject* parent) : QObject(parent) {
    // The watcher that trays of the status-notifier kind run; Qt registers its icons there.
    auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                            QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { Q_EMIT changed(); });
    watchSelection();
}

TrayWatch::~TrayWatch() {
    if (!m_x) return;
    m_x->removeEventHandler(m_handler);
    XFixesSelectSelectionInput(m_x->display(), m_x->root(), m_selection, 0);
    m_x->flush();
}

std::optional<std::vector<unsigned long>> TrayWatch::trayColors() const {
    if (!m_x) return std::nullopt;
    const ::Window owner = XGetSelectionOwner(m_x->display(), m_selection);
    if (owner == None) return std::nullopt;
    return m_x->longs(owner, m_x->atom("_NET_SYSTEM_TRAY_COLORS"), XA_CARDINAL);
}

std::vector<QRect> TrayWatch::panels() const {
    std::vector<QRect> out;
    if (!m_x) return out;
    const X11::Atom dock = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    const int64_t self = QCoreApplication::applicationPid();
    for (X11::WindowId w : m_x->clientList()) {
        const auto types = m_x->windowType(w);
        if (std::find(types.begin(), types.end(), dock) == types.end()) continue;
        if (m_x->windowPid(w) == self) continue;  // our own strip
        if (const auto g = m_x->geometry(w); g && !g->isEmpty()) out.push_back(*g);
    }
    return out;
}

void TrayWatch::watchSelection() {
    // Only where Qt talks to an X server: elsewhere a tray is known by the bus alone.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto x = X11::Connection::open();
    if (!x) return;
    int errorBase = 0;
    if (!XFixesQueryExtension(x->display(), &m_fixesEventBase, &errorBase)) return;
    m_x = std::move(x);
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_x->display()));
    m_selection = m_x->atom(name.constData());
    // A tray that takes the selection, or whose window or connection goes away.
    XFixesSelectSelectionInput(m_x->display(), m_x->root(), m_selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    m_handler = m_x->addEventHandler([this](const XEvent& event) {
        if (event.type != m_fixesEventBase + XFixesSelectionNotify) return;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection == m_selection) Q_EMIT changed();
    });
    m_x->flush();
}

}  // namespace quillmar::Platform
