#pragma once

#include "Platform/HotKeys/KeyboardGrab.h"

#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace quillmar::Platform {

/// The desktop's own overviews of windows: every window, or the windows of the
/// application in front.
enum class Overview { allWindows, applicationWindows };

/// Window-manager actions that a desktop keeps a keyboard shortcut for.
enum class DesktopAction { previousDesktop, nextDesktop, showDesktop, overview };

/// What the user's desktop offers other programs for its own window-manager actions:
/// the overviews it opens on request, and the keyboard shortcuts its settings keep, so
/// that an action can be set off by typing the user's own shortcut. Any thread; calls
/// may wait briefly for the desktop, so not on the main thread.
class DesktopActions {
public:
    virtual ~DesktopActions() = default;

    /// Opens the overview (or closes it, when it is open); false when the desktop has
    /// none that another program can open.
    virtual bool toggleOverview(Overview kind) = 0;

    /// The user's shortcut for an action, as the desktop's settings keep it.
    struct Shortcut {
        /// Whether the desktop keeps its shortcut for the action where it can be read.
        bool readable = false;
        /// The first of its key combinations that can be typed; none when the user
        /// switched the shortcut off.
        std::optional<KeyChord> chord;
    };
    virtual Shortcut shortcut(DesktopAction action) = 0;
};

/// The simulated desktop: tests say which overviews and shortcuts it has.
class SimDesktopActions : public DesktopActions {
public:
    std::atomic<bool> hasOverview{false};
    std::atomic<bool> hasApplicationOverview{false};
    std::atomic<int> overviewsOpened{0};
    std::atomic<int> applicationOverviewsOpened{0};

    bool toggleOverview(Overview kind) override {
        const bool all = kind == Overview::allWindows;
        if (!(all ? hasOverview : hasApplicationOverview)) return false;
        ++(all ? overviewsOpened : applicationOverviewsOpened);
        return true;
    }
    Shortcut shortcut(DesktopAction action) override {
        std::lock_guard lock(m_lock);
        const auto it = m_shortcuts.find(action);
        return it == m_shortcuts.end() ? Shortcut{} : it->second;
    }
    void setShortcut(DesktopAction action, Shortcut shortcut) {
        std::lock_guard lock(m_lock);
        m_shortcuts[action] = shortcut;
    }

private:
    std::mutex m_lock;
    std::map<DesktopAction, Shortcut> m_shortcuts;
};

}  // namespace quillmar::Platform
