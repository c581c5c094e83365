#include "Platform/Events/SimEvents.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace quillmar::Platform {

class SimTapPort : public TapPort {
public:
    SimTapPort(uint64_t mask, bool listenOnly, TapCallback callback, int rank)
        : m_mask(mask), m_listenOnly(listenOnly), m_callback(std::move(callback)), m_rank(rank) {}
    ~SimTapPort() override {
        // The context lives on the tap's thread; only that thread may delete it.
        std::lock_guard lock(m_mutex);
        if (m_context) m_context->deleteLater();
    }

    uint64_t mask() const override { return m_mask; }
    bool isListenOnly() const override { return m_listenOnly; }
    void setEnabled(bool on) override { m_enabled = on && m_valid; }
    bool isEnabled() const override { return m_enabled; }
    bool addToCurrentRunLoop() override {
        std::lock_guard lock(m_mutex);
        if (!m_valid) return false;
        if (!m_context) m_context = new QObject;  // lives on the calling thread
        m_attached = true;
        return true;
    }
    void removeFromRunLoop() override { m_attached = false; }
    void invalidate() override {
        m_valid = false;
        m_enabled = false;
        m_attached = false;
    }

    bool isValid() const { return m_valid; }
    bool isAttached() const { return m_attached; }
    QObject* context() {
        std::lock_guard lock(m_mutex);
        return m_context;
    }
    const TapCallback& callback() const { return m_callback; }
    int rank() const { return m_rank; }

private:
    const uint64_t m_mask;
    const bool m_listenOnly;
    const TapCallback m_callback;
    const int m_rank;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_attached{false};
    std::atomic<bool> m_valid{true};
    std::mutex m_mutex;
    QObject* m_context = nullptr;
};

SimEvents::SimEvents() = default;

SimEvents::~SimEvents() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::shared_ptr<TapPort> SimEvents::createTap(TapLocation location, TapPlacement placement,
                                              TapOptions options, uint64_t mask, TapCallback callback) {
    std::lock_guard lock(m_mutex);
    if (m_refused || !callback) return nullptr;
    auto port = std::make_shared<SimTapPort>(mask, options == TapOptions::listenOnly, std::move(callback),
                                             int(location));
    // Events pass the device-level taps first, then the session's, then the annotated
    // session's; within a level, head-inserted taps come first.
    const int rank = int(location);
    auto at = std::find_if(m_taps.begin(), m_taps.end(), [&](const auto& t) {
        return placement == TapPlacement::headInsert ? t->rank() >= rank : t->rank() > rank;
    });
    m_taps.insert(at, port);
    ++m_created;
    return port;
}

EventRef SimEvents::createKeyboardEvent(uint16_t keyCode, bool keyDown) {
    if (!postingUnavailableReason().isEmpty()) return nullptr;
    return keyboardEvent(keyCode, keyDown);
}

void SimEvents::post(const EventRef& event, TapLocation location) {
    if (!event) return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_postingUnavailable.isEmpty()) return;
        m_posted.push_back(event);
        m_postedAt.push_back(location);
    }
    // Posted events enter the stream like any other and pass the session taps.
    enqueue(Item{copyEvent(event)});
}

QPointF SimEvents::pointerLocation() {
    std::lock_guard lock(m_mutex);
    return m_pointer;
}

void SimEvents::setPointerLocation(QPointF p) {
    std::lock_guard lock(m_mutex);
    m_pointer = p;
}

void SimEvents::postToProcess(const EventRef& event, int64_t pid) {
    if (!event) return;
    std::lock_guard lock(m_mutex);
    // Straight to the process: no tap sees it.
    m_toProcesses.emplace_back(event, pid);
}

std::vector<std::pair<EventRef, int64_t>> SimEvents::postedToProcesses() const {
    std::lock_guard lock(m_mutex);
    return m_toProcesses;
}

bool SimEvents::isKeyDown(uint16_t keyCode) {
    std::lock_guard lock(m_mutex);
    return std::find(m_keysDown.begin(), m_keysDown.end(), keyCode) != m_keysDown.end();
}

void SimEvents::setKeyDown(uint16_t keyCode, bool down) {
    std::lock_guard lock(m_mutex);
    std::erase(m_keysDown, keyCode);
    if (down) m_keysDown.push_back(keyCode);
}

void SimEvents::inject(const EventRef& event) {
    if (event) enqueue(Item{event});
}

void SimEvents::injectKey(uint32_t type, uint16_t keyCode, uint64_t flags) {
    auto e = std::make_shared<Event>();
    e->type = type;
    e->keyCode = keyCode;
    e->flags = flags;
    inject(e);
}

void SimEvents::disableTap(bool listenOnly, uint32_t reason) {
    Item item;
    item.notice = true;
    item.noticeListenOnly = listenOnly;
    item.noticeType = reason;
    enqueue(std::move(item));
}

void SimEvents::setTapCreationRefused(bool refused) {
    std::lock_guard lock(m_mutex);
    m_refused = refused;
}

void SimEvents::setPostingUnavailable(const QString& reason) {
    std::lock_guard lock(m_mutex);
    m_postingUnavailable = reason;
}

QString SimEvents::postingUnavailableReason() const {
    std::lock_guard lock(m_mutex);
    return m_postingUnavailable;
}

bool SimEvents::canPostText() const { return postingUnavailableReason().isEmpty(); }

std::vector<SimEvents::TapInfo> SimEvents::taps() const {
    std::lock_guard lock(m_mutex);
    std::vector<TapInfo> out;
    for (const auto& t : m_taps)
        if (t->isValid()) out.push_back({t->mask(), t->isListenOnly(), t->isEnabled(), t->isAttached()});
    return out;
}

std::vector<SimEvents::Passage> SimEvents::passages() const {
    std::lock_guard lock(m_mutex);
    return m_passages;
}

size_t SimEvents::passageCount() const {
    std::lock_guard lock(m_mutex);
    return m_passages.size();
}

std::vector<EventRef> SimEvents::posted() const {
    std::lock_guard lock(m_mutex);
    return m_posted;
}

std::vector<TapLocation> SimEvents::postedLocations() const {
    std::lock_guard lock(m_mutex);
    return m_postedAt;
}

int SimEvents::tapsCreated() const {
    std::lock_guard lock(m_mutex);
    return m_created;
}

int SimEvents::noticesDelivered() const {
    std::lock_guard lock(m_mutex);
    return m_notices;
}

void SimEvents::enqueue(Item item) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_queue.push_back(std::move(item));
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void SimEvents::run() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // Invalidated taps leave the stream for good.
            std::erase_if(m_taps, [](const auto& t) { return !t->isValid(); });
        }
        process(item);
    }
}

void SimEvents::process(const Item& item) {
    std::vector<std::shared_ptr<SimTapPort>> taps;
    {
        std::lock_guard lock(m_mutex);
        taps = m_taps;
    }
    if (item.notice) {
        for (const auto& t : taps) {
            if (!t->isValid() || !t->isAttached() || t->isListenOnly() != item.noticeListenOnly) continue;
            t->setEnabled(false);
            auto notice = std::make_shared<Event>();
            notice->type = item.noticeType;
            call(t, item.noticeType, notice);
            std::lock_guard lock(m_mutex);
            ++m_notices;
            return;
        }
        return;
    }
    EventRef current = item.event;
    const uint32_t type = current->type;
    for (const auto& t : taps) {
        if (!current) break;
        if (!t->isValid() || !t->isEnabled() || !t->isAttached() || !(t->mask() & maskBit(type))) continue;
        EventRef answer = call(t, type, current);
        if (!t->isListenOnly()) current = answer;
    }
    std::lock_guard lock(m_mutex);
    m_passages.push_back({item.event, current});
}

EventRef SimEvents::call(const std::shared_ptr<SimTapPort>& port, uint32_t type, const EventRef& event) {
    QObject* context = port->context();
    if (!context) return event;
    struct Call {
        QSemaphore done;
        EventRef answer;
    };
    auto call = std::make_shared<Call>();
    call->answer = event;
    QMetaObject::invokeMethod(
        context,
        [port, call, type, event] {
            call->answer = port->callback()(type, event);
            call->done.release();
        },
        Qt::QueuedConnection);
    // The answer is awaited as long as the tap can still give one.
    while (!call->done.tryAcquire(1, 20)) {
        std::lock_guard lock(m_mutex);
        if (m_stopping || !port->isAttached() || context->thread()->isFinished()) return event;
    }
    return call->answer;
}

}  // namespace quillmar::Platform
