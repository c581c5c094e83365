#pragma once

#include "Core/TapThread.h"
#include "Platform/Events/Events.h"

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmar {
namespace Platform {
class Accessibility;
}

/// The program-wide tag of events this application posts itself ("Qlmr"). It is kept
/// in an event's source user-data field; taps pass such events on untouched. The same
/// four-character code signs the global hot keys.
constexpr uint32_t kSyntheticEventMarker = 0x516C6D72;

/// The hand-off of one filtered event from the tap thread to the main thread.
class EventTapRequest {
public:
    enum class State { pending, running, done, abandoned };
    struct Outcome {
        bool timedOut = false;
        Platform::EventRef event;  ///< the handlers' answer; null means swallowed
    };

    /// Tap thread: waits up to `timeoutMs` for the main thread to begin; once it has
    /// begun, waits for its answer however long the handlers take.
    Outcome wait(int timeoutMs);
    /// Main thread: pending becomes running; false when the tap thread gave up already.
    bool begin();
    /// Main thread: stores the answer and wakes the tap thread.
    void finish(Platform::EventRef result);
    State state() const;

private:
    mutable std::mutex m_lock;
    State m_state = State::pending;
    Platform::EventRef m_result;
    QSemaphore m_finished;
};

/// Owns the tap thread and the two shared taps, and keeps them in line with the masks.
class EventTapWorker {
public:
    /// How long the tap thread waits for the main thread to begin on a filtered event.
    static constexpr int mainThreadBudgetMs = 60;

    /// Receives filtered events (with their request) and listened events on the main thread.
    struct Sink {
        virtual ~Sink() = default;
        virtual void filtered(const std::shared_ptr<EventTapRequest>& request, uint32_t type,
                              const Platform::EventRef& event) = 0;
        virtual void listened(uint32_t type, const Platform::EventRef& event) = 0;
    };

    EventTapWorker(std::shared_ptr<Platform::Events> events, std::weak_ptr<Sink> sink);
    ~EventTapWorker();

    /// Brings both taps in line with the masks. The work is handed to the tap thread and
    /// this returns at once, so the main thread never waits on the tap thread while the
    /// tap thread may be waiting on it. Updates apply in the order they were made.
    void update(uint64_t filterMask, uint64_t listenMask);
    TapThread& thread() { return m_thread; }
    /// Runs `action` on the main thread once the listen-only tap has handed it every event
    /// the system had sent the tap before this call (see `TapPort::whenCaughtUp`); queued
    /// at once while no such tap runs. Main thread.
    void afterPending(std::function<void()> action);
    /// Tests that are not about the budget widen it, so that a loaded machine cannot
    /// make the main thread miss it.
    void setMainThreadBudget(int ms) { m_budgetMs = ms; }

private:
    void apply(uint64_t filterMask, uint64_t listenMask);  // tap thread
    Platform::EventRef filterCallback(uint32_t type, const Platform::EventRef& event);
    Platform::EventRef listenCallback(uint32_t type, const Platform::EventRef& event);

    std::shared_ptr<Platform::Events> m_events;
    std::weak_ptr<Sink> m_sink;
    TapThread m_thread;
    std::atomic<int> m_budgetMs{mainThreadBudgetMs};
    // Touched only on the tap thread.
    std::unique_ptr<InstalledTap> m_filterTap;
    std::unique_ptr<InstalledTap> m_listenTap;
};

/// The shared event tap: features register handlers for event types under dotted
/// identifiers; one filtering tap and one listen-only tap, whose masks are the union of
/// what the handlers want, feed them on the main thread. Both masks are 0 while the
/// process is not trusted for accessibility.
class EventTap : public QObject {
    Q_OBJECT
public:
    /// A filtering handler: returns the event to pass on (the same or another), or null to swallow it.
    using Handler = std::function<Platform::EventRef(uint32_t type, const Platform::EventRef& event)>;
    using Observer = std::function<void(uint32_t type, const Platform::EventRef& event)>;

    EventTap(std::shared_ptr<Platform::Events> events, std::shared_ptr<Platform::Accessibility> accessibility,
             QObject* parent = nullptr);
    ~EventTap() override;

    /// The process-wide instance, on the facilities active at first use.
    static EventTap& shared();

    /// Stores a filtering handler under `identifier`, replacing whatever was there.
    void registerHandler(const QString& identifier, std::vector<uint32_t> types, Handler handler);
    /// Stores a listen-only handler under `identifier`, replacing whatever was there.
    void observe(const QString& identifier, std::vector<uint32_t> types, Observer observer);
    /// Removes a registration; unknown identifiers change nothing.
    void unregister(const QString& identifier);
    bool isRegistered(const QString& identifier) const { return m_registrations.count(identifier) > 0; }

    /// The event mask of the filtering or the listen-only registrations.
    uint64_t mask(bool listenOnly) const;
    /// Applies the masks, or 0 and 0 while not trusted for accessibility.
    void recomputeTaps();

    /// Runs `action` once the observers have seen every event that happened before this
    /// call: a key read on another connection (a hot key) is acted on after the keys typed
    /// before it, which the observers may not have been handed yet. At once while nobody
    /// observes; after `limitMs` if the tap never catches up. Main thread.
    void afterPending(std::function<void()> action, int limitMs = 250);

    /// Posts a marked key-down and key-up for `keyCode` with `flags`. Any thread.
    static void postKey(uint16_t keyCode, uint64_t flags);

    EventTapWorker& worker() { return *m_worker; }

private:
    struct Registration {
        std::vector<uint32_t> types;
        bool listenOnly = false;
        Handler handler;
    };
    class Bridge;
    Platform::EventRef handle(uint32_t type, Platform::EventRef event, bool listenOnly);
    void runFiltered(const std::shared_ptr<EventTapRequest>& request, uint32_t type,
                     const Platform::EventRef& event);

    std::shared_ptr<Platform::Accessibility> m_accessibility;
    std::map<QString, Registration> m_registrations;
    std::shared_ptr<Bridge> m_bridge;
    std::unique_ptr<EventTapWorker> m_worker;
};

}  // namespace quillmar
