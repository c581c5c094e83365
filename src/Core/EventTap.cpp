#include "Core/EventTap.h"

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace quillmar {

using Platform::EventRef;
namespace EventType = Platform::EventType;

namespace {

bool isDisableNotice(uint32_t type) {
    return type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput;
}

bool isMarked(const EventRef& event) { return event && event->sourceUserData == kSyntheticEventMarker; }

/// Runs `fn` on the main thread later.
template <typename Fn>
void toMain(Fn&& fn) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<Fn>(fn), Qt::QueuedConnection);
}

}  // namespace

// --- EventTapRequest ---

EventTapRequest::Outcome EventTapRequest::wait(int timeoutMs) {
    if (!m_finished.tryAcquire(1, timeoutMs)) {
        {
            std::lock_guard lock(m_lock);
            if (m_state == State::pending) {
                m_state = State::abandoned;
                return {true, nullptr};
            }
        }
        // The main thread has begun: its answer is awaited, however long it takes.
        m_finished.acquire();
    }
    std::lock_guard lock(m_lock);
    return {false, m_result};
}

bool EventTapRequest::begin() {
    std::lock_guard lock(m_lock);
    if (m_state != State::pending) return false;
    m_state = State::running;
    return true;
}

void EventTapRequest::finish(EventRef result) {
    {
        std::lock_guard lock(m_lock);
        m_result = std::move(result);
        m_state = State::done;
    }
    m_finished.release();
}

EventTapRequest::State EventTapRequest::state() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

// --- EventTapWorker ---

EventTapWorker::EventTapWorker(std::shared_ptr<Platform::Events> events, std::weak_ptr<Sink> sink)
    : m_events(std::move(events)),
      m_sink(std::move(sink)),
      m_thread(QStringLiteral("Quillmar shared event taps")) {}

EventTapWorker::~EventTapWorker() {
    // The taps go before the thread; no callback can run on a dead worker afterwards.
    m_thread.perform(true, [this] {
        if (m_filterTap) m_filterTap->remove();
        if (m_listenTap) m_listenTap->remove();
        m_filterTap.reset();
        m_listenTap.reset();
    });
    m_thread.stop();
}

void EventTapWorker::update(uint64_t filterMask, uint64_t listenMask) {
    if (filterMask == 0 && listenMask == 0 && !m_thread.isRunning()) return;
    m_thread.start();
    m_thread.perform(false, [this, filterMask, listenMask] { apply(filterMask, listenMask); });
}

void EventTapWorker::apply(uint64_t filterMask, uint64_t listenMask) {
    auto refresh = [this](std::unique_ptr<InstalledTap>& tap, uint64_t mask, bool listenOnly) {
        if (tap && tap->mask == mask) return;
        if (tap) tap->remove();
        tap.reset();
        if (mask == 0) return;
        Platform::TapCallback callback;
        if (listenOnly)
            callback = [this](uint32_t type, const EventRef& e) { return listenCallback(type, e); };
        else
            callback = [this](uint32_t type, const EventRef& e) { return filterCallback(type, e); };
        tap = InstalledTap::install(
            *m_events, Platform::TapLocation::session, Platform::TapPlacement::headInsert,
            listenOnly ? Platform::TapOptions::listenOnly : Platform::TapOptions::defaultFilter, mask,
            std::move(callback));
    };
    refresh(m_filterTap, filterMask, false);
    refresh(m_listenTap, listenMask, true);
}

EventRef EventTapWorker::filterCallback(uint32_t type, const EventRef& event) {
    if (isDisableNotice(type)) {
        if (m_filterTap) m_filterTap->port->setEnabled(true);
        return event;
    }
    if (isMarked(event)) return event;
    auto request = std::make_shared<EventTapRequest>();
    toMain([sink = m_sink, request, type, event] {
        if (auto s = sink.lock())
            s->filtered(request, type, event);
        else if (request->begin())
            request->finish(event);  // nobody is left to ask
    });
    const auto outcome = request->wait(m_budgetMs);
    return outcome.timedOut ? event : outcome.event;
}

EventRef EventTapWorker::listenCallback(uint32_t type, const EventRef& event) {
    if (isDisableNotice(type)) {
        if (m_listenTap) m_listenTap->port->setEnabled(true);
    } else if (!isMarked(event)) {
        toMain([sink = m_sink, type, event] {
            if (auto s = sink.lock()) s->listened(type, event);
        });
    }
    return event;
}

void EventTapWorker::afterPending(std::function<void()> action) {
    if (!m_thread.isRunning()) return toMain(std::move(action));
    m_thread.perform(false, [this, action = std::move(action)]() mutable {
        if (!m_listenTap || !m_listenTap->port) return toMain(std::move(action));
        // The events handed on before it each went to the main thread as they passed.
        m_listenTap->port->whenCaughtUp(
            [action = std::move(action)]() mutable { toMain(std::move(action)); });
    });
}

// --- EventTap ---

class EventTap::Bridge : public EventTapWorker::Sink {
public:
    explicit Bridge(EventTap* tap) : m_tap(tap) {}
    void filtered(const std::shared_ptr<EventTapRequest>& request, uint32_t type,
                  const EventRef& event) override {
        if (m_tap)
            m_tap->runFiltered(request, type, event);
        else if (request->begin())
            request->finish(event);
    }
    void listened(uint32_t type, const EventRef& event) override {
        if (m_tap) m_tap->handle(type, event, true);
    }
    QPointer<EventTap> m_tap;
};

EventTap::EventTap(std::shared_ptr<Platform::Events> events,
                   std::shared_ptr<Platform::Accessibility> accessibility, QObject* parent)
    : QObject(parent), m_accessibility(std::move(accessibility)), m_bridge(std::make_shared<Bridge>(this)) {
    m_worker = std::make_unique<EventTapWorker>(std::move(events), m_bridge);
}

EventTap::~EventTap() {
    m_bridge->m_tap = nullptr;
    m_worker.reset();
}

EventTap& EventTap::shared() {
    static EventTap* s = new EventTap(Platform::services().events, Platform::services().accessibility);
    return *s;
}

void EventTap::registerHandler(const QString& identifier, std::vector<uint32_t> types, Handler handler) {
    m_registrations[identifier] = Registration{std::move(types), false, std::move(handler)};
    recomputeTaps();
}

void EventTap::observe(const QString& identifier, std::vector<uint32_t> types, Observer observer) {
    Handler wrapped = [observer = std::move(observer)](uint32_t type, const EventRef& event) {
        if (observer) observer(type, event);
        return event;
    };
    m_registrations[identifier] = Registration{std::move(types), true, std::move(wrapped)};
    recomputeTaps();
}

void EventTap::unregister(const QString& identifier) {
    if (m_registrations.erase(identifier) == 0) return;
    recomputeTaps();
}

uint64_t EventTap::mask(bool listenOnly) const {
    uint64_t mask = 0;
    for (const auto& [id, r] : m_registrations)
        if (r.listenOnly == listenOnly)
            for (uint32_t type : r.types) mask |= Platform::maskBit(type);
    return mask;
}

void EventTap::recomputeTaps() {
    if (m_accessibility && m_accessibility->isProcessTrusted())
        m_worker->update(mask(false), mask(true));
    else
        m_worker->update(0, 0);
}

void EventTap::runFiltered(const std::shared_ptr<EventTapRequest>& request, uint32_t type,
                           const EventRef& event) {
    if (!request->begin()) {
        // Too late to answer; modifier changes still reach the handlers so that they
        // never miss a modifier going up or down.
        if (type == EventType::flagsChanged) handle(type, event, false);
        return;
    }
    request->finish(handle(type, event, false));
}

EventRef EventTap::handle(uint32_t type, EventRef event, bool listenOnly) {
    // Handlers may register and unregister while they run: visit the identifiers as
    // they were, and skip any that is gone by its turn.
    std::vector<QString> ids;
    ids.reserve(m_registrations.size());
    for (const auto& [id, r] : m_registrations) ids.push_back(id);
    QPointer<EventTap> self(this);
    for (const QString& id : ids) {
        if (!self) break;
        auto it = m_registrations.find(id);
        if (it == m_registrations.end() || it->second.listenOnly != listenOnly) continue;
        const auto& types = it->second.types;
        if (std::find(types.begin(), types.end(), type) == types.end()) continue;
        if (!event) break;
        Handler handler = it->second.handler;  // the registration may be replaced while it runs
        event = handler(type, event);
    }
    return event;
}

void EventTap::afterPending(std::function<void()> action, int limitMs) {
    if (mask(true) == 0 || !QCoreApplication::instance()) return action();
    auto shared = std::make_shared<std::function<void()>>(std::move(action));
    auto once = [shared] {
        if (!*shared) return;
        const std::function<void()> run = std::move(*shared);
        *shared = nullptr;
        run();
    };
    m_worker->afterPending(once);
    QTimer::singleShot(limitMs, this, once);
}

void EventTap::postKey(uint16_t keyCode, uint64_t flags) {
    auto events = Platform::services().events;
    if (!events) return;
    for (bool down : {true, false}) {
        EventRef e = events->createKeyboardEvent(keyCode, down);
        if (!e) continue;
        e->flags = flags;
        e->sourceUserData = kSyntheticEventMarker;
        events->post(e, Platform::TapLocation::hid);
    }
}

}  // namespace quillmar
