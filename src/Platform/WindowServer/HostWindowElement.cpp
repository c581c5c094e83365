#include "Platform/WindowServer/HostWindowServer.h"

#include <QString>
#include <algorithm>

// Other applications' windows as accessibility elements, answered through the window server.

namespace quillmar::Platform {
namespace {

using namespace Qt::StringLiterals;

/// The close or minimise button of a window frame.
class HostWindowButton : public UIElement {
public:
    enum Kind { close, minimize };
    HostWindowButton(std::weak_ptr<HostWindowServer> server, uint32_t id, Kind kind)
        : m_server(std::move(server)), m_id(id), m_kind(kind) {}
    std::optional<UIValue> attribute(const QString& name) override {
        auto s = m_server.lock();
        if (!s) return std::nullopt;
        if (name == u"AXRole"_s) return u"AXButton"_s;
        if (name == u"AXEnabled"_s)
            return s->allows(m_id, m_kind == close ? "_NET_WM_ACTION_CLOSE" : "_NET_WM_ACTION_MINIMIZE");
        return std::nullopt;
    }
    bool performAction(const QString& name) override {
        auto s = m_server.lock();
        if (!s || name != u"AXPress"_s) return false;
        return m_kind == close ? s->close(m_id) : s->setMinimized(m_id, true);
    }
    void setMessagingTimeout(double) override {}
    int64_t processIdentifier() override {
        auto s = m_server.lock();
        return s ? s->pid(m_id).value_or(0) : 0;
    }

private:
    std::weak_ptr<HostWindowServer> m_server;
    uint32_t m_id;
    Kind m_kind;
};

/// One window of another application, as an accessibility element.
class HostWindowElement : public UIElement {
public:
    /// `fromPass`: listed by a pass over all windows, whose reads answer this element's
    /// questions for a moment, instead of a request each.
    HostWindowElement(std::weak_ptr<HostWindowServer> server, uint32_t id, bool fromPass = false)
        : m_server(std::move(server)), m_id(id), m_fromPass(fromPass) {}

    std::optional<UIValue> attribute(const QString& name) override {
        auto s = m_server.lock();
        if (!s) return std::nullopt;
        if (name == u"AXRole"_s) return u"AXWindow"_s;
        if (m_fromPass)
            if (const auto read = s->recent(m_id, kPassFreshMs)) {
                if (name == u"AXSubrole"_s) return read->subrole;
                if (name == u"AXTitle"_s) {
                    if (read->info.title) return *read->info.title;
                    return std::nullopt;
                }
                auto has = [&](const char* state) {
                    return std::ranges::count(read->states, s->atom(state)) > 0;
                };
                if (name == u"AXMinimized"_s) return has("_NET_WM_STATE_HIDDEN");
                if (name == u"AXFullScreen"_s) return has("_NET_WM_STATE_FULLSCREEN");
                if (name == u"AXPosition"_s) return read->info.frame().topLeft();
                if (name == u"AXSize"_s) return read->info.frame().size();
            }
        if (name == u"AXSubrole"_s) return s->subrole(m_id);
        if (name == u"AXTitle"_s) {
            if (auto t = s->title(m_id)) return *t;
            return std::nullopt;
        }
        if (name == u"AXMinimized"_s) return s->hasState(m_id, "_NET_WM_STATE_HIDDEN");
        if (name == u"AXFullScreen"_s) return s->hasState(m_id, "_NET_WM_STATE_FULLSCREEN");
        // The title-bar buttons the window manager draws, pressed through its protocols.
        if (name == u"AXCloseButton"_s && s->allows(m_id, "_NET_WM_ACTION_CLOSE"))
            return UIElementRef(std::make_shared<HostWindowButton>(m_server, m_id, HostWindowButton::close));
        if (name == u"AXMinimizeButton"_s)
            return UIElementRef(
                std::make_shared<HostWindowButton>(m_server, m_id, HostWindowButton::minimize));
        if (name == u"AXPosition"_s || name == u"AXSize"_s) {
            auto f = s->frame(m_id);
            if (!f) return std::nullopt;
            if (name == u"AXPosition"_s) return f->topLeft();
            return f->size();
        }
        return std::nullopt;
    }
    bool performAction(const QString& name) override {
        auto s = m_server.lock();
        if (s && name == u"AXRaise"_s) return s->activate(m_id);
        return false;
    }
    // Requests to the window manager do not wait for the client.
    void setMessagingTimeout(double) override {}
    bool setAttribute(const QString& name, const UIValue& value) override {
        auto s = m_server.lock();
        if (!s) return false;
        if (const QPointF* p = std::get_if<QPointF>(&value); p && name == u"AXPosition"_s)
            return s->setPosition(m_id, *p);
        if (const QSizeF* z = std::get_if<QSizeF>(&value); z && name == u"AXSize"_s)
            return s->setSize(m_id, *z);
        if (const bool* b = std::get_if<bool>(&value); b && name == u"AXMinimized"_s)
            return s->setMinimized(m_id, *b);
        return false;
    }
    std::optional<bool> isAttributeSettable(const QString& name) override {
        auto s = m_server.lock();
        if (!s || !s->frame(m_id)) return std::nullopt;
        if (name == u"AXPosition"_s) return s->allows(m_id, "_NET_WM_ACTION_MOVE");
        if (name == u"AXSize"_s) return s->allows(m_id, "_NET_WM_ACTION_RESIZE") && !s->hasFixedSize(m_id);
        if (name == u"AXMinimized"_s) return s->allows(m_id, "_NET_WM_ACTION_MINIMIZE");
        return false;
    }
    int64_t processIdentifier() override {
        auto s = m_server.lock();
        return s ? s->pid(m_id).value_or(0) : 0;
    }
    std::optional<uint32_t> windowNumber() override { return m_id; }
    UIElementRef elementAtPosition(QPointF) override { return nullptr; }
    bool isSameElement(const UIElement& other) const override {
        auto* o = dynamic_cast<const HostWindowElement*>(&other);
        return o && o->m_id == m_id;
    }

private:
    static constexpr int kPassFreshMs = 100;
    std::weak_ptr<HostWindowServer> m_server;
    uint32_t m_id;
    bool m_fromPass;
};

/// A running application: its managed windows, and the focused one when it owns it.
class HostApplicationElement : public UIElement {
public:
    HostApplicationElement(std::weak_ptr<HostWindowServer> server, int64_t pid)
        : m_server(std::move(server)), m_pid(pid) {}

    std::optional<UIValue> attribute(const QString& name) override {
        auto s = m_server.lock();
        if (!s) return std::nullopt;
        if (name == u"AXRole"_s) return u"AXApplication"_s;
        if (name == u"AXWindows"_s) {
            std::vector<UIElementRef> windows;
            // Like an application's own window list: the windows of the desktop shown now
            // (minimised ones included); those of other desktops are found as Spaces. The
            // applications of one catalogue share one pass.
            const auto pass = s->snapshot(s->inBatch() ? kSharedPassMs : 0);
            const auto current = s->currentDesktop();
            // Windows that name no process (pid 0) belong to no application.
            for (const auto& w : *pass)
                if (m_pid > 0 && w.info.pid == m_pid &&
                    (!current || w.desktop == 0xFFFFFFFFul || w.desktop == *current))
                    windows.push_back(std::make_shared<HostWindowElement>(s, w.info.id, true));
            return windows;
        }
        if (name == u"AXFocusedWindow"_s || name == u"AXMainWindow"_s) {
            const uint32_t active = s->activeWindow();
            if (active == 0 || s->pid(active) != m_pid) return std::nullopt;
            return UIElementRef(std::make_shared<HostWindowElement>(s, active));
        }
        return std::nullopt;
    }
    bool performAction(const QString&) override { return false; }
    void setMessagingTimeout(double) override {}
    int64_t processIdentifier() override { return m_pid; }
    UIElementRef elementAtPosition(QPointF point) override {
        auto s = m_server.lock();
        if (!s) return nullptr;
        const uint32_t id = s->windowNumberAt(point);
        if (id == 0 || s->pid(id) != m_pid) return nullptr;
        return std::make_shared<HostWindowElement>(s, id);
    }
    bool isSameElement(const UIElement& other) const override {
        auto* o = dynamic_cast<const HostApplicationElement*>(&other);
        return o && o->m_pid == m_pid;
    }

private:
    static constexpr int kSharedPassMs = 100;
    std::weak_ptr<HostWindowServer> m_server;
    int64_t m_pid;
};

}  // namespace

UIElementRef HostWindowServer::applicationElement(int64_t pid) {
    return std::make_shared<HostApplicationElement>(weak_from_this(), pid);
}

UIElementRef HostWindowServer::windowElement(uint32_t id) {
    std::lock_guard lock(m_lock);
    // Only a window the window manager manages: its requests move nothing else.
    const std::vector<uint32_t> managed = stackingLocked();
    if (id == 0 || std::find(managed.begin(), managed.end(), id) == managed.end()) return nullptr;
    return std::make_shared<HostWindowElement>(weak_from_this(), id);
}

}  // namespace quillmar::Platform
