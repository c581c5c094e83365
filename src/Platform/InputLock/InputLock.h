#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <set>

namespace quillmar::Platform {

/// Takes the keyboard (and on request the pointer's buttons and wheel) away
/// from every other program, for cleaning the keyboard. The pointer keeps
/// moving. Keys held down are read from the server's key table, whatever
/// holds the grab.
class InputLock {
public:
    virtual ~InputLock() = default;
    /// Why input cannot be locked on this desktop; empty when it can.
    virtual QString unavailableReason() const = 0;
    /// Grabs the keyboard, and the pointer too when asked. None on success,
    /// otherwise why (another program holds a grab, no display). Nothing is
    /// kept grabbed after a failure.
    virtual std::optional<QString> lock(bool pointer) = 0;
    /// Gives everything back; harmless when nothing is held.
    virtual void unlock() = 0;
    /// Whether the grab is still held.
    virtual bool isLocked() const = 0;
    /// The virtual key codes of the keys down now.
    virtual std::set<uint32_t> keysDown() = 0;
    /// Whether a pointer button is down now.
    virtual bool pointerButtonDown() = 0;
};

/// The simulated lock: tests press keys and make grabs fail.
class SimInputLock : public InputLock {
public:
    QString unavailableReason() const override { return unavailable; }
    std::optional<QString> lock(bool pointer) override {
        if (!refusal.isEmpty()) return refusal;
        locked = true;
        pointerLocked = pointer;
        ++locks;
        return std::nullopt;
    }
    void unlock() override { locked = pointerLocked = false; }
    bool isLocked() const override { return locked && !lost; }
    std::set<uint32_t> keysDown() override { return down; }
    bool pointerButtonDown() override { return button; }

    QString unavailable;
    QString refusal;  ///< non-empty: the grab fails with this reason
    bool locked = false;
    bool pointerLocked = false;
    bool lost = false;
    int locks = 0;
    std::set<uint32_t> down;
    bool button = false;
};

}  // namespace quillmar::Platform
