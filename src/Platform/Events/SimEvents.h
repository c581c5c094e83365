#pragma once

#include "Platform/Events/Events.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmar::Platform {

class SimTapPort;

/// The simulated event stream. Injected and posted events run through the taps on a
/// stream thread of their own, as hardware events do: each tap's callback runs on the
/// thread whose run loop holds the tap, and the stream waits for a filtering tap's answer.
class SimEvents : public Events {
public:
    SimEvents();
    ~SimEvents() override;

    bool canTap() const override { return true; }
    std::shared_ptr<TapPort> createTap(TapLocation location, TapPlacement placement, TapOptions options,
                                       uint64_t mask, TapCallback callback) override;
    EventRef createKeyboardEvent(uint16_t keyCode, bool keyDown) override;
    void post(const EventRef& event, TapLocation location) override;
    uint64_t currentModifierFlags() override { return m_modifierFlags; }
    uint32_t pressedMouseButtons() override { return m_buttons; }
    QPointF pointerLocation() override;
    void postToProcess(const EventRef& event, int64_t pid) override;
    bool isKeyDown(uint16_t keyCode) override;
    double secondsSinceLastKeyDown() override { return m_sinceKey; }
    bool canPostText() const override;
    QString postingUnavailableReason() const override;

    // --- the world, for tests ---

    /// One tap as the system sees it.
    struct TapInfo {
        uint64_t mask = 0;
        bool listenOnly = false;
        bool enabled = false;
        bool attached = false;
    };
    /// One event's way through the stream: what came in and what reached the applications
    /// (null when a filtering tap swallowed it).
    struct Passage {
        EventRef in;
        EventRef out;
    };

    /// An event from the hardware; it travels through the taps asynchronously.
    void inject(const EventRef& event);
    /// Convenience: a key event from the hardware.
    void injectKey(uint32_t type, uint16_t keyCode, uint64_t flags = 0);
    /// The system switches off the first live tap of that kind and sends it the notice.
    void disableTap(bool listenOnly, uint32_t reason);
    /// While set, tap creation fails.
    void setTapCreationRefused(bool refused);
    /// While `reason` is set, no keyboard event can be made and nothing posted reaches the
    /// stream: a desktop that lets no app press keys in other programs.
    void setPostingUnavailable(const QString& reason);

    /// Live (not invalidated) taps, in stream order (the newest head-inserted tap first).
    std::vector<TapInfo> taps() const;
    std::vector<Passage> passages() const;
    size_t passageCount() const;
    /// Events the application posted itself, in order.
    std::vector<EventRef> posted() const;
    /// Where each of `posted` was posted, in the same order.
    std::vector<TapLocation> postedLocations() const;
    int tapsCreated() const;
    /// Disable notices handed to taps so far.
    int noticesDelivered() const;
    /// The modifier keys the user holds (EventFlags).
    void setModifierFlags(uint64_t flags) { m_modifierFlags = flags; }
    /// The mouse buttons the user holds (bit n for button n).
    void setPressedMouseButtons(uint32_t buttons) { m_buttons = buttons; }
    /// Where the pointer is (bottom-left origin).
    void setPointerLocation(QPointF p);
    /// Keys the user holds down.
    void setKeyDown(uint16_t keyCode, bool down);
    void setSecondsSinceLastKeyDown(double s) { m_sinceKey = s; }
    /// Events posted to one process, in order, with the process.
    std::vector<std::pair<EventRef, int64_t>> postedToProcesses() const;

private:
    struct Item {
        EventRef event;
        bool notice = false;
        bool noticeListenOnly = false;
        uint32_t noticeType = 0;
    };
    void enqueue(Item item);
    void run();
    void process(const Item& item);
    /// Runs `port`'s callback on its thread and waits for the answer.
    EventRef call(const std::shared_ptr<SimTapPort>& port, uint32_t type, const EventRef& event);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::vector<std::shared_ptr<SimTapPort>> m_taps;
    std::vector<Passage> m_passages;
    std::vector<EventRef> m_posted;
    std::vector<TapLocation> m_postedAt;
    bool m_stopping = false;
    bool m_refused = false;
    int m_created = 0;
    int m_notices = 0;
    std::thread m_thread;
    std::atomic<uint64_t> m_modifierFlags{0};
    std::atomic<uint32_t> m_buttons{0};
    std::atomic<double> m_sinceKey{-1};
    QString m_postingUnavailable;  ///< under m_mutex
    QPointF m_pointer;
    std::vector<uint16_t> m_keysDown;
    std::vector<std::pair<EventRef, int64_t>> m_toProcesses;
};

}  // namespace quillmar::Platform
