#pragma once

#include "Platform/PowerAssertions/PowerAssertions.h"

#include <map>

namespace quillmar::Platform {

/// Inhibitors of the session: the screen saver's for display sleep, the login
/// manager's idle inhibitor (held as an open file descriptor) for system sleep.
class HostPowerAssertions : public PowerAssertions {
public:
    ~HostPowerAssertions() override;
    std::optional<uint32_t> create(Type type, const QString& name) override;
    void release(uint32_t id) override;

private:
    struct Held {
        Type type;
        uint32_t cookie = 0;  // screen-saver cookie
        int fd = -1;          // login-manager inhibitor
    };
    std::map<uint32_t, Held> m_held;
    uint32_t m_next = 1;
};

}  // namespace quillmar::Platform
