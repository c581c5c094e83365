#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace quillmar::Platform {

/// A desktop's key binding as its settings store it ("<Control><Alt>Left", "<Super>Tab"): the
/// event flags of its leading modifiers and the key name after them; none when a modifier is
/// one we cannot press or text sits between them.
std::optional<std::pair<uint64_t, QString>> splitDesktopAccelerator(const QString& accelerator);

}  // namespace quillmar::Platform
