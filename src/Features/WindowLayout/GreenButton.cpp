#include "Features/WindowLayout/GreenButton.h"

#include "Base/MainThread.h"
#include "Base/SerialQueue.h"
#include "Core/EventTap.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::EventRef;
namespace ET = Platform::EventType;
namespace EF = Platform::EventFlags;
const QString kGreenButtonHandlerID = u"windows.greenButton"_s;

QPointF eventSpace(QPointF location) { return {location.x(), primaryScreenHeight() - location.y()}; }

QString bundleIdentifier(int32_t pid) {
    for (const auto& app : Platform::services().workspace->runningApplications())
        if (app->processIdentifier() == pid) return app->bundleIdentifier();
    return {};
}

}  // namespace

GreenButton& GreenButton::shared() {
    static GreenButton button;
    return button;
}

WindowManager& GreenButton::manager() {
    if (m_manager) return *m_manager;
    if (!m_ownManager) m_ownManager = std::make_unique<WindowManager>();
    return *m_ownManager;
}

QString GreenButton::unavailableReason() {
    const auto& accessibility = Platform::services().accessibility;
    return accessibility ? accessibility->titleBarButtonsUnavailableReason() : QString();
}

void GreenButton::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    EventTap& tap = EventTap::shared();
    if (!on) {
        tap.unregister(kGreenButtonHandlerID);
        tap.recomputeTaps();
        m_pending.reset();
        return;
    }
    QPointer<GreenButton> weak(this);
    tap.registerHandler(kGreenButtonHandlerID, {ET::leftMouseDown, ET::leftMouseUp},
                        [weak](uint32_t type, const EventRef& event) -> EventRef {
                            if (!weak) return event;
                            return weak->handle(type, event);
                        });
    tap.recomputeTaps();
}

EventRef GreenButton::handle(uint32_t type, const EventRef& event) {
    if (!event) return event;
    if (type == ET::leftMouseDown) {
        m_pending.reset();
        if (event->flags & (EF::shift | EF::control | EF::option | EF::command)) return event;
        if (!Platform::services().accessibility->isProcessTrusted()) return event;
        const QPointF P = eventSpace(event->location);
        const auto window = WindowServer::normalWindow(P);
        if (!window) return event;
        const double dx = P.x() - window->frame().left(), dy = P.y() - window->frame().top();
        if (dx < 30 || dx > 110 || dy < -6 || dy > 46) return event;
        const QString bundle = bundleIdentifier(window->pid);
        if (!bundle.isEmpty() && WindowsPreferences::shared().maximizeExcluded.get().contains(bundle))
            return event;
        // Asking the application what is under the press can take its messaging
        // time-outs, far beyond what the event path may wait: the press is kept
        // while the question runs on the actions queue, and given back if the
        // answer is not a zoom button.
        Pending pending;
        pending.press = Platform::copyEvent(event);
        pending.location = P;
        pending.generation = ++m_generation;
        m_pending = pending;
        const uint64_t generation = pending.generation;
        const int32_t pid = window->pid;
        QPointer<GreenButton> weak(this);
        windowActionsQueue().async([weak, generation, P, pid] {
            auto found = zoomButtonWindow(P, pid);
            MainThread::post(weak.data(), [weak, generation, found] {
                if (weak) weak->resolved(generation, found);
            });
        });
        return nullptr;
    }
    if (type == ET::leftMouseUp) {
        if (!m_pending) return event;
        if (m_pending->resolving) {
            m_pending->earlyRelease = Platform::copyEvent(event);
            return nullptr;
        }
        const Pending pending = *m_pending;
        m_pending.reset();
        release(pending, event);
        return nullptr;
    }
    return event;
}

void GreenButton::resolved(uint64_t generation, Platform::UIElementRef window) {
    if (!m_pending || m_pending->generation != generation) return;
    if (!window) {
        // Not a zoom button after all: the application gets its click, marked as ours.
        const Pending pending = *m_pending;
        m_pending.reset();
        postMarked({pending.press, pending.earlyRelease});
        return;
    }
    m_pending->window = std::move(window);
    m_pending->resolving = false;
    if (EventRef early = m_pending->earlyRelease) {
        const Pending pending = *m_pending;
        m_pending.reset();
        release(pending, early);
    }
}

void GreenButton::release(const Pending& pending, const EventRef& event) {
    const QPointF P = eventSpace(event->location);
    const QPointF d = P - pending.location;
    if (std::hypot(d.x(), d.y()) > 8) return;  // dragged off the button: the click is dropped
    QPointer<GreenButton> weak(this);
    const auto window = pending.window;
    QTimer::singleShot(0, this, [weak, window] {
        if (weak) weak->manager().toggleMaximize(window, WindowsPreferences::shared().maximizeRestores.get());
    });
}

Platform::UIElementRef GreenButton::zoomButtonWindow(QPointF point, int32_t pid) {
    const auto app = AX::application(pid, 0.25);
    if (!app) return nullptr;
    const auto element = app->elementAtPosition(point);
    if (!element) return nullptr;
    element->setMessagingTimeout(AX::kMessagingTimeout);
    const auto subrole = AX::string(element, u"AXSubrole"_s);
    if (subrole != u"AXZoomButton"_s && subrole != u"AXFullScreenButton"_s) return nullptr;
    if (AX::boolValue(element, u"AXEnabled"_s) == false) return nullptr;
    Platform::UIElementRef window = AX::element(element, u"AXWindow"_s);
    if (!window) window = AX::window(element, pid);
    if (!window) return nullptr;
    if (AX::boolValue(window, u"AXFullScreen"_s) == true) return nullptr;
    if (window->isAttributeSettable(u"AXSize"_s) != true) return nullptr;
    return window;
}

}  // namespace quillmar
