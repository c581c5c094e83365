#pragma once

#include "Platform/Hardware/Hardware.h"

#include <optional>

namespace quillmar {

/// The machine's power figures, in watts.
struct PowerReading {
    std::optional<double> systemWatts;
    std::optional<double> adapterWatts;
    bool operator==(const PowerReading&) const = default;
};

/// Turns the power counters into a reading. On battery the discharge power is
/// the whole machine's draw; on the adapter the processor packages' energy
/// counters, compared with the previous call, give the draw where they can be
/// read. Values outside 0...1000 W are not believed.
class PowerReader {
public:
    /// `now` in seconds on a monotonic clock.
    PowerReading read(Platform::Hardware& hardware, double now);
    /// Forgets the previous counters.
    void reset() { m_previous.reset(); }

private:
    struct Baseline {
        uint64_t microjoules = 0;
        double at = 0;
    };
    std::optional<Baseline> m_previous;
};

}  // namespace quillmar
