#include "Platform/WindowServer/SimWindowServer.h"

#include <QColor>
#include <QCoreApplication>
#include <QPainter>
#include <algorithm>

namespace quillmar::Platform {

using namespace Qt::StringLiterals;

// ---- SimWindow

SimWindow::SimWindow(SimWindowWorld& world, uint32_t windowId, int32_t owner, QRectF frame)
    : id(windowId), pid(owner), m_world(world), m_frame(frame) {}

QRectF SimWindow::frame() const {
    std::lock_guard lock(m_lock);
    return m_frame;
}

void SimWindow::setFrame(QRectF frame) {
    std::lock_guard lock(m_lock);
    m_frame = frame;
}

std::optional<UIValue> SimWindow::attribute(const QString& name) {
    if (name == u"AXRole"_s) {
        if (role.isEmpty()) return std::nullopt;
        return role;
    }
    if (name == u"AXSubrole"_s) return subrole;
    if (name == u"AXTitle"_s) return title;
    if (name == u"AXMinimized"_s) return bool(minimized);
    if (name == u"AXFullScreen"_s) return bool(fullScreen);
    if (name == u"AXPosition"_s) return frame().topLeft();
    if (name == u"AXSize"_s) return frame().size();
    return std::nullopt;
}

bool SimWindow::setAttribute(const QString& name, const UIValue& value) {
    if (name == u"AXPosition"_s) {
        const QPointF* p = std::get_if<QPointF>(&value);
        if (!p || !positionSettable) return false;
        ++positionWrites;
        std::lock_guard lock(m_lock);
        m_frame.moveTopLeft(*p);
        return true;
    }
    if (name == u"AXSize"_s) {
        const QSizeF* s = std::get_if<QSizeF>(&value);
        if (!s || !sizeSettable) return false;
        ++sizeWrites;
        std::lock_guard lock(m_lock);
        m_frame.setSize(s->expandedTo(minimumSize));
        return true;
    }
    if (name == u"AXMinimized"_s) {
        const bool* b = std::get_if<bool>(&value);
        if (!b) return false;
        minimized = *b;
        return true;
    }
    return false;
}

std::optional<bool> SimWindow::isAttributeSettable(const QString& name) {
    if (settableQueryFails) return std::nullopt;
    if (name == u"AXPosition"_s) return bool(positionSettable);
    if (name == u"AXSize"_s) return bool(sizeSettable);
    if (name == u"AXMinimized"_s) return true;
    return false;
}

std::optional<uint32_t> SimWindow::windowNumber() {
    if (!m_world.windowNumbersAvailable) return std::nullopt;
    return id;
}

// ---- SimApplicationElement

std::optional<UIValue> SimApplicationElement::attribute(const QString& name) {
    auto element = [this](std::optional<uint32_t> id) -> std::optional<UIValue> {
        if (!id) return std::nullopt;
        auto w = m_world.window(*id);
        if (!w) return std::nullopt;
        return UIElementRef(w);
    };
    if (name == u"AXRole"_s) return u"AXApplication"_s;
    if (name == u"AXFocusedWindow"_s) return element(m_world.focused(m_pid));
    if (name == u"AXMainWindow"_s) return element(m_world.mainWindow(m_pid));
    if (name == u"AXWindows"_s) {
        std::vector<UIElementRef> list;
        // Windows that name no process belong to no application.
        for (const auto& w : m_world.windows())
            if (m_pid > 0 && w->pid == m_pid) list.push_back(w);
        return list;
    }
    if (name == u"AXEnhancedUserInterface"_s) return bool(enhancedUserInterface);
    return std::nullopt;
}

bool SimApplicationElement::setAttribute(const QString& name, const UIValue& value) {
    if (name != u"AXEnhancedUserInterface"_s) return false;
    const bool* on = std::get_if<bool>(&value);
    if (!on) return false;
    enhancedUserInterface = *on;
    ++enhancedUserInterfaceWrites;
    return true;
}

std::optional<bool> SimApplicationElement::isAttributeSettable(const QString& name) {
    return name == u"AXEnhancedUserInterface"_s;
}

UIElementRef SimApplicationElement::elementAtPosition(QPointF point) {
    if (hitTest) return hitTest(point);
    for (const auto& w : m_world.windows())
        if (m_pid > 0 && w->pid == m_pid && w->frame().contains(point)) return w;
    return nullptr;
}

// ---- SimWindowWorld

std::shared_ptr<SimWindow> SimWindowWorld::addWindow(int32_t pid, QRectF frame, const QString& title) {
    std::lock_guard lock(m_lock);
    auto w = std::make_shared<SimWindow>(*this, m_nextId++, pid, frame);
    w->title = title;
    m_windows.insert(m_windows.begin(), w);
    return w;
}

void SimWindowWorld::removeWindow(uint32_t id) {
    std::lock_guard lock(m_lock);
    std::erase_if(m_windows, [id](const auto& w) { return w->id == id; });
}

void SimWindowWorld::bringToFront(uint32_t id) {
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [id](const auto& w) { return w->id == id; });
    if (it == m_windows.end()) return;
    auto w = *it;
    m_windows.erase(it);
    m_windows.insert(m_windows.begin(), w);
}

std::shared_ptr<SimWindow> SimWindowWorld::window(uint32_t id) const {
    std::lock_guard lock(m_lock);
    for (const auto& w : m_windows)
        if (w->id == id) return w;
    return nullptr;
}

std::vector<std::shared_ptr<SimWindow>> SimWindowWorld::windows() const {
    std::lock_guard lock(m_lock);
    return m_windows;
}

std::shared_ptr<SimApplicationElement> SimWindowWorld::application(int32_t pid) {
    std::lock_guard lock(m_lock);
    auto& app = m_apps[pid];
    if (!app) app = std::make_shared<SimApplicationElement>(*this, pid);
    return app;
}

void SimWindowWorld::setScreens(std::vector<ScreenInfo> screens) {
    std::lock_guard lock(m_lock);
    m_screens = std::move(screens);
}

std::vector<ScreenInfo> SimWindowWorld::screens() const {
    std::lock_guard lock(m_lock);
    return m_screens;
}

void SimWindowWorld::setFocused(int32_t pid, uint32_t id) {
    std::lock_guard lock(m_lock);
    m_focused[pid] = id;
}

std::optional<uint32_t> SimWindowWorld::focused(int32_t pid) const {
    std::lock_guard lock(m_lock);
    auto it = m_focused.find(pid);
    if (it == m_focused.end()) return std::nullopt;
    return it->second;
}

void SimWindowWorld::setMain(int32_t pid, uint32_t id) {
    std::lock_guard lock(m_lock);
    m_main[pid] = id;
}

std::optional<uint32_t> SimWindowWorld::mainWindow(int32_t pid) const {
    std::lock_guard lock(m_lock);
    auto it = m_main.find(pid);
    if (it == m_main.end()) return focused(pid);
    return it->second;
}

// ---- SimWindowServer

namespace {
WindowInfo infoOf(const SimWindow& w) {
    WindowInfo info;
    info.id = w.id;
    info.pid = w.pid;
    info.bounds = w.frame();
    info.frameExtents = QMarginsF(0, w.titleBar, 0, 0);
    info.layer = w.layer;
    info.alpha = w.alpha;
    if (!w.title.isEmpty()) info.title = w.title;
    info.windowClass = w.windowClass;
    info.isOnScreen = w.onScreen && !w.minimized;
    return info;
}
}  // namespace

std::vector<WindowInfo> SimWindowServer::list(bool onScreenOnly) {
    std::vector<WindowInfo> out;
    for (const auto& w : m_world->windows()) {
        WindowInfo i = infoOf(*w);
        if (onScreenOnly && !i.isOnScreen) continue;
        out.push_back(i);
    }
    return out;
}

std::optional<WindowInfo> SimWindowServer::info(uint32_t id) {
    auto w = m_world->window(id);
    if (!w) return std::nullopt;
    return infoOf(*w);
}

uint32_t SimWindowServer::windowNumberAt(QPointF point, HitTest mode) {
    for (const auto& w : m_world->windows()) {
        const QRectF f = w->frame().adjusted(0, -w->titleBar, 0, 0);
        if (!w->onScreen || w->minimized || !f.contains(point)) continue;
        if (mode == HitTest::throughOwnFloating && w->pid == QCoreApplication::applicationPid() &&
            (w->alpha <= 0 || (w->layer != 0 && (f.width() < 80 || f.height() < 80))))
            continue;
        return w->id;
    }
    return 0;
}

std::optional<std::vector<uint64_t>> SimWindowServer::spaces(uint32_t id) {
    if (!m_world->spacesAvailable) return std::nullopt;
    auto it = m_world->windowSpaces.find(id);
    if (it == m_world->windowSpaces.end()) return std::vector<uint64_t>{};
    return it->second;
}

std::optional<VisibleSpaces> SimWindowServer::visibleSpaces() {
    if (!m_world->spacesAvailable) return std::nullopt;
    return m_world->visible;
}

std::optional<QImage> SimWindowServer::captureWindow(uint32_t id, bool retina) {
    auto w = m_world->window(id);
    if (!w) return std::nullopt;
    const double scale = retina ? 2.0 : 1.0;
    const QSize size = (w->frame().size() * scale).toSize().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv(int(w->id * 47 % 360), 90, 230));
    return image;
}

bool SimWindowServer::activate(uint32_t id) {
    auto w = m_world->window(id);
    if (!w) return false;
    m_world->bringToFront(id);
    m_world->setFocused(w->pid, id);
    return true;
}

}  // namespace quillmar::Platform

namespace quillmar::Platform {

std::optional<bool> SimWindowServer::isMapped(uint64_t nativeWindow) {
    ++m_mappedQueries;
    std::lock_guard lock(m_mappedLock);
    return m_stillMapped.count(nativeWindow) > 0;
}

void SimWindowServer::setStillMapped(std::set<uint64_t> windows) {
    std::lock_guard lock(m_mappedLock);
    m_stillMapped = std::move(windows);
}

}  // namespace quillmar::Platform
