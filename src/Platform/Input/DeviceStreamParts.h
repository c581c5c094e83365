#pragma once

#include "Platform/Input/DeviceStream.h"

#include <linux/input.h>
#include <time.h>

// What the stream's reading and its writing to the virtual devices share.

namespace quillmar::Platform {

/// A device the stream reads: its descriptor, its reader and what is held down on it.
struct DeviceStream::Device {
    int fd = -1;
    DeviceInfo info;
    bool grabbed = false;
    bool awaitingRelease = false;  ///< to be grabbed once its keys are up
    bool mirrored = false;
    bool refused = false;  ///< its last grab was refused (another program holds it)
    QSocketNotifier* notifier = nullptr;
    QObject* readerContext = nullptr;
    int readerGeneration = 0;
    std::vector<input_event> partial;
    bool dropping = false;   ///< the kernel dropped events: skip to the next frame
    uint32_t buttons = 0;    ///< button numbers held, bit n for button n
    uint64_t modifiers = 0;  ///< modifier flags held on this device
    std::vector<uint16_t> keysDown;
};

namespace DeviceStreamParts {

/// Now on the clock of the kernel's event timestamps, in nanoseconds.
inline uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

}  // namespace DeviceStreamParts

}  // namespace quillmar::Platform
