#include "Platform/X11/SelectionOwnerWatch.h"

#include "Platform/X11/X11Connection.h"

#include <QGuiApplication>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace quillmar::Platform::X11 {

SelectionOwnerWatch::SelectionOwnerWatch(const QByteArray& prefix, QObject* parent) : QObject(parent) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // The server Qt draws on, whatever the environment says.
    QByteArray name;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->display())
        name = DisplayString(x11->display());
    auto x = Connection::open(name);
    if (!x) return;
    int errorBase = 0;
    if (!XFixesQueryExtension(x->display(), &m_fixesEventBase, &errorBase)) return;
    m_x = std::move(x);
    const QByteArray selection = prefix + QByteArray::number(DefaultScreen(m_x->display()));
    m_selection = m_x->atom(selection.constData());
    XFixesSelectSelectionInput(m_x->display(), m_x->root(), m_selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    m_handler = m_x->addEventHandler([this](const XEvent& event) {
        if (event.type != m_fixesEventBase + XFixesSelectionNotify) return;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection != m_selection) return;
        Q_EMIT changed(notify.subtype == XFixesSetSelectionOwnerNotify ? notify.owner : owner());
    });
    m_x->flush();
}

SelectionOwnerWatch::~SelectionOwnerWatch() {
    if (!m_x) return;
    m_x->removeEventHandler(m_handler);
    XFixesSelectSelectionInput(m_x->display(), m_x->root(), m_selection, 0);
    m_x->flush();
}

unsigned long SelectionOwnerWatch::owner() const {
    return m_x ? XGetSelectionOwner(m_x->display(), m_selection) : 0;
}

}  // namespace quillmar::Platform::X11
