#include "Features/WindowLayout/WindowAccess.h"

#include "Base/SerialQueue.h"
#include "Core/EventTap.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar::AX {

namespace {
template <typename T>
std::optional<T> read(const UIElementRef& element, const QString& name) {
    if (!element) return std::nullopt;
    std::optional<UIValue> value = element->attribute(name);
    if (!value) return std::nullopt;
    if (const T* v = std::get_if<T>(&*value)) return *v;
    return std::nullopt;
}
}  // namespace

std::optional<QString> string(const UIElementRef& element, const QString& name) {
    return read<QString>(element, name);
}

std::optional<bool> boolValue(const UIElementRef& element, const QString& name) {
    if (!element) return std::nullopt;
    std::optional<UIValue> value = element->attribute(name);
    if (!value) return std::nullopt;
    if (const bool* b = std::get_if<bool>(&*value)) return *b;
    if (const double* d = std::get_if<double>(&*value)) return *d != 0;
    return std::nullopt;
}

UIElementRef element(const UIElementRef& source, const QString& name) {
    UIElementRef e = read<UIElementRef>(source, name).value_or(nullptr);
    if (e) e->setMessagingTimeout(kMessagingTimeout);
    return e;
}

std::vector<UIElementRef> elements(const UIElementRef& source, const QString& name) {
    auto list = read<std::vector<UIElementRef>>(source, name).value_or(std::vector<UIElementRef>{});
    std::erase(list, nullptr);
    for (const auto& e : list) e->setMessagingTimeout(kMessagingTimeout);
    return list;
}

std::vector<std::optional<UIValue>> values(const UIElementRef& element, const QStringList& names) {
    std::vector<std::optional<UIValue>> out(size_t(names.size()));
    if (!element) return out;
    for (qsizetype i = 0; i < names.size(); ++i) out[size_t(i)] = element->attribute(names[i]);
    return out;
}

std::optional<QPointF> point(const std::optional<UIValue>& value) {
    if (!value) return std::nullopt;
    if (const QPointF* p = std::get_if<QPointF>(&*value)) return *p;
    return std::nullopt;
}

std::optional<QSizeF> size(const std::optional<UIValue>& value) {
    if (!value) return std::nullopt;
    if (const QSizeF* s = std::get_if<QSizeF>(&*value)) return *s;
    return std::nullopt;
}

UIElementRef application(int64_t pid, double timeout) {
    UIElementRef app = Platform::services().accessibility->applicationElement(pid);
    if (app) app->setMessagingTimeout(timeout);
    return app;
}

UIElementRef window(const UIElementRef& source, int64_t pid) {
    if (!source) return nullptr;
    if (string(source, u"AXRole"_s) == u"AXWindow"_s) return source;
    if (UIElementRef w = element(source, u"AXWindow"_s)) return w;
    if (UIElementRef top = element(source, u"AXTopLevelUIElement"_s))
        if (string(top, u"AXRole"_s) == u"AXWindow"_s) return top;
    const UIElementRef app = Platform::services().accessibility->applicationElement(pid);
    UIElementRef current = source;
    for (int step = 0; step < 8; ++step) {
        UIElementRef parent = read<UIElementRef>(current, u"AXParent"_s).value_or(nullptr);
        if (!parent) return nullptr;
        parent->setMessagingTimeout(kMessagingTimeout);
        if (app && Platform::sameElement(parent, app)) return nullptr;
        if (string(parent, u"AXRole"_s) == u"AXWindow"_s) return parent;
        current = parent;
    }
    return nullptr;
}

UIElementRef window(int64_t pid, uint32_t id, std::optional<QRectF> frameHint, double timeout) {
    // A window that names no process belongs to no application element: it is asked for
    // by its number alone.
    if (pid <= 0) {
        UIElementRef w = Platform::services().accessibility->windowElement(id);
        if (w) w->setMessagingTimeout(timeout);
        return w;
    }
    const UIElementRef app = application(pid, timeout);
    if (!app) return nullptr;
    const auto windows = elements(app, u"AXWindows"_s);
    if (PrivateAPI::hasAxGetWindow())
        for (const auto& w : windows)
            if (auto number = PrivateAPI::axGetWindow(w); number && *number != 0 && *number == id) return w;
    if (!frameHint) return nullptr;
    for (const auto& w : windows) {
        const auto v = values(w, {u"AXPosition"_s, u"AXSize"_s});
        const auto p = point(v[0]);
        const auto s = size(v[1]);
        if (!p || !s) continue;
        if (std::abs(p->x() - frameHint->x()) < 2 && std::abs(p->y() - frameHint->y()) < 2 &&
            std::abs(s->width() - frameHint->width()) < 2 && std::abs(s->height() - frameHint->height()) < 2)
            return w;
    }
    return nullptr;
}

}  // namespace quillmar::AX

namespace quillmar::WindowServer {

std::vector<Info> list(bool onScreenOnly) { return Platform::services().windowServer->list(onScreenOnly); }

std::optional<Info> info(uint32_t id) { return Platform::services().windowServer->info(id); }

std::optional<Info> normalWindow(QPointF point) {
    const uint32_t number = Platform::services().windowServer->windowNumberAt(point);
    if (number == 0) return std::nullopt;
    auto record = info(number);
    if (!record) return std::nullopt;
    if (record->layer != 0 || record->alpha <= 0) return std::nullopt;
    if (record->frame().width() < 80 || record->frame().height() < 80) return std::nullopt;
    if (record->pid == QCoreApplication::applicationPid()) return std::nullopt;
    return record;
}

}  // namespace quillmar::WindowServer

namespace quillmar {
SerialQueue& windowActionsQueue() {
    static SerialQueue queue(QStringLiteral("com.quillmar.windows.actions"));
    return queue;
}

double primaryScreenHeight() {
    const auto screens = Platform::services().windowServer->screens();
    return screens.empty() ? 0.0 : screens.front().frame.bottom();
}

void postMarked(std::initializer_list<Platform::EventRef> events) {
    auto stream = Platform::services().events;
    for (const Platform::EventRef& e : events) {
        if (!e) continue;
        Platform::EventRef marked = Platform::copyEvent(e);
        marked->sourceUserData = kSyntheticEventMarker;
        stream->post(marked, Platform::TapLocation::session);
    }
}
}  // namespace quillmar

namespace quillmar::PrivateAPI {

bool hasAxGetWindow() { return Platform::services().windowServer->hasWindowNumbers(); }

std::optional<uint32_t> axGetWindow(const Platform::UIElementRef& element) {
    if (!element || !hasAxGetWindow()) return std::nullopt;
    return element->windowNumber();
}

std::optional<QImage> captureWindow(uint32_t id, bool retina) {
    return Platform::services().windowServer->captureWindow(id, retina);
}

std::optional<std::vector<uint64_t>> spaces(uint32_t id) {
    return Platform::services().windowServer->spaces(id);
}

std::optional<Platform::VisibleSpaces> visibleSpaces() {
    return Platform::services().windowServer->visibleSpaces();
}

}  // namespace quillmar::PrivateAPI
