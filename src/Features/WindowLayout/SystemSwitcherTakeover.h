#pragma once

#include "Platform/HotKeys/KeyboardGrab.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

namespace quillmar {

/// Keeps the desktop's own switcher off the switcher's trigger chord while the
/// switcher wants it, and gives the chord back otherwise. A flag in the user
/// defaults marks the chord as taken, so that a later launch gives it back after a
/// run that could not. Main thread.
class SystemSwitcherTakeover : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOffKey = "windows.switcher.systemSwitcherOff";
    static constexpr int kRecheckMs = 2000;

    SystemSwitcherTakeover();
    ~SystemSwitcherTakeover() override;

    /// Whether the switcher wants `chords` (the trigger with Tab and Shift Tab);
    /// an empty list gives everything back.
    void update(bool wanted, std::vector<Platform::KeyChord> chords = {});
    /// The re-check, run when another application becomes active and, while
    /// something may still change by itself, every kRecheckMs.
    void tick();
    /// Looks again whether the re-check needs its clock (after `retryPending` changed).
    void rearm();

    bool isWanted() const { return m_wanted; }
    bool isApplied() const { return m_applied; }
    bool isWatching() const { return m_timer.isActive(); }

    /// Called after each re-check (the controller retries its key grab there).
    std::function<void()> onTick;
    /// Whether the owner waits for something a later look may bring (the chord the
    /// desktop has not let go of yet); only then, or while accessibility is still
    /// missing, does the re-check run on a clock. Idle, nothing wakes.
    std::function<bool()> retryPending;

private:
    bool decision() const;
    void setSystemSwitcher(bool enabled);

    bool m_wanted = false;
    bool m_applied = false;
    std::vector<Platform::KeyChord> m_chords;
    std::vector<Platform::KeyChord> m_appliedChords;
    QTimer m_timer;
    QMetaObject::Connection m_observer;
    bool m_observing = false;
};

}  // namespace quillmar
