#include "Platform/Wayland/WaylandClipboardWatch.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace quillmar::Platform {

namespace {

/// One copy as the compositor announced it: its types, and what was read of it at once.
struct Announced {
    quint64 generation = 0;
    QStringList mimeTypes;
    std::mutex lock;
    std::condition_variable done;
    bool finished = true;
    QStringList wanted;                                 ///< the types read at once
    std::map<QString, std::optional<QByteArray>> data;  ///< what came of them
    std::set<QString> overCap;                          ///< more than `kPrefetchBytes`
};

/// What the owner writes into `fd` until it closes it, closing `fd`; nullopt when it stops
/// answering, or sends more than `maxBytes`.
std::optional<QByteArray> readPipe(int fd, qint64 maxBytes, bool* over = nullptr);

}  // namespace

struct WaylandClipboardWatch::State {
    std::mutex lock;
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    /// Offers announced and not yet destroyed, with their MIME types.
    std::map<zwlr_data_control_offer_v1*, QStringList> offers;
    zwlr_data_control_offer_v1* selection = nullptr;
    quint64 generation = 0;  ///< counts selections, so a stale read is refused
    bool changed = false;
    uint32_t version = 1;  ///< of the manager bound; 2 shows the primary selection
    zwlr_data_control_offer_v1* primary = nullptr;
    quint64 primaryGeneration = 0;
    /// The primary selection we serve, and its text, until the compositor cancels it.
    zwlr_data_control_source_v1* ownPrimary = nullptr;
    QByteArray ownPrimaryText;
    /// Which types of a new copy are read at once.
    std::function<QStringList(const QStringList&)> prefetch;
    /// Copies announced and not yet taken, and the latest few by generation.
    std::vector<std::shared_ptr<Announced>> announced;
    std::map<quint64, std::shared_ptr<Announced>> recent;
    /// Our ends of the pipes of reads asked for while dispatching: closed once the requests went.
    std::vector<int> sentEnds;
    static constexpr size_t kKeptAnnounced = 64;

    ~State() {
        for (const auto& [offer, types] : offers) zwlr_data_control_offer_v1_destroy(offer);
        if (ownPrimary) zwlr_data_control_source_v1_destroy(ownPrimary);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (display) wl_display_disconnect(display);
    }

    /// Reads `mime` of the clipboard (or of the primary selection) as of generation `wanted`.
    std::optional<QByteArray> read(bool fromPrimary, quint64 wanted, const QString& mime, qint64 maxBytes);
};

namespace {

using State = WaylandClipboardWatch::State;

void onOfferMime(void* data, zwlr_data_control_offer_v1* offer, const char* mime) {
    auto* state = static_cast<State*>(data);
    const auto it = state->offers.find(offer);
    if (it != state->offers.end()) it->second << QString::fromUtf8(mime);
}
const zwlr_data_control_offer_v1_listener kOfferListener{onOfferMime};

void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* state = static_cast<State*>(data);
    state->offers.emplace(offer, QStringList{});
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, state);
}

/// Asks the owner of `offer` for the types the prefetch chooses, read on a thread of their own.
void prefetchOffer(State* state, zwlr_data_control_offer_v1* offer,
                   const std::shared_ptr<Announced>& record) {
    if (!offer || !state->prefetch) return;
    std::vector<std::pair<QString, int>> reads;
    for (const QString& mime : state->prefetch(record->mimeTypes)) {
        if (!record->mimeTypes.contains(mime) || record->wanted.contains(mime)) continue;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) continue;
        zwlr_data_control_offer_v1_receive(offer, mime.toUtf8().constData(), fds[1]);
        state->sentEnds.push_back(fds[1]);
        record->wanted << mime;
        reads.emplace_back(mime, fds[0]);
    }
    if (reads.empty()) return;
    record->finished = false;
    std::thread([record, reads = std::move(reads)] {
        for (const auto& [mime, fd] : reads) {
            bool over = false;
            std::optional<QByteArray> bytes = readPipe(fd, WaylandClipboardWatch::kPrefetchBytes, &over);
            std::lock_guard<std::mutex> guard(record->lock);
            record->data[mime] = std::move(bytes);
            if (over) record->overCap.insert(mime);
        }
        {
            std::lock_guard<std::mutex> guard(record->lock);
            record->finished = true;
        }
        record->done.notify_all();
    }).detach();
}

void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* state = static_cast<State*>(data);
    // The previous selection's offer is done with: the protocol hands a new one each time.
    if (state->selection && state->selection != offer) {
        state->offers.erase(state->selection);
        zwlr_data_control_offer_v1_destroy(state->selection);
    }
    state->selection = offer;
    ++state->generation;
    state->changed = true;
    auto record = std::make_shared<Announced>();
    record->generation = state->generation;
    if (const auto it = offer ? state->offers.find(offer) : state->offers.end(); it != state->offers.end())
        record->mimeTypes = it->second;
    // Read while the copy lasts: the next copy may end the program that made this one.
    prefetchOffer(state, offer, record);
    state->announced.push_back(record);
    if (state->announced.size() > State::kKeptAnnounced) state->announced.erase(state->announced.begin());
    state->recent[record->generation] = record;
    while (state->recent.size() > State::kKeptAnnounced) state->recent.erase(state->recent.begin());
}

void onFinished(void* data, zwlr_data_control_device_v1* device) {
    auto* state = static_cast<State*>(data);
    zwlr_data_control_device_v1_destroy(device);
    state->device = nullptr;
}

void onPrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* state = static_cast<State*>(data);
    if (state->primary && state->primary != offer) {
        state->offers.erase(state->primary);
        zwlr_data_control_offer_v1_destroy(state->primary);
    }
    state->primary = offer;
    ++state->primaryGeneration;
}

void onSourceSend(void* data, zwlr_data_control_source_v1* source, const char*, int32_t fd) {
    auto* state = static_cast<State*>(data);
    if (source != state->ownPrimary) {
        ::close(fd);
        return;
    }
    // A reader that takes its time must not hold up the connection: written on a thread of
    // its own, which hears of a reader that went (SIGPIPE) as a failed write, not a signal.
    std::thread([fd, bytes = state->ownPrimaryText] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
    }).detach();
}

void onSourceCancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* state = static_cast<State*>(data);
    if (source == state->ownPrimary) {
        state->ownPrimary = nullptr;
        state->ownPrimaryText.clear();
    }
    zwlr_data_control_source_v1_destroy(source);
}

const zwlr_data_control_source_v1_listener kSourceListener{onSourceSend, onSourceCancelled};

/// The text forms a selection may come in, the most faithful first.
const QStringList& textMimeTypes() {
    static const QStringList types{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                   QStringLiteral("text/plain"), QStringLiteral("STRING"),
                                   QStringLiteral("TEXT")};
    return types;
}

const zwlr_data_control_device_v1_listener kDeviceListener{onDataOffer, onSelection, onFinished,
                                                           onPrimarySelection};

void onDataControlGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
    auto* state = static_cast<State*>(data);
    if (!state->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        state->version = std::min<uint32_t>(version, 2);
        state->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, state->version));
    } else if (!state->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void onDataControlRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kDataControlRegistry{onDataControlGlobal, onDataControlRemove};

}  // namespace

namespace {

std::optional<QByteArray> readPipe(int fd, qint64 maxBytes, bool* over) {
    // The owner writes straight into the pipe; the compositor only passed it on.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char buffer[64 * 1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int left = int(std::min<qint64>(WaylandClipboardWatch::kAnswerTimeoutMs,
                                              WaylandClipboardWatch::kTransferTimeoutMs - clock.elapsed()));
        const int ready = left > 0 ? ::poll(&p, 1, left) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out.size() + n > maxBytes) {
            if (n > 0 && over) *over = true;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<QByteArray> State::read(bool fromPrimary, quint64 wanted, const QString& mime,
                                      qint64 maxBytes) {
    int fds[2];
    {
        std::lock_guard<std::mutex> guard(lock);
        zwlr_data_control_offer_v1* offer = fromPrimary ? primary : selection;
        if (wanted != (fromPrimary ? primaryGeneration : generation) || !offer) return std::nullopt;
        const auto it = offers.find(offer);
        if (it == offers.end() || !it->second.contains(mime)) return std::nullopt;
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        zwlr_data_control_offer_v1_receive(offer, mime.toUtf8().constData(), fds[1]);
        wl_display_flush(display);
    }
    ::close(fds[1]);
    return readPipe(fds[0], maxBytes);
}

std::unique_ptr<WaylandClipboardWatch> WaylandClipboardWatch::open() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    auto state = std::make_shared<State>();
    state->display = wl_display_connect(nullptr);
    if (!state->display) return nullptr;
    wl_registry* registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(registry, &kDataControlRegistry, state.get());
    const bool ok = wl_display_roundtrip(state->display) >= 0;
    wl_registry_destroy(registry);
    if (!ok || !state->manager || !state->seat) return nullptr;
    state->device = zwlr_data_control_manager_v1_get_data_device(state->manager, state->seat);
    zwlr_data_control_device_v1_add_listener(state->device, &kDeviceListener, state.get());
    // The current selection comes at once: what was copied before we started counts as there.
    if (wl_display_roundtrip(state->display) < 0) return nullptr;
    state->changed = false;
    state->announced.clear();
    return std::unique_ptr<WaylandClipboardWatch>(new WaylandClipboardWatch(std::move(state)));
}

WaylandClipboardWatch::WaylandClipboardWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {
    // Dispatched on a thread of its own: a copy is read the moment it is announced, however
    // busy the interface is, before the next copy can end the program that made it.
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("com.quillmar.pasteboard.watch"));
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_state->display), QSocketNotifier::Read);
    QPointer<WaylandClipboardWatch> self(this);
    connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this, self] {
        if (!dispatch()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    });
    connect(m_thread, &QThread::finished, m_notifier, &QObject::deleteLater);
    m_notifier->moveToThread(m_thread);
    m_thread->start();
}

WaylandClipboardWatch::~WaylandClipboardWatch() {
    // Readers on other threads may still hold the state; it closes with the last of them.
    m_thread->quit();
    m_thread->wait();
}

bool WaylandClipboardWatch::dispatch() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    wl_display* d = m_state->display;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    if (wl_display_read_events(d) < 0) {
        // The compositor went away: nothing more will come.
        m_notifier->setEnabled(false);
        return false;
    }
    wl_display_dispatch_pending(d);
    // The reads of new copies go out now, before the next copy can end their owners.
    wl_display_flush(d);
    for (int fd : m_state->sentEnds) ::close(fd);
    m_state->sentEnds.clear();
    return std::exchange(m_state->changed, false);
}

namespace {

WaylandClipboardWatch::Snapshot snapshotOf(const std::shared_ptr<State>& state, quint64 generation,
                                           QStringList mimeTypes, std::shared_ptr<Announced> record) {
    WaylandClipboardWatch::Snapshot s;
    s.mimeTypes = std::move(mimeTypes);
    s.read = [state, generation, record](const QString& mime, qint64 maxBytes) -> std::optional<QByteArray> {
        if (record) {
            std::unique_lock<std::mutex> guard(record->lock);
            if (record->wanted.contains(mime)) {
                record->done.wait_for(
                    guard, std::chrono::milliseconds(WaylandClipboardWatch::kTransferTimeoutMs + 500),
                    [&] { return record->finished; });
                const auto it = record->data.find(mime);
                if (it != record->data.end() && !record->overCap.count(mime))
                    return it->second && it->second->size() <= maxBytes ? it->second : std::nullopt;
            }
        }
        // Not read at once (or too large for that): only while the copy is still the clipboard's.
        return state->read(false, generation, mime, maxBytes);
    };
    return s;
}

}  // namespace

WaylandClipboardWatch::Snapshot WaylandClipboardWatch::snapshot() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    QStringList types;
    const auto it = m_state->selection ? m_state->offers.find(m_state->selection) : m_state->offers.end();
    if (it != m_state->offers.end()) types = it->second;
    const quint64 generation = m_state->generation;
    const auto record = m_state->recent.find(generation);
    return snapshotOf(m_state, generation, std::move(types),
                      record == m_state->recent.end() ? nullptr : record->second);
}

void WaylandClipboardWatch::setPrefetch(std::function<QStringList(const QStringList& mimeTypes)> choose) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->prefetch = std::move(choose);
}

std::vector<WaylandClipboardWatch::Snapshot> WaylandClipboardWatch::takeAnnounced() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    std::vector<Snapshot> out;
    for (const std::shared_ptr<Announced>& record : m_state->announced)
        out.push_back(snapshotOf(m_state, record->generation, record->mimeTypes, record));
    m_state->announced.clear();
    return out;
}

bool WaylandClipboardWatch::offersPrimarySelection() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->version >= 2 && m_state->device;
}

std::optional<QString> WaylandClipboardWatch::primarySelectionText(qint64 maxBytes) const {
    quint64 generation = 0;
    QString mime;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // Our own is answered from memory: its reads are served on this thread's connection.
        if (m_state->ownPrimary) return QString::fromUtf8(m_state->ownPrimaryText);
        const auto it = m_state->primary ? m_state->offers.find(m_state->primary) : m_state->offers.end();
        if (it == m_state->offers.end()) return std::nullopt;
        for (const QString& type : textMimeTypes())
            if (it->second.contains(type)) {
                mime = type;
                break;
            }
        if (mime.isEmpty()) return std::nullopt;
        generation = m_state->primaryGeneration;
    }
    const std::optional<QByteArray> bytes = m_state->read(true, generation, mime, maxBytes);
    return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
}

void WaylandClipboardWatch::setPrimarySelection(const std::optional<QString>& text) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    State& state = *m_state;
    if (state.version < 2 || !state.device) return;
    zwlr_data_control_source_v1* previous = std::exchange(state.ownPrimary, nullptr);
    state.ownPrimaryText.clear();
    if (text) {
        zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
        zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &state);
        for (const QString& type : textMimeTypes())
            zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
        state.ownPrimary = source;
        state.ownPrimaryText = text->toUtf8();
        zwlr_data_control_device_v1_set_primary_selection(state.device, source);
    } else {
        zwlr_data_control_device_v1_set_primary_selection(state.device, nullptr);
    }
    // Replaced only now, so the selection is never empty in between.
    if (previous) zwlr_data_control_source_v1_destroy(previous);
    wl_display_flush(state.display);
}

}  // namespace quillmar::Platform
