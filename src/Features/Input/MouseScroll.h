#pragma once

namespace quillmar {

/// Whether the scroll direction is reversed for mice; the input engine reads it when it refreshes.
struct MouseScroll {
    bool isEnabled = false;
};

}  // namespace quillmar
