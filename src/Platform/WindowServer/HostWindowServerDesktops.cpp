#include "Platform/WindowServer/HostWindowServer.h"

#include <algorithm>

// X11 last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/X.h>

// Desktops as Spaces: which one is shown, which ones a window is on, and switching.

namespace quillmar::Platform {

std::optional<unsigned long> HostWindowServer::currentDesktop() {
    std::lock_guard lock(m_lock);
    const auto current = longs(m_root, "_NET_CURRENT_DESKTOP");
    if (!current || current->empty()) return std::nullopt;
    return (*current)[0] & 0xFFFFFFFFul;
}

bool HostWindowServer::isOnCurrentDesktop(uint32_t id) {
    std::lock_guard lock(m_lock);
    const auto desktop = longs(id, "_NET_WM_DESKTOP");
    const auto current = longs(m_root, "_NET_CURRENT_DESKTOP");
    if (!desktop || desktop->empty() || !current || current->empty()) return true;
    const unsigned long d = (*desktop)[0] & 0xFFFFFFFFul;
    return d == 0xFFFFFFFFul || d == ((*current)[0] & 0xFFFFFFFFul);
}

std::optional<std::vector<uint64_t>> HostWindowServer::spaces(uint32_t id) {
    std::lock_guard lock(m_lock);
    // A catalogue asks for each window just after its pass has read them all.
    std::optional<std::vector<unsigned long>> desktop;
    if (const auto read = recent(id, 100))
        desktop = std::vector<unsigned long>{read->desktop};
    else
        desktop = longs(id, "_NET_WM_DESKTOP");
    if (!desktop || desktop->empty()) return std::vector<uint64_t>{};
    const unsigned long d = (*desktop)[0] & 0xFFFFFFFFul;
    if (d == 0xFFFFFFFFul) {
        // On every desktop: the Spaces are all of them.
        const auto n = longs(m_root, "_NET_NUMBER_OF_DESKTOPS");
        std::vector<uint64_t> all;
        for (unsigned long i = 0; n && !n->empty() && i < (*n)[0]; ++i) all.push_back(i + 1);
        return all;
    }
    return std::vector<uint64_t>{uint64_t(d) + 1};
}

std::optional<VisibleSpaces> HostWindowServer::visibleSpaces() {
    std::lock_guard lock(m_lock);
    const auto desktop = longs(m_root, "_NET_CURRENT_DESKTOP");
    if (!desktop || desktop->empty()) return std::nullopt;
    // Desktops are numbered from 1 as Spaces, so that 0 never names one. Full-screen
    // windows stay on their desktop here: there are no full-screen Spaces.
    VisibleSpaces v;
    v.current.insert(uint64_t((*desktop)[0]) + 1);
    return v;
}

bool HostWindowServer::switchSpace(int delta) {
    std::lock_guard lock(m_lock);
    const auto current = longs(m_root, "_NET_CURRENT_DESKTOP");
    const auto count = longs(m_root, "_NET_NUMBER_OF_DESKTOPS");
    if (!current || current->empty() || !count || count->empty() || (*count)[0] < 2) return false;
    const long next = long((*current)[0]) + delta;
    if (next < 0 || next >= long((*count)[0])) return false;
    clientMessage(m_root, "_NET_CURRENT_DESKTOP", next, CurrentTime, 0, 0, 0);
    return true;
}

bool HostWindowServer::canSwitchSpaces() {
    std::lock_guard lock(m_lock);
    const auto supported = longs(m_root, "_NET_SUPPORTED");
    const unsigned long current = atom("_NET_CURRENT_DESKTOP");
    return supported && std::find(supported->begin(), supported->end(), current) != supported->end() &&
           longs(m_root, "_NET_NUMBER_OF_DESKTOPS");
}

bool HostWindowServer::toggleShowDesktop() {
    std::lock_guard lock(m_lock);
    const auto supported = longs(m_root, "_NET_SUPPORTED");
    const unsigned long showing = atom("_NET_SHOWING_DESKTOP");
    if (!supported || std::find(supported->begin(), supported->end(), showing) == supported->end())
        return false;
    const auto now = longs(m_root, "_NET_SHOWING_DESKTOP");
    const bool shown = now && !now->empty() && (*now)[0] != 0;
    clientMessage(m_root, "_NET_SHOWING_DESKTOP", shown ? 0 : 1, 0, 0, 0, 0);
    return true;
}

void HostWindowServer::leaveShowDesktop() {
    std::lock_guard lock(m_lock);
    const auto now = longs(m_root, "_NET_SHOWING_DESKTOP");
    if (now && !now->empty() && (*now)[0] != 0) clientMessage(m_root, "_NET_SHOWING_DESKTOP", 0, 0, 0, 0, 0);
}

}  // namespace quillmar::Platform
