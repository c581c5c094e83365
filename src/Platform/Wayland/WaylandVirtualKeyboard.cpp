#include "Platform/Wayland/WaylandVirtualKeyboard.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace quillmar::Platform {

struct WaylandVirtualKeyboard::State {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    uint32_t managerName = 0;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    bool withdrawn = false;
    /// Qt's own connection, and a queue of ours on it.
    wl_display* toolkit = nullptr;
    wl_event_queue* toolkitQueue = nullptr;

    ~State() {
        // Qt's connection is closed once the application went: its queue went with it.
        if (toolkitQueue && qApp) wl_event_queue_destroy(toolkitQueue);
        if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
        if (seat) wl_seat_destroy(seat);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
        if (context) xkb_context_unref(context);
    }
};

// Named, not anonymous: the unity build joins this file with the other protocol clients.
namespace virtual_keyboard {

using State = WaylandVirtualKeyboard::State;

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* state = static_cast<State*>(data);
    if (!state->manager && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        state->managerName = name;
        state->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (!state->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}
void onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* state = static_cast<State*>(data);
    if (state->manager && name == state->managerName) state->withdrawn = true;
}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

/// The keys every keymap starts with, so that the modifier state means what it says.
constexpr uint32_t kModifierKeys[] = {XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Alt_L, XKB_KEY_Super_L};
constexpr const char* kModifierNames[] = {"Shift", "Control", "Mod1", "Mod4"};

}  // namespace virtual_keyboard

QByteArray WaylandVirtualKeyboard::keymapText(xkb_context* context, const std::vector<uint32_t>& keysyms) {
    QByteArray codes, symbols;
    for (size_t i = 0; i < keysyms.size(); ++i) {
        const int code = int(i) + 9;
        char name[64];
        if (xkb_keysym_get_name(keysyms[i], name, sizeof name) <= 0) return {};
        codes += "  <K" + QByteArray::number(code) + "> = " + QByteArray::number(code) + ";\n";
        symbols += "  key <K" + QByteArray::number(code) + "> { [ " + name + " ] };\n";
        for (size_t m = 0; m < std::size(virtual_keyboard::kModifierKeys); ++m)
            if (keysyms[i] == virtual_keyboard::kModifierKeys[m])
                symbols += QByteArray("  modifier_map ") + virtual_keyboard::kModifierNames[m] + " { <K" +
                           QByteArray::number(code) + "> };\n";
    }
    // One spare key past the last: GTK looks a keysym's key up below the keymap's maximum, not
    // at it, so a chord on the last key (Ctrl+V just added) would never match its binding.
    const QByteArray spare = QByteArray::number(int(keysyms.size()) + 9);
    codes += "  <K" + spare + "> = " + spare + ";\n";
    const QByteArray source = "xkb_keymap {\n xkb_keycodes \"own\" {\n  minimum = 8;\n  maximum = " + spare +
                              ";\n" + codes +
                              " };\n xkb_types \"own\" { include \"complete\" };\n"
                              " xkb_compat \"own\" { include \"complete\" };\n xkb_symbols \"own\" {\n" +
                              symbols + " };\n};\n";
    // Compiled here first: what the compositor gets is complete, and a keymap it would refuse
    // (and answer with the end of the connection) is never sent.
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, source.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return {};
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    xkb_keymap_unref(keymap);
    if (!text) return {};
    QByteArray out(text);
    std::free(text);
    return out;
}

std::unique_ptr<WaylandVirtualKeyboard> WaylandVirtualKeyboard::open(const QByteArray& display) {
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!state->display) return nullptr;
    wl_registry* registry = wl_display_get_registry(state->display);
    // The registry stays: a withdrawn protocol is told through it.
    wl_registry_add_listener(registry, &virtual_keyboard::kRegistryListener, state.get());
    if (wl_display_roundtrip(state->display) < 0 || !state->manager || !state->seat) return nullptr;
    state->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!state->context) return nullptr;
    state->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(state->manager, state->seat);
    // A compositor that lets this client make none ends the connection here.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        if (QPlatformNativeInterface* ni = QGuiApplication::platformNativeInterface())
            state->toolkit = static_cast<wl_display*>(ni->nativeResourceForIntegration("wl_display"));
    if (state->toolkit) state->toolkitQueue = wl_display_create_queue(state->toolkit);
    auto keyboard = std::unique_ptr<WaylandVirtualKeyboard>(new WaylandVirtualKeyboard(std::move(state)));
    if (!keyboard->uploadKeymap() || wl_display_roundtrip(keyboard->m_state->display) < 0) return nullptr;
    return keyboard;
}

WaylandVirtualKeyboard::WaylandVirtualKeyboard(std::unique_ptr<State> state) : m_state(std::move(state)) {
    m_keysyms.assign(std::begin(virtual_keyboard::kModifierKeys), std::end(virtual_keyboard::kModifierKeys));
    for (size_t i = 0; i < m_keysyms.size(); ++i) m_keycodes[m_keysyms[i]] = uint32_t(i) + 1;
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_state->display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandVirtualKeyboard::dispatch);
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() { delete m_notifier; }

void WaylandVirtualKeyboard::dispatch() {
    wl_display* d = m_state->display;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0) {
        m_notifier->setEnabled(false);
        if (m_broken.isEmpty())
            m_broken = QStringLiteral("The desktop's virtual keyboard stopped answering.");
    }
}

QString WaylandVirtualKeyboard::unavailableReason() const {
    // Whatever the compositor said since (a withdrawn global) is heard first.
    const_cast<WaylandVirtualKeyboard*>(this)->dispatch();
    if (!m_broken.isEmpty()) return m_broken;
    if (m_state->withdrawn) return QStringLiteral("The desktop no longer offers a virtual keyboard.");
    if (wl_display_get_error(m_state->display))
        return QStringLiteral("The desktop's virtual keyboard stopped answering.");
    return {};
}

uint32_t WaylandVirtualKeyboard::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

bool WaylandVirtualKeyboard::uploadKeymap() {
    const QByteArray text = keymapText(m_state->context, m_keysyms);
    if (text.isEmpty()) return false;
    const int fd = memfd_create("quillmar-keymap", MFD_CLOEXEC);
    if (fd < 0) return false;
    // With its terminating zero, as keymaps are shared.
    const qsizetype size = text.size() + 1;
    bool written = true;
    for (qsizetype done = 0; done < size && written;) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            written = false;
    }
    if (written)
        zwp_virtual_keyboard_v1_keymap(m_state->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       uint32_t(size));
    ::close(fd);
    return written && wl_display_flush(m_state->display) >= 0;
}

bool WaylandVirtualKeyboard::ensureKeys(const std::vector<uint32_t>& keysyms) {
    std::vector<uint32_t> missing;
    for (uint32_t sym : keysyms)
        if (!m_keycodes.count(sym) && std::ranges::find(missing, sym) == missing.end())
            missing.push_back(sym);
    if (missing.empty()) return true;
    if (m_keysyms.size() + missing.size() > size_t(kMaxKeys)) {
        // Full: a keymap of the modifiers and what is asked for now.
        m_keysyms.resize(std::size(virtual_keyboard::kModifierKeys));
        m_keycodes.clear();
        for (size_t i = 0; i < m_keysyms.size(); ++i) m_keycodes[m_keysyms[i]] = uint32_t(i) + 1;
        missing.clear();
        for (uint32_t sym : keysyms)
            if (!m_keycodes.count(sym) && std::ranges::find(missing, sym) == missing.end())
                missing.push_back(sym);
        if (m_keysyms.size() + missing.size() > size_t(kMaxKeys)) return false;
    }
    const size_t before = m_keysyms.size();
    for (uint32_t sym : missing) {
        m_keycodes[sym] = uint32_t(m_keysyms.size()) + 1;
        m_keysyms.push_back(sym);
    }
    if (uploadKeymap()) return true;
    // Not taken: the keymap the compositor holds is still the one before.
    for (size_t i = before; i < m_keysyms.size(); ++i) m_keycodes.erase(m_keysyms[i]);
    m_keysyms.resize(before);
    return false;
}

bool WaylandVirtualKeyboard::sendModifiers(uint32_t mods) {
    if (mods == m_mods) return true;
    m_mods = mods;
    zwp_virtual_keyboard_v1_modifiers(m_state->keyboard, mods, 0, 0, 0);
    return true;
}

void WaylandVirtualKeyboard::afterToolkit() {
    // Our keys come on a connection of their own, which the compositor may serve before Qt's: a
    // selection just offered for a paste would come after the paste key. A round trip on Qt's
    // connection (on a queue of ours: Qt dispatches its own on its own terms) has the compositor
    // done with all of it first.
    if (!m_state->toolkitQueue) return;
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(m_state->toolkit));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), m_state->toolkitQueue);
    wl_callback* done = wl_display_sync(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    static const wl_callback_listener kDone{
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    bool finished = false;
    wl_callback_add_listener(done, &kDone, &finished);
    while (!finished && wl_display_dispatch_queue(m_state->toolkit, m_state->toolkitQueue) >= 0) {
    }
    wl_callback_destroy(done);
}

bool WaylandVirtualKeyboard::key(uint32_t keysym, bool down, uint32_t mods) {
    if (!unavailableReason().isEmpty() || !ensureKeys({keysym})) return false;
    afterToolkit();
    // The modifiers hold from before the press until after the release.
    if (down) sendModifiers(mods);
    zwp_virtual_keyboard_v1_key(m_state->keyboard, now(), m_keycodes.at(keysym),
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (!down) sendModifiers(0);
    return wl_display_flush(m_state->display) >= 0;
}

bool WaylandVirtualKeyboard::type(const std::vector<uint32_t>& keysyms) {
    if (!unavailableReason().isEmpty() || !ensureKeys(keysyms)) return false;
    afterToolkit();
    sendModifiers(0);
    const uint32_t time = now();
    for (uint32_t sym : keysyms) {
        const uint32_t code = m_keycodes.at(sym);
        zwp_virtual_keyboard_v1_key(m_state->keyboard, time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(m_state->keyboard, time, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    return wl_display_flush(m_state->display) >= 0;
}

}  // namespace quillmar::Platform
