#pragma once

namespace quillmar {

/// Stores `value` in `field` and says whether that changed it, so a model can
/// announce only real changes.
template <typename T>
bool assignIfChanged(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace quillmar
