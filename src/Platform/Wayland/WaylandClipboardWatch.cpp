#include "Platform/Wayland/WaylandClipboardWatch.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace quillmar::Platform {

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

    ~State() {
        for (const auto& [offer, types] : offers) zwlr_data_control_offer_v1_destroy(offer);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (display) wl_display_disconnect(display);
    }

    std::optional<QByteArray> read(quint64 wanted, const QString& mime, qint64 maxBytes);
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
}

void onFinished(void* data, zwlr_data_control_device_v1* device) {
    auto* state = static_cast<State*>(data);
    zwlr_data_control_device_v1_destroy(device);
    state->device = nullptr;
}

void onPrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    // Not asked for (version 1 is bound); an offer that comes anyway is released.
    if (offer) zwlr_data_control_offer_v1_destroy(offer);
}

const zwlr_data_control_device_v1_listener kDeviceListener{onDataOffer, onSelection, onFinished,
                                                           onPrimarySelection};

void onDataControlGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* state = static_cast<State*>(data);
    if (!state->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        state->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    else if (!state->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void onDataControlRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kDataControlRegistry{onDataControlGlobal, onDataControlRemove};

}  // namespace

std::optional<QByteArray> State::read(quint64 wanted, const QString& mime, qint64 maxBytes) {
    int fds[2];
    {
        std::lock_guard<std::mutex> guard(lock);
        if (wanted != generation || !selection) return std::nullopt;
        const auto it = offers.find(selection);
        if (it == offers.end() || !it->second.contains(mime)) return std::nullopt;
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        zwlr_data_control_offer_v1_receive(selection, mime.toUtf8().constData(), fds[1]);
        wl_display_flush(display);
    }
    ::close(fds[1]);
    // The owner writes straight into the pipe; the compositor only passed it on.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    char buffer[64 * 1024];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int(std::min<qint64>(kAnswerTimeoutMs, kTransferTimeoutMs - clock.elapsed()));
        const int ready = left > 0 ? ::poll(&p, 1, left) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ::close(fds[0]);
            return std::nullopt;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out.size() + n > maxBytes) {
            ::close(fds[0]);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::close(fds[0]);
    return out;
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
    return std::unique_ptr<WaylandClipboardWatch>(new WaylandClipboardWatch(std::move(state)));
}

WaylandClipboardWatch::WaylandClipboardWatch(std::shared_ptr<State> state) : m_state(std::move(state)) {
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_state->display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandClipboardWatch::dispatch);
}

WaylandClipboardWatch::~WaylandClipboardWatch() {
    // Readers on other threads may still hold the state; it closes with the last of them.
    delete m_notifier;
}

void WaylandClipboardWatch::dispatch() {
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        wl_display* d = m_state->display;
        while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
        wl_display_flush(d);
        if (wl_display_read_events(d) < 0) {
            // The compositor went away: nothing more will come.
            m_notifier->setEnabled(false);
            return;
        }
        wl_display_dispatch_pending(d);
        changed = m_state->changed;
        m_state->changed = false;
    }
    if (changed) Q_EMIT this->changed();
}

WaylandClipboardWatch::Snapshot WaylandClipboardWatch::snapshot() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    Snapshot s;
    const auto it = m_state->selection ? m_state->offers.find(m_state->selection) : m_state->offers.end();
    if (it != m_state->offers.end()) s.mimeTypes = it->second;
    const quint64 generation = m_state->generation;
    std::shared_ptr<State> state = m_state;
    s.read = [state, generation](const QString& mime, qint64 maxBytes) {
        return state->read(generation, mime, maxBytes);
    };
    return s;
}

}  // namespace quillmar::Platform
