#pragma once

#include "Platform/Events/Events.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace quillmar {

/// Posts a marked keystroke.
namespace KeyPoster {
/// A key down and a key up of `keyCode` carrying exactly `flags` and the marker, at
/// `location`. An event that cannot be made is skipped.
void post(Platform::Events& events, uint16_t keyCode, uint64_t flags, Platform::TapLocation location);
}  // namespace KeyPoster

namespace CapsLock {
/// Flips the Caps Lock state; nothing when it cannot be read.
void toggle();
/// Switches Caps Lock off without reading it first.
void switchOff();
}  // namespace CapsLock

namespace InputSources {
/// The key code that types `character` on the current layout, and whether Shift is
/// needed too (an unshifted key wins); none when no key types it.
std::optional<std::pair<uint16_t, bool>> keyCode(QChar character);
/// Switches to the next enabled input source, in the session's order.
void selectNext();
/// The readable name of a virtual key code.
QString label(int keyCode);
}  // namespace InputSources

}  // namespace quillmar
