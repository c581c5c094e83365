#pragma once

#include "Platform/Hardware/Hardware.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quillmar {

/// One utilisation sample of the graphics processor; loads are fractions 0...1.
struct GPUStats {
    double device = 0;
    std::optional<double> renderer;
    std::optional<double> tiler;
    std::optional<uint64_t> memoryInUse;
    bool operator==(const GPUStats&) const = default;
};

/// What the graphics processor is.
struct GPUInfo {
    std::optional<QString> model;
    std::optional<int> cores;
    bool operator==(const GPUInfo&) const = default;
};

namespace GPUReader {
/// A percentage as a fraction, clamped to 0...1 (NaN counts as 0).
double fraction(double percent);
/// None when no graphics processor reports its load.
std::optional<GPUStats> read(Platform::Hardware& hardware);
GPUInfo info(Platform::Hardware& hardware);
}  // namespace GPUReader

}  // namespace quillmar
