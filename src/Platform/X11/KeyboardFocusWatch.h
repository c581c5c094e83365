#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace quillmar::Platform {

/// Tells when a top-level window loses the keyboard, as the X server sees it.
///
/// Qt's own idea of the active window is wrong for a moment while the keyboard moves. Qt takes
/// a window as active as soon as it has asked the window manager to activate it, before the
/// keyboard has moved; until the window manager acts, the window that still has the keyboard
/// gets focus events too. When a global shortcut opens the window, the end of the shortcut's
/// key grab gives the keyboard back to the old window, and the grab's start sets off Qt's
/// short wait for a focus that is not coming. Qt reports either as the new window losing the
/// keyboard, though it never had it. The X server's focus events have no such moments: a
/// grab's own events (a shortcut held) and pointer-only ones are not losses.
///
/// Only where the application runs on X11 (`isAvailable()`); elsewhere (the offscreen platform
/// of tests) the owner follows Qt's activation. Main thread.
class KeyboardFocusWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit KeyboardFocusWatch(QWidget* window);
    ~KeyboardFocusWatch() override;

    bool isAvailable() const { return m_available; }

    /// Called once per loss of the keyboard, after the events read with it are handled, and
    /// only when the keyboard has not come back meanwhile.
    std::function<void()> onLost;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void confirmLoss();

    QPointer<QWidget> m_window;
    bool m_available = false;
    bool m_hasKeyboard = false;
    bool m_lossPending = false;
};

}  // namespace quillmar::Platform
