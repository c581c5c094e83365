#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace quillmar {

/// The three phases of a button event.
enum class ButtonPhase { press, drag, release };

/// Drops the accidental double clicks of a worn button: a press too soon after the
/// previous release of the same button, and a second press without a release.
struct ClickFilter {
    struct ButtonState {
        bool held = false;
        bool suppressing = false;
        uint64_t lastUp = 0;
        uint64_t lastTime = 0;
    };
    uint64_t window = 0;  ///< nanoseconds; 0 switches the filter off
    std::array<ButtonState, 3> states{};
    int filtered = 0;

    bool shouldPass(int button, ButtonPhase phase, uint64_t time);
};

/// Filters repeated letters from a worn keyboard.
struct KeyDebouncer {
    struct KeyState {
        bool down = false;
        uint64_t lastDown = 0;
        uint64_t lastUp = 0;
        uint64_t acceptedAtUp = 0;
        uint64_t lastEvent = 0;
    };
    uint64_t defaultWindow = 5000000;
    std::array<uint64_t, 128> perKey{};
    std::array<KeyState, 128> keys{};
    uint64_t accepted = 0;
    int filtered = 0;

    bool shouldPass(int keyCode, bool down, bool autorepeat, uint64_t time);
};

/// Turns trackpad presses made with the middle-click fingers into middle-button events.
struct MiddleClickConverter {
    enum class Decision { pass, convert, swallow };
    std::optional<int> converting;
    std::optional<int> swallowing;
    uint64_t convertedAt = 0;
    uint64_t lastEnded = 0;

    /// The decision and whether a lost release of an old conversion must be posted first.
    std::pair<Decision, bool> handle(int button, ButtonPhase phase, bool qualifies, uint64_t now);
};

}  // namespace quillmar
