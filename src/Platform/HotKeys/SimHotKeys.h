#pragma once

#include "Platform/HotKeys/HotKeys.h"

#include <set>
#include <utility>
#include <vector>

namespace quillmar::Platform {

/// Simulated hot keys: registrations are recorded, combinations held by other
/// applications are refused, and tests press combinations.
class SimHotKeys : public HotKeys {
public:
    struct Registration {
        Ref ref = 0;
        uint32_t keyCode = 0;
        uint32_t modifiers = 0;
        HotKeyID id;
    };

    bool isAvailable() const override { return m_available; }
    std::optional<Ref> registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) override;
    void unregisterHotKey(Ref ref) override;

    // --- the world, for tests ---

    /// Another application holds this combination: registering it is refused.
    void takeCombination(uint32_t keyCode, uint32_t modifiers) { m_taken.insert({keyCode, modifiers}); }
    void releaseCombination(uint32_t keyCode, uint32_t modifiers) { m_taken.erase({keyCode, modifiers}); }
    void setAvailable(bool available) { m_available = available; }

    /// The user presses a combination. Returns whether a registered hot key matched;
    /// its press is then delivered at once, on the calling (main) thread.
    bool press(uint32_t keyCode, uint32_t modifiers);
    std::vector<Registration> registrations() const;
    /// Every registration attempt that succeeded, over the facility's life.
    int registrationCount() const { return m_count; }

private:
    std::set<std::pair<uint32_t, uint32_t>> m_taken;
    std::vector<Registration> m_registered;
    Ref m_nextRef = 1;
    int m_count = 0;
    bool m_available = true;
};

}  // namespace quillmar::Platform
