#pragma once

#include "Platform/Displays/Displays.h"

#include <map>
#include <vector>

namespace quillmar {

/// Pairs displays with the DDC/CI channels that reach them. Nothing links the
/// two directly, so every pair is scored on what both tell about the monitor:
/// the connector (100 points, it outweighs everything else), then one point
/// each for vendor, week, year, product, width, height, name and serial.
namespace DisplayMatcher {
int score(const Platform::DisplayDescription& display, const Platform::DDCService& service);
/// Display index -> service index; each display gets at most one service and
/// each service goes to at most one display, best scores first.
std::map<size_t, size_t> assign(const std::vector<Platform::DisplayDescription>& displays,
                                const std::vector<Platform::DDCService>& services);
}  // namespace DisplayMatcher

}  // namespace quillmar
