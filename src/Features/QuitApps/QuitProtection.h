#pragma once

#include "Features/QuitApps/GuardConfig.h"
#include "Platform/Events/Events.h"
#include "Platform/Workspace/Workspace.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace quillmar::Platform {
class KeyboardGrab;
}

namespace quillmar {

/// Guards against an accidental quit (and close) shortcut in other applications:
/// a guarded press needs a hold, a second press or an extra modifier, as each
/// shortcut's configuration says, before the application is quit or its window
/// closed. Events come from the shared event tap, or on X11 from a key grab of the
/// quit and close chords. Main thread.
class QuitProtection : public QObject {
    Q_OBJECT
public:
    QuitProtection();
    ~QuitProtection() override;

    bool quitEnabled = false;
    bool closeEnabled = false;
    /// Registers the "quitProtection" filter while quit or close guarding is on,
    /// otherwise removes it and cancels pending guards.
    void updateRegistration();
    bool isRegistered() const { return m_registered; }
    int registrationChanges() const { return m_registrationChanges; }

    /// Whether the shortcut is guarded for the application.
    bool guards(GuardedShortcut shortcut, const std::optional<QString>& bundleID) const;
    /// Stops a running hold and resets both shortcuts' machines.
    void cancelPending();
    /// The filter: the event to pass on, or null to keep it.
    Platform::EventRef handle(uint32_t type, const Platform::EventRef& event);
    bool isHolding() const { return m_holding.has_value(); }
    const KeyGuardMachine& machine(GuardedShortcut s) const { return m_machines[int(s)]; }

    /// What it reaches outside, replaceable for tests.
    struct Hooks {
        std::function<Platform::AppRef()> frontmost;
        std::function<int64_t()> ownPid;
        /// Nanoseconds since start-up.
        std::function<uint64_t()> now;
        /// Whether the key and the guard modifier are still down.
        std::function<bool(uint16_t keyCode)> keysDown;
        std::function<void(const Platform::AppRef&)> terminate;
        /// Sends the shortcut's key with the guard modifier to the focused window.
        std::function<void(uint16_t keyCode)> postKey;
        std::function<void(const QString& message, const QString& keys, double hideAfter)> showHint;
        std::function<void(const QString& message, const QString& keys, double duration)> showHold;
        std::function<void()> hide;
        /// The hold is complete: the ring shows full before the display goes.
        std::function<void()> confirm;
        /// A hold ended without acting: the reminder for a moment, or nothing at all.
        std::function<void(const std::optional<QString>& reminder)> cancel;
        std::function<void()> registerFilter;
        std::function<void()> unregisterFilter;
        /// Whether the window switcher has a session open.
        std::function<bool()> switcherActive;
    };
    Hooks& hooks() { return m_hooks; }
    /// Which shortcut a key event is, by the characters it types, else (on layouts
    /// without Latin letters) by the physical key.
    static std::optional<GuardedShortcut> shortcutFor(const Platform::Event& event);

    /// The hold timer, for tests.
    QTimer& holdTimer() { return m_holdTimer; }

private:
    Platform::EventRef keyDown(GuardedShortcut s, uint16_t code, const Platform::EventRef& event);
    void beginHold(GuardedShortcut s, uint16_t code, const Platform::AppRef& app, double duration);
    void holdElapsed();
    void finishHold(bool confirmed);
    void stopHold();
    void perform(GuardedShortcut s, uint16_t code, const Platform::AppRef& app);
    void configureGrab();
    void grabEvent(uint32_t type, const Platform::EventRef& event);

    Hooks m_hooks;
    bool m_registered = false;
    int m_registrationChanges = 0;
    KeyGuardMachine m_machines[2];
    QTimer m_holdTimer;
    struct Holding {
        GuardedShortcut shortcut;
        uint16_t keyCode;
        Platform::AppRef app;
    };
    std::optional<Holding> m_holding;
    bool m_systemSwitcherChord = false;
    std::map<GuardedShortcut, uint16_t> m_pressedKeyCode;
    // The X11 key grab and what it has seen of the keyboard while held.
    std::shared_ptr<Platform::KeyboardGrab> m_grab;
    std::set<uint16_t> m_down;
    uint64_t m_grabFlags = 0;
};

}  // namespace quillmar
