#pragma once

#include <functional>
#include <memory>

namespace quillmar {

/// Text on its way into another program. Between choosing where text goes and its last
/// key posted, a window of ours that takes the keyboard would take the keys meant for the
/// target (a paste chord, the erasing of a trigger, typed text): while a delivery holds a
/// pass, the hot keys wait (see `HotKeyCenter`). Main thread only.
namespace DeliveryGate {

/// Held while the delivery is on its way; letting go of the last pass runs the waiters.
using Pass = std::shared_ptr<void>;

/// A pass, held until it is reset or destroyed.
Pass enter();
/// Whether no delivery is on its way.
bool isOpen();
/// Runs `action` on the main thread once no delivery is on its way, or after `limitMs`
/// when one never ends (a target that never takes the keyboard); at once when none is.
/// Waiting actions run in the order they came.
void whenOpen(std::function<void()> action, int limitMs);

}  // namespace DeliveryGate
}  // namespace quillmar
