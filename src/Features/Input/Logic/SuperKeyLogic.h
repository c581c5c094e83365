#pragma once

#include "Platform/Input/InputHardware.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar {

/// The physical key that acts as the super key.
enum class SuperKeySource { capsLock, rightCommand, rightOption, rightControl, rightShift };
/// What a lone tap of the super key does.
enum class SuperTapAction { nothing, escape, capsLock, inputSource };

namespace SuperKeySources {
constexpr std::array<SuperKeySource, 5> all{SuperKeySource::capsLock, SuperKeySource::rightCommand,
                                            SuperKeySource::rightOption, SuperKeySource::rightControl,
                                            SuperKeySource::rightShift};
QString rawValue(SuperKeySource s);
std::optional<SuperKeySource> fromRaw(const QString& raw);
/// The key's HID usage (usage page 7 in the upper 32 bits).
uint64_t usage(SuperKeySource s);
std::optional<SuperKeySource> fromUsage(uint64_t usage);
/// The key's virtual key code.
uint16_t keyCode(SuperKeySource s);
/// The name the settings show.
QString name(SuperKeySource s);
}  // namespace SuperKeySources

namespace SuperTapActions {
constexpr std::array<SuperTapAction, 4> all{SuperTapAction::nothing, SuperTapAction::escape,
                                            SuperTapAction::capsLock, SuperTapAction::inputSource};
QString rawValue(SuperTapAction a);
std::optional<SuperTapAction> fromRaw(const QString& raw);
QString name(SuperTapAction a);
}  // namespace SuperTapActions

/// The super key's own HID usage (F18) and the key code it arrives as.
constexpr uint64_t kSuperKeyUsage = 0x70000006D;
constexpr uint16_t kSuperKeyCode = 79;

/// The super key's state on the keyboard thread.
struct SuperKeyMachine {
    enum class Phase { down, up, flagsChanged };
    enum class SoloAction { escape, capsLock, inputSource };
    struct Decision {
        enum class Kind { addFlags, tap, pass, swallow, sourceKeySeen };
        Kind kind = Kind::pass;
        uint64_t flags = 0;                    ///< addFlags
        SoloAction solo = SoloAction::escape;  ///< tap
        bool operator==(const Decision&) const = default;
    };

    SuperKeySource source = SuperKeySource::capsLock;
    uint64_t modifiers = 0x1E0000;
    SuperTapAction tapAction = SuperTapAction::escape;
    bool held = false;
    bool solo = false;
    uint64_t heldSince = 0;

    Decision key(Phase phase, int64_t keyCode, uint64_t flags, uint64_t time);
};

/// One entry of a keyboard's key remapping (HID usages).
using KeyRemap = Platform::KeyRemap;

/// Planning changes to the keyboards' remappings. A keyboard's mapping is a list of
/// remaps; `keyboards` holds one list per keyboard.
namespace HIDKeyMapping {
struct Plan {
    enum class Kind { write, unchanged, keyboardsDiffer, sourceTaken };
    Kind kind = Kind::unchanged;
    /// write: the list each keyboard is to carry, one per keyboard in order.
    std::vector<std::vector<KeyRemap>> perKeyboard;
};
/// The super key's own entry for a source.
KeyRemap entry(SuperKeySource source);
Plan planAdd(const KeyRemap& remap, const std::vector<std::vector<KeyRemap>>& keyboards);
/// Takes `remap` out of every keyboard that carries it, keeping each keyboard's other
/// entries as they are.
Plan planRemove(const KeyRemap& remap, const std::vector<std::vector<KeyRemap>>& keyboards);
/// A keyboard's list without `remap`.
std::vector<KeyRemap> without(const std::vector<KeyRemap>& list, const KeyRemap& remap);
}  // namespace HIDKeyMapping

}  // namespace quillmar
