#pragma once

#include "Core/TapThread.h"
#include "Features/Input/InputConfig.h"
#include "Features/Input/Logic/InputFilters.h"
#include "Features/Input/Logic/SuperKeyLogic.h"

#include <functional>
#include <memory>

namespace quillmar {

/// The keyboard half of the input engine: one tap at the device level on the keyboard
/// thread that drops chattering presses and runs the super key. Every method runs on
/// the keyboard thread; reports leave through the hooks, which never wait.
class KeyEngine {
public:
    struct Hooks {
        std::function<void(bool failed)> tapFailed;
        std::function<void()> keyFiltered;
        /// The permission went away: refresh the permissions and apply again.
        std::function<void()> permissionLost;
        /// The source key arrived unmapped: some keyboard lost the mapping.
        std::function<void()> lostMapping;
        /// A lone tap asks for the next input source (runs on the main thread).
        std::function<void()> selectNextInputSource;
        std::function<void()> toggleCapsLock;
        std::function<void()> capsLockOff;
        std::function<bool()> trusted;
    };

    KeyEngine(std::shared_ptr<Platform::Events> events, Hooks hooks);
    ~KeyEngine();

    void apply(const KeyConfig& config);
    void teardown();

    const KeyConfig& config() const { return m_config; }
    bool hasTap() const { return m_tap != nullptr; }
    const SuperKeyMachine& machine() const { return m_machine; }
    const KeyDebouncer& debouncer() const { return m_debouncer; }
    /// The watchdog's check (also for tests).
    void watchdogFired();

    static constexpr uint16_t kEscape = 53;

private:
    Platform::EventRef handle(uint32_t type, const Platform::EventRef& event);
    void releaseSuperKey();
    RunLoopAlarm& watchdog();

    std::shared_ptr<Platform::Events> m_events;
    Hooks m_hooks;
    KeyConfig m_config;
    std::unique_ptr<InstalledTap> m_tap;
    KeyDebouncer m_debouncer;
    SuperKeyMachine m_machine;
    std::unique_ptr<RunLoopAlarm> m_watchdog;
};

}  // namespace quillmar
