#include "Platform/HotKeys/SimHotKeys.h"

#include <algorithm>

namespace quillmar::Platform {

std::optional<HotKeys::Ref> SimHotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id) {
    if (!m_available || m_taken.count({keyCode, modifiers})) return std::nullopt;
    // A combination can be held once, also within this application.
    for (const auto& r : m_registered)
        if (r.keyCode == keyCode && r.modifiers == modifiers) return std::nullopt;
    const Ref ref = m_nextRef++;
    m_registered.push_back({ref, keyCode, modifiers, id});
    ++m_count;
    return ref;
}

void SimHotKeys::unregisterHotKey(Ref ref) {
    std::erase_if(m_registered, [ref](const Registration& r) { return r.ref == ref; });
}

bool SimHotKeys::press(uint32_t keyCode, uint32_t modifiers) {
    for (const auto& r : m_registered) {
        if (r.keyCode == keyCode && r.modifiers == modifiers) {
            deliver(r.id);
            return true;
        }
    }
    return false;
}

std::vector<SimHotKeys::Registration> SimHotKeys::registrations() const { return m_registered; }

}  // namespace quillmar::Platform
