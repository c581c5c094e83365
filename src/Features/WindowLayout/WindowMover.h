#pragma once

#include "Base/SerialQueue.h"
#include "Platform/Accessibility/UIElement.h"

#include <QRectF>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace quillmar {

/// Writes a dragged window's frame on its own queue: only the newest request
/// survives, and writes keep at least 1/120 s apart for moves and 1/60 s for
/// resizes, so a burst of drag events becomes a few writes. Submitters never wait.
class WindowMover {
public:
    static constexpr uint64_t kMoveSpacingNs = 8'333'333;
    static constexpr uint64_t kResizeSpacingNs = 16'666'667;

    WindowMover();

    /// `frame` has the origin at the top left; with `resize` the size is written too.
    void submit(const Platform::UIElementRef& element, QRectF frame, bool resize);
    /// Runs `block` on the mover's queue once the writes submitted so far are done.
    void whenIdle(std::function<void()> block);
    /// Runs `task` on the mover's queue, in order with the writes.
    void perform(std::function<void()> task);
    /// Blocks until the queue is idle. For tests, benchmarks and shutdown.
    void drain() { m_queue.drain(); }
    /// Frame writes made so far.
    int writes() const { return m_writes; }

private:
    struct Request {
        Platform::UIElementRef element;
        QRectF frame;
        bool resize = false;
    };
    void drainStep();
    bool writePending();

    std::mutex m_lock;
    std::optional<Request> m_pending;
    bool m_scheduled = false;
    uint64_t m_lastWrite = 0;  // queue only
    std::atomic<int> m_writes{0};
    // Last, so that it finishes its tasks while the state they use still exists.
    SerialQueue m_queue;
};

}  // namespace quillmar
