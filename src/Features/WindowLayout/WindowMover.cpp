#include "Features/WindowLayout/WindowMover.h"

#include "Features/WindowLayout/WindowAccess.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>

namespace quillmar {
namespace {

uint64_t uptimeNs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Never 0, so that "no write yet" stays distinct.
    return uint64_t(clock.nsecsElapsed()) + 1;
}

}  // namespace

WindowMover::WindowMover() : m_queue(QStringLiteral("com.quillmar.windows.mover")) {}

void WindowMover::submit(const Platform::UIElementRef& element, QRectF frame, bool resize) {
    bool wasScheduled;
    {
        std::lock_guard lock(m_lock);
        // A resize request stays one when a move replaces it before it was written.
        const bool keepResize = m_pending && m_pending->resize && m_pending->element == element;
        m_pending = Request{element, frame, resize || keepResize};
        wasScheduled = m_scheduled;
        m_scheduled = true;
    }
    if (!wasScheduled) m_queue.async([this] { drainStep(); });
}

bool WindowMover::writePending() {
    std::optional<Request> request;
    {
        std::lock_guard lock(m_lock);
        request.swap(m_pending);
    }
    if (!request) return false;
    const uint64_t spacing = request->resize ? kResizeSpacingNs : kMoveSpacingNs;
    if (m_lastWrite != 0) {
        const uint64_t since = uptimeNs() - m_lastWrite;
        if (since < spacing) std::this_thread::sleep_for(std::chrono::microseconds((spacing - since) / 1000));
    }
    if (const auto& e = request->element) {
        e->setMessagingTimeout(AX::kMessagingTimeout);
        e->setAttribute(QStringLiteral("AXPosition"), request->frame.topLeft());
        if (request->resize) e->setAttribute(QStringLiteral("AXSize"), request->frame.size());
        ++m_writes;
    }
    m_lastWrite = uptimeNs();
    return true;
}

void WindowMover::drainStep() {
    writePending();
    std::lock_guard lock(m_lock);
    if (!m_pending) {
        m_scheduled = false;
        return;
    }
    m_queue.async([this] { drainStep(); });
}

void WindowMover::whenIdle(std::function<void()> block) {
    m_queue.async([this, block = std::move(block)] {
        writePending();
        if (block) block();
    });
}

void WindowMover::perform(std::function<void()> task) { m_queue.async(std::move(task)); }

}  // namespace quillmar
