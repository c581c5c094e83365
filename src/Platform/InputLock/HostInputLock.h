#pragma once

#include "Platform/InputLock/InputLock.h"
#include "Platform/X11/XDisplay.h"

#include <memory>

namespace quillmar::Platform {

/// The lock on an X11 display: active grabs of the keyboard (and the pointer)
/// on the root window over a connection of its own, so that no other client
/// receives a key (or a click) until it is released. The events the grab
/// brings are read and dropped. The connection opens with the first lock.
class HostInputLock : public InputLock {
public:
    /// None without an X display (for example in a Wayland session).
    static std::shared_ptr<HostInputLock> open();
    ~HostInputLock() override;
    QString unavailableReason() const override { return {}; }
    std::optional<QString> lock(bool pointer) override;
    void unlock() override;
    bool isLocked() const override { return m_keyboard; }
    std::set<uint32_t> keysDown() override;
    bool pointerButtonDown() override;

private:
    HostInputLock() = default;
    void drain(_XDisplay* display);

    X11::LazyDisplay m_display;
    bool m_keyboard = false;
    bool m_pointer = false;
};

/// Stands in where input cannot be grabbed; every lock fails with the reason.
class UnavailableInputLock : public InputLock {
public:
    explicit UnavailableInputLock(QString reason) : m_reason(std::move(reason)) {}
    QString unavailableReason() const override { return m_reason; }
    std::optional<QString> lock(bool) override { return m_reason; }
    void unlock() override {}
    bool isLocked() const override { return false; }
    std::set<uint32_t> keysDown() override { return {}; }
    bool pointerButtonDown() override { return false; }

private:
    QString m_reason;
};

}  // namespace quillmar::Platform
