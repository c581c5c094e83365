#pragma once

#include <cstdint>

namespace quillmar::test {

/// A millisecond in the nanoseconds events carry as timestamps.
inline constexpr uint64_t ms = 1000000;

}  // namespace quillmar::test
