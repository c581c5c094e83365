#include "Platform/StatusBar/TrayWatch.h"

#include "Platform/X11/X11Connection.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

// X11 last: its macros clash with Qt's names.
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
