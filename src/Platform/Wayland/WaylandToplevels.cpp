#include "Platform/Wayland/WaylandToplevels.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace quillmar::Platform {

struct WaylandToplevels::State {
    struct Handle {
        State* state = nullptr;
        zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
        Toplevel pending;  ///< what came since the last "done"
        Toplevel current;  ///< the last complete description
        bool described = false;
        bool closed = false;
    };

    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    uint32_t version = 0;
    std::vector<std::unique_ptr<Handle>> handles;  ///< in the order they were announced
    uint64_t nextId = 1;
    bool dirty = false;
    bool broken = false;

    void release(Handle& handle) {
        if (!handle.proxy) return;
        if (version >= 2)
            zwlr_foreign_toplevel_handle_v1_destroy(handle.proxy);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(handle.proxy));
        handle.proxy = nullptr;
    }

    ~State() {
        for (auto& handle : handles) release(*handle);
        if (manager) {
            zwlr_foreign_toplevel_manager_v1_stop(manager);
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
        }
        if (seat) wl_seat_destroy(seat);
        if (display) wl_display_disconnect(display);
    }

    Handle* find(uint64_t id) {
        for (auto& handle : handles)
            if (handle->current.id == id && handle->described && !handle->closed && handle->proxy)
                return handle.get();
        return nullptr;
    }
};

// Named, not anonymous: the unity build joins this file with the other protocol clients.
namespace foreign_toplevel {

using State = WaylandToplevels::State;
using Handle = WaylandToplevels::State::Handle;

Handle* handleOf(void* data) { return static_cast<Handle*>(data); }

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    handleOf(data)->pending.title = QString::fromUtf8(title);
}
void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    handleOf(data)->pending.appId = QString::fromUtf8(appId);
}
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    Handle* handle = handleOf(data);
    handle->pending.activated = handle->pending.minimized = false;
    handle->pending.maximized = handle->pending.fullscreen = false;
    const auto* values = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        switch (values[i]) {
            case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED: handle->pending.activated = true; break;
            case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED: handle->pending.minimized = true; break;
            case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED: handle->pending.maximized = true; break;
            case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN: handle->pending.fullscreen = true; break;
            default: break;  // states of later versions
        }
    }
}
void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    // Titles, app ids and states come one by one; "done" makes them one description.
    Handle* handle = handleOf(data);
    if (handle->described && handle->current == handle->pending) return;
    handle->current = handle->pending;
    handle->described = true;
    handle->state->dirty = true;
}
void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    Handle* handle = handleOf(data);
    handle->closed = true;
    handle->state->release(*handle);
    handle->state->dirty = true;
}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener kHandleListener{onTitle, onAppId, onOutputEnter, onOutputLeave,
                                                               onState, onDone,  onClosed,      onParent};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy) {
    auto* state = static_cast<State*>(data);
    auto handle = std::make_unique<Handle>();
    handle->state = state;
    handle->proxy = proxy;
    handle->pending.id = state->nextId++;
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kHandleListener, handle.get());
    state->handles.push_back(std::move(handle));
}
void onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    // The compositor stopped listing windows: what was listed stays until each closes.
    auto* state = static_cast<State*>(data);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    state->manager = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener{onToplevel, onFinished};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* state = static_cast<State*>(data);
    if (!state->manager && std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
        state->version = std::min<uint32_t>(version, 3);
        state->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, state->version));
    } else if (!state->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace foreign_toplevel

std::unique_ptr<WaylandToplevels> WaylandToplevels::open(const QByteArray& display) {
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!state->display) return nullptr;
    wl_registry* registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(registry, &foreign_toplevel::kRegistryListener, state.get());
    const bool ok = wl_display_roundtrip(state->display) >= 0;
    wl_registry_destroy(registry);
    if (!ok || !state->manager) return nullptr;
    zwlr_foreign_toplevel_manager_v1_add_listener(state->manager, &foreign_toplevel::kManagerListener,
                                                  state.get());
    // The windows open now are announced at once, each described before its first "done".
    if (wl_display_roundtrip(state->display) < 0 || wl_display_roundtrip(state->display) < 0) return nullptr;
    return std::unique_ptr<WaylandToplevels>(new WaylandToplevels(std::move(state)));
}

WaylandToplevels::WaylandToplevels(std::unique_ptr<State> state) : m_state(std::move(state)) {
    publish();
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_state->display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandToplevels::dispatch);
}

WaylandToplevels::WaylandToplevels() = default;
WaylandToplevels::~WaylandToplevels() { delete m_notifier; }

bool WaylandToplevels::isConnected() const { return m_state && !m_state->broken; }

void WaylandToplevels::setToplevels(std::vector<Toplevel> toplevels) {
    if (toplevels == m_toplevels) return;
    m_toplevels = std::move(toplevels);
    Q_EMIT changed();
}

void WaylandToplevels::dispatch() {
    wl_display* d = m_state->display;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    if (wl_display_read_events(d) < 0) {
        // The compositor went away: its windows with it.
        m_notifier->setEnabled(false);
        m_state->broken = true;
        for (auto& handle : m_state->handles) m_state->release(*handle);
        m_state->handles.clear();
        m_state->dirty = true;
    } else {
        wl_display_dispatch_pending(d);
    }
    if (publish()) Q_EMIT changed();
}

bool WaylandToplevels::publish() {
    std::erase_if(m_state->handles, [](const std::unique_ptr<State::Handle>& h) { return h->closed; });
    if (!m_state->dirty) return false;
    m_state->dirty = false;
    std::vector<Toplevel> next;
    for (const auto& handle : m_state->handles)
        if (handle->described) next.push_back(handle->current);
    if (next == m_toplevels) return false;
    m_toplevels = std::move(next);
    return true;
}

bool WaylandToplevels::activate(uint64_t id) {
    State::Handle* handle = !m_state || m_state->broken ? nullptr : m_state->find(id);
    if (!handle || !m_state->seat) return false;
    zwlr_foreign_toplevel_handle_v1_activate(handle->proxy, m_state->seat);
    return wl_display_flush(m_state->display) >= 0;
}

bool WaylandToplevels::setMinimized(uint64_t id, bool minimized) {
    State::Handle* handle = !m_state || m_state->broken ? nullptr : m_state->find(id);
    if (!handle) return false;
    if (minimized)
        zwlr_foreign_toplevel_handle_v1_set_minimized(handle->proxy);
    else
        zwlr_foreign_toplevel_handle_v1_unset_minimized(handle->proxy);
    return wl_display_flush(m_state->display) >= 0;
}

bool WaylandToplevels::close(uint64_t id) {
    State::Handle* handle = !m_state || m_state->broken ? nullptr : m_state->find(id);
    if (!handle) return false;
    zwlr_foreign_toplevel_handle_v1_close(handle->proxy);
    return wl_display_flush(m_state->display) >= 0;
}

}  // namespace quillmar::Platform
