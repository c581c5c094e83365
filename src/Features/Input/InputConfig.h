#pragma once

#include "Features/Input/Logic/MouseBindings.h"
#include "Features/Input/Logic/ScrollPipeline.h"
#include "Features/Input/Logic/SuperKeyLogic.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillmar {

/// The pointer tap thread's configuration, copied whole to it.
struct PointerConfig {
    bool canTap = false;
    ScrollSettings scroll;
    std::optional<MouseAction> tiltLeft;
    std::optional<MouseAction> tiltRight;
    std::map<int, MouseAction> buttonBindings;
    int dragButton = -1;
    bool dragFollowsHand = false;
    bool sideButtons = false;
    bool capture = false;
    /// The button taken by the last capture while it is still held: its release is
    /// swallowed as well (-1: none).
    int captureRelease = -1;
    uint64_t clickFilterWindow = 0;
    bool middleClick = false;
    bool superStamp = false;
    std::set<int64_t> excludedPids;
    int64_t frontmostPid = 0;
    bool frontmostHandlesSideButtons = true;

    /// Whether the scroll tap is wanted: a scroll feature, a bound tilt, or capture
    /// (tilts arrive as scroll events).
    bool wantsScroll() const {
        return scroll.smooth || scroll.linear || scroll.invert || scroll.sideways || scroll.zoom ||
               tiltLeft || tiltRight || capture;
    }
};

/// The keyboard tap thread's configuration, copied whole to it.
struct KeyConfig {
    bool canTap = false;
    bool debounce = false;
    uint64_t debounceWindow = 5000000;
    std::vector<uint64_t> perKey;  ///< 128 windows once applied; 0 uses `debounceWindow`
    bool superKey = false;
    bool mappingActive = false;
    SuperKeySource source = SuperKeySource::capsLock;
    uint64_t modifiers = 0x1E0000;
    SuperTapAction tapAction = SuperTapAction::escape;
    bool frontmostExcluded = false;
    bool secureInput = false;
    double watchdog = 3.0;
};

}  // namespace quillmar
