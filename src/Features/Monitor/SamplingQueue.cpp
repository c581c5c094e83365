#include "Features/Monitor/SamplingQueue.h"

#include <mutex>

namespace quillmar {

std::shared_ptr<SerialQueue> monitorSamplingQueue() {
    static std::mutex lock;
    static std::weak_ptr<SerialQueue> shared;
    std::lock_guard guard(lock);
    std::shared_ptr<SerialQueue> queue = shared.lock();
    if (!queue) {
        queue = std::make_shared<SerialQueue>(QStringLiteral("com.quillmar.monitor.sampler"));
        shared = queue;
    }
    return queue;
}

}  // namespace quillmar
