#include "Platform/WindowServer/WaylandWindowServer.h"

#include "Platform/ScreenCoordinates.h"
#include "Platform/Workspace/WaylandWorkspace.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include <algorithm>

namespace quillmar::Platform {

WaylandWindowServer::WaylandWindowServer(std::shared_ptr<WaylandWorkspace> workspace)
    : m_workspace(workspace) {
    connect(workspace.get(), &WaylandWorkspace::windowsChanged, this, &WaylandWindowServer::copyWindows);
    auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &WaylandWindowServer::copyScreens);
        connect(screen, &QScreen::availableGeometryChanged, this, &WaylandWindowServer::copyScreens);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        copyScreens();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WaylandWindowServer::copyScreens);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &WaylandWindowServer::copyScreens);
    copyWindows();
    copyScreens();
}

WaylandWindowServer::~WaylandWindowServer() = default;

void WaylandWindowServer::copyWindows() {
    const auto workspace = m_workspace.lock();
    if (!workspace) return;
    std::vector<WindowInfo> front, rest;
    for (const WaylandWorkspace::Window& w : workspace->windows()) {
        WindowInfo info;
        info.id = uint32_t(w.toplevel.id);
        info.pid = int32_t(w.app);
        info.windowClass = w.toplevel.appId;
        info.title = w.toplevel.title;
        info.isOnScreen = !w.toplevel.minimized;
        (w.toplevel.activated ? front : rest).push_back(std::move(info));
    }
    // No stacking is told: the newest of the others is taken as the nearest.
    std::reverse(rest.begin(), rest.end());
    front.insert(front.end(), rest.begin(), rest.end());
    std::lock_guard guard(m_lock);
    m_windows = std::move(front);
}

void WaylandWindowServer::copyScreens() {
    std::vector<ScreenInfo> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&](const QScreen* screen) {
        screens.push_back({flipped(screen->geometry()), flipped(screen->availableGeometry())});
    };
    if (primary) add(primary);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary) add(screen);
    std::lock_guard guard(m_lock);
    m_screens = std::move(screens);
}

std::vector<WindowInfo> WaylandWindowServer::list(bool onScreenOnly) {
    std::lock_guard guard(m_lock);
    std::vector<WindowInfo> out = m_windows;
    if (onScreenOnly) std::erase_if(out, [](const WindowInfo& w) { return !w.isOnScreen; });
    return out;
}

std::optional<WindowInfo> WaylandWindowServer::info(uint32_t id) {
    std::lock_guard guard(m_lock);
    for (const WindowInfo& w : m_windows)
        if (w.id == id) return w;
    return std::nullopt;
}

std::vector<ScreenInfo> WaylandWindowServer::screens() {
    std::lock_guard guard(m_lock);
    return m_screens;
}

bool WaylandWindowServer::request(uint32_t id, bool close) {
    if (!info(id)) return false;
    // The compositor's connection is the main thread's.
    QMetaObject::invokeMethod(this, [weak = m_workspace, id, close] {
        if (const auto workspace = weak.lock())
            close ? workspace->closeWindow(id) : workspace->activateWindow(id);
    });
    return true;
}

bool WaylandWindowServer::activate(uint32_t id) { return request(id, false); }

bool WaylandWindowServer::close(uint32_t id) { return request(id, true); }

}  // namespace quillmar::Platform
