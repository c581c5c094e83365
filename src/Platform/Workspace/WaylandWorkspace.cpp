#include "Platform/Workspace/WaylandWorkspace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quillmar::Platform {
using namespace Qt::StringLiterals;

std::shared_ptr<WaylandWorkspace> WaylandWorkspace::open() {
    auto toplevels = WaylandToplevels::open();
    if (!toplevels) return nullptr;
    return std::make_shared<WaylandWorkspace>(std::move(toplevels), ownAppIds());
}

QStringList WaylandWorkspace::ownAppIds() {
    // As Qt's Wayland platform names our windows: the desktop file's name, else the
    // program's, after the organisation's domain reversed when one is set.
    QStringList ids;
    QString desktop = QGuiApplication::desktopFileName();
    if (desktop.endsWith(u".desktop"_s)) desktop.chop(8);
    if (!desktop.isEmpty()) ids << desktop;
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    QString domain;
    for (const QString& part : QCoreApplication::organizationDomain().split(u'.', Qt::SkipEmptyParts))
        domain.prepend(part + u'.');
    if (!base.isEmpty()) ids << domain + base;
    return ids;
}

WaylandWorkspace::WaylandWorkspace(std::unique_ptr<WaylandToplevels> toplevels, QStringList ownAppIds)
    : HostWorkspace(nullptr), m_toplevels(std::move(toplevels)), m_ownAppIds(std::move(ownAppIds)) {
    connect(m_toplevels.get(), &WaylandToplevels::changed, this, &WaylandWorkspace::update);
    rebuild();
}

WaylandWorkspace::~WaylandWorkspace() = default;

std::vector<AppRef> WaylandWorkspace::runningApplications() const {
    std::lock_guard lock(m_listLock);
    std::vector<AppRef> apps{self()};
    for (const QString& key : m_order)
        if (auto it = m_running.find(key); it != m_running.end()) apps.push_back(it->second->app);
    return apps;
}

QString WaylandWorkspace::applicationListUnavailableReason() const {
    if (m_toplevels->isConnected()) return {};
    return u"The desktop's window list stopped answering."_s;
}

WaylandWorkspace::Running* WaylandWorkspace::find(const AppRef& app) {
    if (!app) return nullptr;
    for (auto& [key, running] : m_running)
        if (running->app == app) return running.get();
    return nullptr;
}

const WaylandWorkspace::Running* WaylandWorkspace::find(const AppRef& app) const {
    return const_cast<WaylandWorkspace*>(this)->find(app);
}

std::vector<uint64_t> WaylandWorkspace::toplevels(const AppRef& app) const {
    const Running* running = find(app);
    return running ? running->windows : std::vector<uint64_t>{};
}

QIcon WaylandWorkspace::icon(const AppRef& app) const {
    const Running* running = find(app);
    return running ? running->icon : QIcon();
}

bool WaylandWorkspace::isDesktopShell(const AppRef& app) const {
    const Running* running = find(app);
    return running && running->desktopShell;
}

std::unique_ptr<WaylandWorkspace::Running> WaylandWorkspace::describe(
    const WaylandToplevels::Toplevel& first) {
    auto running = std::make_unique<Running>();
    DesktopEntries::Process process;
    process.wmClass = first.appId;
    process.wmInstance = first.appId;
    const auto entry = first.appId.isEmpty() ? std::nullopt : m_entries.match(process);
    QString name = entry && !entry->name.isEmpty() ? entry->name : first.appId;
    if (name.isEmpty()) name = first.title;
    const QString identifier = entry ? entry->id : first.appId;
    if (entry && !entry->icon.isEmpty())
        running->icon =
            QFileInfo(entry->icon).isAbsolute() ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
    running->desktopShell = entry && entry->categories.contains(u"FileManager"_s);
    running->terminal = (entry && entry->categories.contains(u"TerminalEmulator"_s)) ||
                        (!first.appId.isEmpty() && isTerminalName(first.appId));
    running->app =
        std::make_shared<RunningApplication>(m_nextKey--, identifier, name, ActivationPolicy::regular);
    return running;
}

std::vector<WaylandWorkspace::Window> WaylandWorkspace::windows() const {
    std::vector<Window> out;
    for (const WaylandToplevels::Toplevel& t : m_toplevels->toplevels())
        for (const auto& [key, running] : m_running)
            if (std::ranges::count(running->windows, t.id))
                out.push_back({t, running->app->processIdentifier()});
    return out;
}

void WaylandWorkspace::update() {
    rebuild();
    Q_EMIT windowsChanged();
    // The compositor tells no stacking: a window that came, went, came forward, was minimised or
    // went full screen is what may change what covers what; a new title, or a window of ours, does not.
    std::vector<Layering> layering;
    for (const WaylandToplevels::Toplevel& t : m_toplevels->toplevels())
        if (t.appId.isEmpty() || !m_ownAppIds.contains(t.appId))
            layering.push_back({t.id, t.activated, t.minimized, t.fullscreen});
    if (layering == m_layering) return;
    m_layering = std::move(layering);
    Q_EMIT windowStackingDidChange();
}

void WaylandWorkspace::rebuild() {
    const std::vector<WaylandToplevels::Toplevel>& toplevels = m_toplevels->toplevels();
    std::map<QString, std::vector<const WaylandToplevels::Toplevel*>> byKey;
    std::vector<QString> keys;  ///< in the order the compositor lists their first windows
    const WaylandToplevels::Toplevel* active = nullptr;
    bool ownActive = false;
    for (const WaylandToplevels::Toplevel& t : toplevels) {
        const bool own = !t.appId.isEmpty() && m_ownAppIds.contains(t.appId);
        if (t.activated) {
            active = own ? nullptr : &t;
            ownActive = own;
        }
        if (own) continue;
        // A window without an app id belongs to no known application but its own.
        const QString key = t.appId.isEmpty() ? u"\u0001window:"_s + QString::number(t.id) : t.appId;
        auto& windows = byKey[key];
        if (windows.empty()) keys.push_back(key);
        windows.push_back(&t);
    }

    // Applications whose last window closed leave first.
    std::vector<AppRef> gone;
    std::vector<AppRef> launched;
    std::vector<AppRef> hidden, shown;
    std::unique_lock lock(m_listLock);
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (byKey.count(it->first)) {
            ++it;
            continue;
        }
        gone.push_back(it->second->app);
        std::erase(m_order, it->first);
        it = m_running.erase(it);
    }
    for (const QString& key : keys) {
        const auto& windows = byKey[key];
        auto it = m_running.find(key);
        if (it == m_running.end()) {
            it = m_running.emplace(key, describe(*windows.front())).first;
            m_order.push_back(key);
            launched.push_back(it->second->app);
        }
        Running& running = *it->second;
        running.windows.clear();
        for (const auto* t : windows) {
            running.windows.push_back(t->id);
            if (t->activated) running.lastActive = t->id;
        }
        const bool allMinimized = std::all_of(
            windows.begin(), windows.end(), [](const WaylandToplevels::Toplevel* t) { return t->minimized; });
        if (allMinimized != running.app->isHidden()) {
            running.app->setHidden(allMinimized);
            (allMinimized ? hidden : shown).push_back(running.app);
        }
    }
    lock.unlock();

    for (const AppRef& app : gone) {
        app->markTerminated();
        Q_EMIT didTerminateApplication(app);
    }
    for (const AppRef& app : launched) Q_EMIT didLaunchApplication(app);
    for (const AppRef& app : hidden) Q_EMIT didHideApplication(app);
    for (const AppRef& app : shown) Q_EMIT didUnhideApplication(app);

    {
        std::lock_guard inputLock(m_listLock);
        m_activeWindow = active ? active->id : 0;
        if (active)
            for (auto& [key, running] : m_running)
                if (std::ranges::count(running->windows, active->id))
                    m_lastInput = InputTarget(running->app, active->id);
    }

    // With nothing in front (the desktop itself has the keyboard) the last one stays.
    AppRef front = m_frontmost;
    if (ownActive) {
        front = self();
    } else if (active) {
        for (auto& [key, running] : m_running)
            if (std::ranges::count(running->windows, active->id)) front = running->app;
    }
    if (front && front->isTerminated()) front.reset();
    {
        std::lock_guard frontLock(m_listLock);
        if (front == m_frontmost) return;
        m_frontmost = front;
    }
    if (front) Q_EMIT didActivateApplication(front);
}

bool WaylandWorkspace::activate(const AppRef& app) {
    Running* running = find(app);
    if (!running || running->windows.empty()) return false;
    if (app->isHidden()) unhide(app);
    const auto& windows = running->windows;
    const uint64_t target = running->lastActive && std::ranges::count(windows, running->lastActive)
                                ? running->lastActive
                                : windows.back();
    return m_toplevels->activate(target);
}

bool WaylandWorkspace::hide(const AppRef& app) {
    Running* running = find(app);
    if (!running || running->windows.empty()) return false;
    bool sent = true;
    for (uint64_t window : running->windows) sent = m_toplevels->setMinimized(window, true) && sent;
    return sent;
}

bool WaylandWorkspace::unhide(const AppRef& app) {
    Running* running = find(app);
    if (!running || running->windows.empty()) return false;
    bool sent = true;
    for (uint64_t window : running->windows) sent = m_toplevels->setMinimized(window, false) && sent;
    return sent;
}

bool WaylandWorkspace::terminate(const AppRef& app) {
    Running* running = find(app);
    if (!running) return false;
    bool asked = false;
    for (uint64_t window : running->windows) asked = m_toplevels->close(window) || asked;
    return asked;
}

bool WaylandWorkspace::forceTerminate(const AppRef& app) {
    Q_UNUSED(app);
    return false;
}

InputTarget WaylandWorkspace::lastInputTarget() const {
    std::lock_guard lock(m_listLock);
    // A window closed since is no target: nothing would take the text.
    for (const auto& [key, running] : m_running)
        if (running->app == m_lastInput.app && std::ranges::count(running->windows, m_lastInput.window))
            return m_lastInput;
    return {};
}

bool WaylandWorkspace::activateOwnWindow(const QString& title) {
    for (const WaylandToplevels::Toplevel& t : m_toplevels->toplevels())
        if (!t.appId.isEmpty() && m_ownAppIds.contains(t.appId) && t.title == title)
            return m_toplevels->activate(t.id);
    return false;
}

bool WaylandWorkspace::holdsKeyboard(const InputTarget& target) {
    std::lock_guard lock(m_listLock);
    if (!m_activeWindow) return false;
    if (target.window) return target.window == m_activeWindow;
    const Running* running = find(target.app);
    return running && std::ranges::count(running->windows, m_activeWindow) > 0;
}

bool WaylandWorkspace::isTerminal(const InputTarget& target) const {
    std::lock_guard lock(m_listLock);
    if (const Running* running = find(target.app)) return running->terminal;
    for (const auto& [key, running] : m_running)
        if (std::ranges::count(running->windows, target.window)) return running->terminal;
    return false;
}

void WaylandWorkspace::activateForInput(const InputTarget& target, int timeoutMs,
                                        std::function<void(bool)> done) {
    struct Wait {
        std::function<void(bool)> done;
        QMetaObject::Connection changes;
        QPointer<QTimer> deadline;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    // Once, on the main thread, after the current event has been handled.
    auto finish = [wait](bool focused) {
        if (wait->finished) return;
        wait->finished = true;
        QObject::disconnect(wait->changes);
        if (wait->deadline) wait->deadline->deleteLater();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [wait, focused] { wait->done(focused); }, Qt::QueuedConnection);
    };
    uint64_t window = target.window;
    {
        std::lock_guard lock(m_listLock);
        Running* running = find(target.app);
        if (target.app && !running) return finish(false);  // it has quit
        if (!window && running && !running->windows.empty())
            window = running->lastActive && std::ranges::count(running->windows, running->lastActive)
                         ? running->lastActive
                         : running->windows.back();
        if (running && running->app->isHidden()) unhide(running->app);
    }
    if (!window) return finish(false);
    // The window alone names what holds the keyboard from here on.
    const InputTarget aim(target.app, window);
    if (holdsKeyboard(aim)) return finish(true);
    QPointer<WaylandWorkspace> self = this;
    wait->changes = connect(this, &WaylandWorkspace::windowsChanged, this, [self, aim, finish] {
        if (self && self->holdsKeyboard(aim)) finish(true);
    });
    wait->deadline = new QTimer(this);
    wait->deadline->setSingleShot(true);
    connect(wait->deadline, &QTimer::timeout, this,
            [self, aim, finish] { finish(self && self->holdsKeyboard(aim)); });
    wait->deadline->start(timeoutMs);
    if (!m_toplevels->activate(window)) finish(false);
}

}  // namespace quillmar::Platform
