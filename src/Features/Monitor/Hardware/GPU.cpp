#include "Features/Monitor/Hardware/GPU.h"

#include <cmath>

namespace quillmar {

double GPUReader::fraction(double percent) {
    const double f = percent / 100;
    if (std::isnan(f) || f < 0) return 0;
    return f > 1 ? 1 : f;
}

std::optional<GPUStats> GPUReader::read(Platform::Hardware& hardware) {
    auto sample = hardware.gpuSample();
    if (!sample) return std::nullopt;
    GPUStats stats;
    stats.device = fraction(sample->busyPercent);
    stats.memoryInUse = sample->memoryInUse;
    return stats;
}

GPUInfo GPUReader::info(Platform::Hardware& hardware) {
    const Platform::GPUDescription d = hardware.gpuDescription();
    return {d.model, d.cores};
}

}  // namespace quillmar
