#include "Platform/X11/KeyboardFocusWatch.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>

namespace quillmar::Platform {
namespace {

/// Focus events that only say where the pointer is, not where the keyboard went.
bool aboutPointer(uint8_t detail) {
    return detail == XCB_NOTIFY_DETAIL_POINTER || detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
           detail == XCB_NOTIFY_DETAIL_NONE;
}

}  // namespace

KeyboardFocusWatch::KeyboardFocusWatch(QWidget* window)
    : m_window(window), m_available(QGuiApplication::platformName() == QLatin1String("xcb")) {
    if (m_available) qGuiApp->installNativeEventFilter(this);
}

KeyboardFocusWatch::~KeyboardFocusWatch() {
    if (m_available && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool KeyboardFocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !m_window) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT) return false;
    // FocusIn and FocusOut events share one layout.
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    const WId own = m_window->internalWinId();
    if (own == 0 || focus->event != own || aboutPointer(focus->detail)) return false;
    if (type == XCB_FOCUS_IN) {
        m_hasKeyboard = true;
        return false;
    }
    // A key grab (a global shortcut held) lends the keyboard and gives it back; the focus
    // moving into a child window of this one keeps it here.
    if (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->detail == XCB_NOTIFY_DETAIL_INFERIOR) return false;
    m_hasKeyboard = false;
    if (m_lossPending) return false;
    m_lossPending = true;
    // After Qt has handled the events read with this one: the keyboard may be back already.
    QMetaObject::invokeMethod(this, &KeyboardFocusWatch::confirmLoss, Qt::QueuedConnection);
    return false;
}

void KeyboardFocusWatch::confirmLoss() {
    m_lossPending = false;
    if (m_hasKeyboard || !onLost) return;
    onLost();
}

}  // namespace quillmar::Platform
