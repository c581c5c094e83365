#include "Features/Capture/CaptureWindows.h"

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
        if (center) {
            QScreen* screen = QGuiApplication::primaryScreen();
            if (screen) {
                QRect frame = window->frameGeometry();
                frame.moveCenter(screen->availableGeometry().center());
                window->move(frame.topLeft());
            }
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

std::vector<QWidget*> CaptureWindows::windows() const {
    std::vector<QWidget*> out;
    for (const auto& w : m_windows)
        if (w) out.push_back(w);
    return out;
}

bool CaptureWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        auto* window = static_cast<QWidget*>(watched);
        m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                       [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                        m_windows.end());
        window->removeEventFilter(this);
        // Released once closed, as the window's owner had handed it over.
        window->deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillmar
