#pragma once

#include "Features/WindowLayout/WindowManager.h"
#include "Platform/Events/Events.h"

#include <QObject>
#include <QPointF>
#include <optional>

namespace quillmar {

/// A plain click on a window's zoom button maximises the window, and a second
/// click gives back its earlier frame. Full screen, modified clicks and excluded
/// applications keep the button's own behaviour. Main thread.
class GreenButton : public QObject {
    Q_OBJECT
public:
    static GreenButton& shared();

    void setEnabled(bool on);
    /// Why no zoom-button click can be seen here; empty where they can.
    static QString unavailableReason();
    bool isEnabled() const { return m_enabled; }
    void setWindowManager(WindowManager* manager) { m_manager = manager; }

    /// Answers one left press or release: the event to pass on, or null to keep it.
    Platform::EventRef handle(uint32_t type, const Platform::EventRef& event);
    bool hasPending() const { return m_pending.has_value(); }
    bool isResolving() const { return m_pending && m_pending->resolving; }

    /// The window whose zoom button is at `point` (top-left origin); none otherwise.
    static Platform::UIElementRef zoomButtonWindow(QPointF point, int32_t pid);

private:
    struct Pending {
        Platform::EventRef press;
        Platform::UIElementRef window;
        QPointF location;
        bool resolving = true;
        uint64_t generation = 0;
        Platform::EventRef earlyRelease;
    };
    void resolved(uint64_t generation, Platform::UIElementRef window);
    void release(const Pending& pending, const Platform::EventRef& event);
    WindowManager& manager();

    bool m_enabled = false;
    std::optional<Pending> m_pending;
    uint64_t m_generation = 0;
    WindowManager* m_manager = nullptr;
    std::unique_ptr<WindowManager> m_ownManager;
};

}  // namespace quillmar
