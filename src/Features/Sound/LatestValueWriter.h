#pragma once

#include "Base/SerialQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmar {

/// Sends only the newest of a burst of values (slider positions) to a device:
/// values submitted while a write runs replace one another, and the drain writes
/// the newest next. Each value carries everything its write needs (its device
/// too), so a value is never written to a target chosen for an older one.
template <typename T>
class LatestValueWriter {
public:
    LatestValueWriter(SerialQueue& queue, std::function<void(const T&)> write)
        : m_queue(queue), m_state(std::make_shared<State>()) {
        m_state->write = std::move(write);
    }

    /// Callable from any thread.
    void submit(T value) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->pending = std::move(value);
            if (m_state->running) return;
            m_state->running = true;
        }
        m_queue.async([state = m_state] {
            for (;;) {
                T next;
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->pending) {
                        state->running = false;
                        return;
                    }
                    next = std::move(*state->pending);
                    state->pending.reset();
                }
                state->write(next);
            }
        });
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<T> pending;
        bool running = false;
        std::function<void(const T&)> write;
    };
    SerialQueue& m_queue;
    std::shared_ptr<State> m_state;
};

}  // namespace quillmar
