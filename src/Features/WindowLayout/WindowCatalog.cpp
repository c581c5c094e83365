#include "Features/WindowLayout/WindowCatalog.h"

#include "Base/SerialQueue.h"
#include "Base/WaitingWork.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

constexpr double kCatalogTimeout = 0.2;

/// A window rectangle from the window server's space (top-left origin) to the
/// screens' space (bottom-left origin).
QRectF toScreenSpace(QRectF r, double mainHeight) {
    return QRectF(r.left(), mainHeight - r.bottom(), r.width(), r.height());
}

bool closeTo(QRectF a, QRectF b) {
    return std::abs(a.left() - b.left()) < 2 && std::abs(a.top() - b.top()) < 2 &&
           std::abs(a.width() - b.width()) < 2 && std::abs(a.height() - b.height()) < 2;
}

bool shrunk(QSizeF ax, QSizeF server) {
    return ax.width() > 0 && ax.height() > 0 && 0.8 * ax.width() > server.width() &&
           0.8 * ax.height() > server.height();
}

/// One window element as the switcher sees it; none when it is no switchable window.
std::optional<WindowCatalog::AXWindow> readWindow(const AX::UIElementRef& element) {
    if (!element) return std::nullopt;
    element->setMessagingTimeout(kCatalogTimeout);
    const auto v = AX::values(element, {u"AXRole"_s, u"AXSubrole"_s, u"AXFullScreen"_s, u"AXMinimized"_s,
                                        u"AXPosition"_s, u"AXSize"_s, u"AXTitle"_s});
    auto text = [&](int i) -> QString {
        if (v[i])
            if (const QString* s = std::get_if<QString>(&*v[i])) return *s;
        return {};
    };
    auto flag = [&](int i) {
        if (v[i]) {
            if (const bool* b = std::get_if<bool>(&*v[i])) return *b;
            if (const double* d = std::get_if<double>(&*v[i])) return *d != 0;
        }
        return false;
    };
    if (text(0) != u"AXWindow"_s) return std::nullopt;
    const auto position = AX::point(v[4]);
    const auto size = AX::size(v[5]);
    if (!position || !size) return std::nullopt;
    if (size->width() < 80 || size->height() < 60) return std::nullopt;
    const QString subrole = text(1);
    if (subrole == u"AXDialog"_s) {
        const AX::UIElementRef minimize = AX::element(element, u"AXMinimizeButton"_s);
        if (!minimize || AX::boolValue(minimize, u"AXEnabled"_s) != true) return std::nullopt;
    }
    WindowCatalog::AXWindow w;
    w.element = element;
    if (auto number = PrivateAPI::axGetWindow(element); number && *number != 0) w.id = number;
    w.subrole = subrole;
    w.title = text(6);
    w.frame = QRectF(*position, *size);
    w.minimized = flag(3);
    w.fullscreen = flag(2);
    return w;
}

/// One application's window elements; no value when the application did not answer.
std::optional<std::vector<WindowCatalog::AXWindow>> axWindows(int32_t pid) {
    const AX::UIElementRef app = AX::application(pid, kCatalogTimeout);
    if (!app) return std::nullopt;
    const auto list = app->attribute(u"AXWindows"_s);
    if (!list) return std::nullopt;
    std::vector<WindowCatalog::AXWindow> out;
    const auto* elements = std::get_if<std::vector<AX::UIElementRef>>(&*list);
    if (!elements) return out;
    for (const AX::UIElementRef& element : *elements)
        if (auto w = readWindow(element)) out.push_back(std::move(*w));
    return out;
}

/// Whether a window is on the desktop shown now (or its desktop cannot be told).
bool onShownSpace(uint32_t id, const std::optional<Platform::VisibleSpaces>& visible) {
    const auto spaces = PrivateAPI::spaces(id);
    if (!spaces || spaces->empty() || !visible) return true;
    return std::any_of(spaces->begin(), spaces->end(), [&](uint64_t s) { return visible->current.count(s); });
}

/// The program a listed window belongs to: its process, or for a window that names
/// none, the key of its window class.
int32_t ownerOf(const WindowServer::Info& info) {
    // A negative one is already the key of its program (a Wayland desktop's list names no process).
    return info.pid != 0 ? info.pid : WindowCatalog::classKey(info.windowClass);
}

/// Whether the window server tells the window's size: a Wayland compositor's list does not.
bool switchableSize(const WindowServer::Info& info) {
    const QRectF frame = info.frame();
    return frame.isNull() || (frame.width() >= 80 && frame.height() >= 60);
}

}  // namespace

namespace WindowCatalog {

std::vector<AppSnapshot> runningApps() {
    const auto& workspace = Platform::services().workspace;
    const int64_t own = workspace->currentProcessIdentifier();
    const Platform::AppRef front = workspace->frontmostApplication();
    std::vector<AppSnapshot> out;
    for (const Platform::AppRef& app : workspace->runningApplications()) {
        if (!app || app->isTerminated() || app->processIdentifier() == own) continue;
        if (app->activationPolicy() != Platform::ActivationPolicy::regular) continue;
        AppSnapshot s;
        s.pid = int32_t(app->processIdentifier());
        s.name = app->localizedName().isEmpty() ? u"App"_s : app->localizedName();
        if (!app->bundleIdentifier().isEmpty()) s.bundleID = app->bundleIdentifier();
        s.isHidden = app->isHidden();
        s.isActive = front && front->processIdentifier() == app->processIdentifier();
        out.push_back(std::move(s));
    }
    return out;
}

int32_t classKey(const QString& windowClass) {
    static std::mutex lock;
    static std::map<QString, int32_t> keys;
    std::lock_guard guard(lock);
    auto it = keys.find(windowClass);
    if (it == keys.end()) it = keys.emplace(windowClass, -int32_t(keys.size()) - 1).first;
    return it->second;
}

uint64_t processlessFocus() {
    const auto& workspace = Platform::services().workspace;
    if (!workspace->namesInputWindows()) return 0;
    // A process's window in front is the application's, not a window without one.
    const Platform::AppRef front = workspace->frontmostApplication();
    if (front && front->processIdentifier() != workspace->currentProcessIdentifier()) return 0;
    const Platform::InputTarget target = workspace->lastInputTarget();
    return target.app ? 0 : target.window;
}

std::vector<AppSnapshot> processlessApps(uint64_t focusedWindow) {
    std::vector<AppSnapshot> out;
    for (const WindowServer::Info& info : WindowServer::list(false)) {
        if (info.pid != 0 || info.layer != 0) continue;
        const int32_t key = classKey(info.windowClass);
        auto it = std::find_if(out.begin(), out.end(), [&](const AppSnapshot& a) { return a.pid == key; });
        if (it == out.end()) {
            AppSnapshot s;
            s.pid = key;
            s.name = info.windowClass.isEmpty() ? u"Window"_s : info.windowClass;
            out.push_back(std::move(s));
            it = std::prev(out.end());
        }
        if (focusedWindow != 0 && info.id == focusedWindow) it->isActive = true;
    }
    return out;
}

std::vector<WindowEntry> windows(const std::vector<AppSnapshot>& apps, Options options) {
    // Every application's windows come from one read of the window list.
    struct Batch {
        std::shared_ptr<Platform::WindowServer> server = Platform::services().windowServer;
        Batch() {
            if (server) server->beginBatch();
        }
        ~Batch() {
            if (server) server->endBatch();
        }
    } batch;
    std::set<int32_t> pids;
    for (const AppSnapshot& a : apps) pids.insert(a.pid);
    const double mainHeight = primaryScreenHeight();

    struct Candidate {
        int64_t position;
        WindowServer::Info info;
    };
    std::vector<Candidate> candidates;
    auto all = WindowServer::list(false);
    // From here on a window without a process carries its class's key as its owner.
    for (WindowServer::Info& info : all) info.pid = ownerOf(info);
    for (size_t i = 0; i < all.size(); ++i)
        if (pids.count(all[i].pid) && all[i].layer == 0 && all[i].alpha > 0)
            candidates.push_back({int64_t(i), all[i]});
    std::vector<const Candidate*> sized;
    std::unordered_map<uint32_t, const Candidate*> byNumber;
    for (const Candidate& c : candidates) {
        if (switchableSize(c.info)) sized.push_back(&c);
        byNumber.emplace(c.info.id, &c);
    }

    // Every application's elements in parallel: a slow one costs its time-out once.
    std::vector<int32_t> order;
    for (const AppSnapshot& a : apps) order.push_back(a.pid);
    std::mutex lock;
    std::map<int32_t, std::optional<std::vector<AXWindow>>> results;
    const auto shown = PrivateAPI::visibleSpaces();
    // Windows without a process belong to no application element: each is read by its
    // number, those of the desktop shown now (minimised ones included), as an
    // application's own list has them. None when no window has an element to read:
    // the window list alone tells them then.
    auto classWindows = [&](int32_t key) -> std::optional<std::vector<AXWindow>> {
        std::vector<AXWindow> out;
        bool listed = false, anyElement = false;
        for (const Candidate& c : candidates) {
            if (c.info.pid != key || !onShownSpace(c.info.id, shown)) continue;
            listed = true;
            const AX::UIElementRef element = Platform::services().accessibility->windowElement(c.info.id);
            anyElement = anyElement || element;
            if (auto w = readWindow(element)) out.push_back(std::move(*w));
        }
        if (listed && !anyElement) return std::nullopt;
        return out;
    };
    QtConcurrent::blockingMap(&spreadWork(), order, [&](int32_t pid) {
        auto read = pid > 0 ? axWindows(pid) : classWindows(pid);
        std::lock_guard guard(lock);
        results[pid] = std::move(read);
    });

    std::set<uint32_t> seen;
    uint32_t nextSynthetic = WindowEntry::kFirstSynthetic;
    std::vector<WindowEntry> out;
    auto fromServer = [&](const Candidate& c) {
        WindowEntry e;
        e.id = c.info.id;
        e.pid = c.info.pid;
        e.title = c.info.title.value_or(QString());
        e.frame = toScreenSpace(c.info.frame(), mainHeight);
        e.order = c.position;
        return e;
    };
    for (const AppSnapshot& app : apps) {
        const auto& stored = results[app.pid];
        if (!stored) {
            for (const Candidate* c : sized)
                if (c->info.pid == app.pid && c->info.isOnScreen && !seen.count(c->info.id)) {
                    seen.insert(c->info.id);
                    out.push_back(fromServer(*c));
                }
            continue;
        }
        for (const AXWindow& w : *stored) {
            std::optional<uint32_t> number = w.id;
            if (!number)
                for (const Candidate* c : sized)
                    if (c->info.pid == app.pid && !seen.count(c->info.id) &&
                        closeTo(c->info.frame(), w.frame)) {
                        number = c->info.id;
                        break;
                    }
            const Candidate* record = nullptr;
            if (number)
                if (auto it = byNumber.find(*number); it != byNumber.end()) record = it->second;
            const bool standard = w.subrole == u"AXStandardWindow"_s ||
                                  w.subrole == u"AXFullScreenWindow"_s || w.subrole == u"AXDialog"_s;
            if (!standard && !record) continue;
            if (!number) {
                if (w.minimized && !options.minimized) continue;
                number = nextSynthetic++;
            } else {
                seen.insert(*number);
                if (w.minimized && !options.minimized) continue;
            }
            WindowEntry e;
            e.id = *number;
            e.pid = app.pid;
            e.title =
                !w.title.isEmpty() ? w.title : (record ? record->info.title.value_or(QString()) : QString());
            e.frame = toScreenSpace(w.frame, mainHeight);
            e.isMinimized = w.minimized;
            e.isFullscreen = w.fullscreen;
            e.isShrunk = record && shrunk(w.frame.size(), record->info.frame().size());
            e.order = record ? record->position : WindowEntry::kUnlistedOrder;
            e.element = w.element;
            out.push_back(std::move(e));
        }
    }

    if (options.otherSpaces) {
        const auto visible = PrivateAPI::visibleSpaces();
        for (const Candidate* c : sized) {
            if (seen.count(c->info.id) || c->info.isOnScreen || !results.count(c->info.pid) ||
                !results[c->info.pid])
                continue;
            const auto spaces = PrivateAPI::spaces(c->info.id);
            bool fullscreen = false;
            if (!spaces) {
                if (c->info.title.value_or(QString()).isEmpty()) continue;
            } else if (spaces->empty()) {
                continue;
            } else if (visible) {
                bool allShown = true;
                for (uint64_t s : *spaces) {
                    if (!visible->current.count(s)) allShown = false;
                    if (visible->fullscreen.count(s)) fullscreen = true;
                }
                if (allShown) continue;
            }
            seen.insert(c->info.id);
            WindowEntry e = fromServer(*c);
            e.isFullscreen = fullscreen;
            e.isOnOtherSpace = true;
            out.push_back(std::move(e));
        }
    }
    return out;
}

std::vector<AXWindow> standardWindows(int32_t pid) {
    std::vector<AXWindow> out;
    for (AXWindow& w : axWindows(pid).value_or(std::vector<AXWindow>{}))
        if (w.subrole == u"AXStandardWindow"_s || w.subrole == u"AXFullScreenWindow"_s)
            out.push_back(std::move(w));
    return out;
}

}  // namespace WindowCatalog

namespace WindowActions {

void focusPass(const Platform::UIElementRef& window, int32_t pid) {
    if (!window) return;
    if (const AX::UIElementRef app = pid > 0 ? AX::application(pid) : nullptr) {
        app->setAttribute(u"AXFrontmost"_s, true);
        app->setAttribute(u"AXMainWindow"_s, window);
        app->setAttribute(u"AXFocusedWindow"_s, window);
    }
    window->setAttribute(u"AXMain"_s, true);
    window->setAttribute(u"AXFocused"_s, true);
    window->performAction(u"AXRaise"_s);
}

void focus(const WindowEntry& entry) {
    const auto& workspace = Platform::services().workspace;
    if (Platform::AppRef app = workspace->application(entry.pid); app && app->isHidden())
        workspace->unhide(app);
    std::weak_ptr<Platform::WindowServer> weakServer = Platform::services().windowServer;
    windowActionsQueue().async([entry, weakServer] {
        if (entry.element) {
            if (AX::boolValue(entry.element, u"AXMinimized"_s) == true)
                entry.element->setAttribute(u"AXMinimized"_s, false);
            focusPass(entry.element, entry.pid);
        }
        // The window server brings the exact window forward, also one on another desktop.
        if (auto server = weakServer.lock(); server && entry.isReal()) server->activate(entry.id);
    });
}

void setMinimized(const WindowEntry& entry, bool minimized, std::function<void()> then) {
    QPointer<QObject> context = qApp;
    windowActionsQueue().async([entry, minimized, then = std::move(then), context] {
        if (entry.element) entry.element->setAttribute(u"AXMinimized"_s, minimized);
        if (then && context) QMetaObject::invokeMethod(context, then, Qt::QueuedConnection);
    });
}

void activateApp(int32_t pid) {
    const auto& workspace = Platform::services().workspace;
    if (Platform::AppRef app = workspace->application(pid)) workspace->activate(app);
}

void close(const WindowEntry& entry) {
    std::weak_ptr<Platform::WindowServer> weakServer = Platform::services().windowServer;
    windowActionsQueue().async([entry, weakServer] {
        if (!entry.element) {
            // Without an element the window server may still pass the request on.
            if (auto server = weakServer.lock(); server && entry.isReal()) server->close(entry.id);
            return;
        }
        if (const AX::UIElementRef button = AX::element(entry.element, u"AXCloseButton"_s))
            button->performAction(u"AXPress"_s);
    });
}

}  // namespace WindowActions

}  // namespace quillmar
