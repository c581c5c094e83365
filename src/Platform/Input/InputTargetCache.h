#pragma once

#include "Base/SeqLocked.h"
#include "Platform/Input/DeviceStream.h"

#include <QByteArray>
#include <atomic>
#include <memory>
#include <thread>

namespace quillmar::Platform {

/// Where input goes on the X display, kept current by a thread of its own so that an
/// input event never waits for the server: the pointer's position, the client window
/// under it and the focused one, with their processes. The thread follows the server's
/// notices (the active window and focus changes, crossings and raw motion, windows
/// mapped, unmapped, moved and restacked, process-number changes, screen changes) and
/// asks the server what they changed; readers on any thread take the last answer
/// without a lock the thread could hold while it waits, so a slow or grabbed server
/// delays the answer, never the event.
class InputTargetCache {
public:
    InputTargetCache();
    ~InputTargetCache();
    InputTargetCache(const InputTargetCache&) = delete;
    InputTargetCache& operator=(const InputTargetCache&) = delete;

    /// Connects to `display` (the session's when empty), reads where input goes now and
    /// starts following it; false when there is no X display. Once only.
    bool start(const QByteArray& display = {});

    /// The last answer; nothing is known (zeros, not located) before start().
    DeviceStream::Targets targets() const { return m_targets.load(); }

    /// How many answers were published so far (each change of any part is one).
    uint64_t answers() const { return m_answers.load(std::memory_order_acquire); }

private:
    struct Follower;
    SeqLocked<DeviceStream::Targets> m_targets;
    std::atomic<uint64_t> m_answers{0};
    std::unique_ptr<Follower> m_follower;
    std::thread m_thread;
};

}  // namespace quillmar::Platform
