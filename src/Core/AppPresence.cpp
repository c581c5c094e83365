#include "Core/AppPresence.h"

#include "Base/MainThread.h"
#include "Core/FrontmostApp.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace quillmar {

AppPresence::AppPresence() = default;

AppPresence& AppPresence::shared() {
    static AppPresence* s = new AppPresence;  // observers stay for the life of the process
    return *s;
}

std::function<void()> AppPresence::handBackTo(FrontmostApp& frontmost) {
    QPointer<FrontmostApp> tracker = &frontmost;
    return [tracker] {
        if (!tracker) return;
        const Platform::AppRef previous = tracker->last();
        const auto workspace = Platform::services().workspace;
        if (previous && !previous->isTerminated() && workspace) workspace->activate(previous);
    };
}

void AppPresence::setPolicy(ActivationPolicy policy) {
    if (m_policy == policy) return;
    m_policy = policy;
    Q_EMIT policyChanged(policy);
}

bool AppPresence::counts(const QWidget* window) {
    if (!window || !window->isWindow()) return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;  // panels, tools, popups, tooltips
    const Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::FramelessWindowHint)) return false;   // not titled
    if (flags.testFlag(Qt::WindowStaysOnTopHint)) return false;  // raised level
    return true;
}

void AppPresence::startObserving() {
    if (m_started) return;
    m_started = true;
    qApp->installEventFilter(this);
}

bool AppPresence::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Close && counts(widget)) {
        QPointer<QWidget> closing = widget;
        // After the close has run, so that the window is no longer visible.
        MainThread::post(this, [this, closing] { windowClosed(closing); });
    } else if (event->type() == QEvent::WindowActivate && counts(widget) && widget->isVisible()) {
        setPolicy(ActivationPolicy::regular);
    }
    return false;
}

void AppPresence::activate(QWidget* window) {
    window->show();
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}

void AppPresence::present(QWidget* window) {
    if (!window) return;
    setPolicy(ActivationPolicy::regular);
    activate(window);
    // Activation can arrive late after the policy changes: try once more next turn.
    QPointer<QWidget> w = window;
    MainThread::post(this, [w] {
        if (w && w->isVisible() && !w->isActiveWindow()) activate(w);
    });
}

void AppPresence::windowClosed(QWidget* closing) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == closing || !counts(w)) continue;
        if (w->isVisible() || w->isMinimized()) return;  // another own window keeps us regular
    }
    // A close that was refused leaves the window on screen.
    if (closing && closing->isVisible()) return;
    setPolicy(ActivationPolicy::accessory);
    if (reactivatePrevious) reactivatePrevious();
}

}  // namespace quillmar
