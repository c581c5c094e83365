#include "Features/Capture/CaptureWindows.h"

#include "Design/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quillmar {

CaptureWindows& CaptureWindows::shared() {
    static CaptureWindows s;
    return s;
}

void CaptureWindows::present(QWidget* window, bool center) {
    if (!window) return;
    const bool known = std::any_of(m_windows.begin(), m_windows.end(),
                                   [window](const QPointer<QWidget>& w) { return w == window; });
    if (!known) {
        m_windows.emplace_back(window);
        window->installEventFilter(this);
        if (center) ScreenFit::centre(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

std::vector<QWidget*> CaptureWindows::windows() const {
    std::vector<QWidget*> out;
    for (const auto& w : m_windows)
        if (w && w->isVisible()) out.push_back(w);
    return out;
}

void CaptureWindows::release(QWidget* window) {
    if (!window || window->isVisible()) return;
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                    m_windows.end());
    window->removeEventFilter(this);
    // Released once closed, as the window's owner had handed it over.
    window->deleteLater();
}

bool CaptureWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        // A window may refuse to close (unsaved work): it is released only once it is gone.
        QPointer<QWidget> window = static_cast<QWidget*>(watched);
        QMetaObject::invokeMethod(
            this, [this, window] { release(window); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillmar
