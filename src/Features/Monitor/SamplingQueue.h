#pragma once

#include "Base/SerialQueue.h"

#include <memory>

namespace quillmar {

/// The worker that reads the host for the monitor's samplers (host readings,
/// busiest processes, extras): one thread for all of them, so the reads of one
/// tick wake one thread. It lives while any sampler holds it.
std::shared_ptr<SerialQueue> monitorSamplingQueue();

}  // namespace quillmar
