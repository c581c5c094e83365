#include "Platform/Workspace/HostWorkspace.h"

#include "Platform/DesktopSession.h"
#include "Platform/Workspace/ClockWatcher.h"
#include "Platform/Workspace/LoginSessionWatcher.h"
#include "Platform/X11/DockGeometryWatch.h"

#include "Base/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>

// X11 last: its macros (None, Bool, FocusIn ...) clash with Qt's names.
#include <X11/Xlib.h>

namespace quillmar::Platform {
using namespace Qt::StringLiterals;
namespace {

int pidfdOpen(int64_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int pidfdSendSignal(int pidfd, int signalNumber) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

/// Whether the process behind `pidfd` has ended (its pidfd turns readable then).
bool hasExited(int pidfd) {
    if (pidfd < 0) return false;
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

QString procText(int64_t pid, const char* entry) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.read(4096));
}

constexpr int kIconSize = 64;

/// A folder that holds the programs of many packages: a program there has no folder of
/// its own, so nothing else in it belongs to that program.
bool isSharedProgramFolder(const QString& folder) {
    static const QStringList kShared = {
        u"/"_s,
        u"/bin"_s,
        u"/sbin"_s,
        u"/usr"_s,
        u"/usr/bin"_s,
        u"/usr/sbin"_s,
        u"/usr/local/bin"_s,
        u"/usr/local/sbin"_s,
        u"/usr/games"_s,
        u"/usr/local/games"_s,
        u"/usr/libexec"_s,
        u"/usr/lib"_s,
        u"/usr/lib64"_s,
        u"/opt"_s,
        u"/snap/bin"_s,
    };
    if (kShared.contains(folder)) return true;
    for (const QString& entry : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts))
        if (QFileInfo(entry).canonicalFilePath() == folder) return true;
    return QFileInfo(folder).canonicalFilePath() == QFileInfo(QDir::homePath()).canonicalFilePath();
}

}  // namespace

bool HostWorkspace::isTerminalName(const QString& name) {
    static const QStringList kTerminalClasses = {
        u"xterm"_s,          u"uxterm"_s,
        u"urxvt"_s,          u"rxvt"_s,
        u"alacritty"_s,      u"kitty"_s,
        u"gnome-terminal"_s, u"gnome-terminal-server"_s,
        u"konsole"_s,        u"xfce4-terminal"_s,
        u"terminator"_s,     u"tilix"_s,
        u"lxterminal"_s,     u"mate-terminal"_s,
        u"qterminal"_s,      u"st-256color"_s,
        u"foot"_s,           u"org.wezfurlong.wezterm"_s,
        u"sakura"_s,         u"terminology"_s,
    };
    return kTerminalClasses.contains(name, Qt::CaseInsensitive);
}

namespace {

bool isTerminalClass(const X11::WindowClass& wmClass) {
    return HostWorkspace::isTerminalName(wmClass.className) ||
           HostWorkspace::isTerminalName(wmClass.instance);
}

}  // namespace

std::shared_ptr<HostWorkspace> HostWorkspace::open(std::shared_ptr<X11::Connection> connection) {
    if (!connection) connection = X11::Connection::open();
    if (!connection) return nullptr;
    return std::shared_ptr<HostWorkspace>(new HostWorkspace(std::move(connection)));
}

std::shared_ptr<HostWorkspace> HostWorkspace::openWithoutWindows() {
    return std::shared_ptr<HostWorkspace>(new HostWorkspace(nullptr));
}

HostWorkspace::HostWorkspace(std::shared_ptr<X11::Connection> connection) : m_x(std::move(connection)) {
    m_hostName = QHostInfo::localHostName();
    new LoginSessionWatcher(*this, QDBusConnection::systemBus(), QDBusConnection::sessionBus(), this);
    new ClockWatcher(*this, QDBusConnection::systemBus(), this);
    m_self =
        std::make_shared<RunningApplication>(currentProcessIdentifier(), QStringLiteral("com.quillmar.app"),
                                             QStringLiteral("Quillmar"), ActivationPolicy::accessory);
    if (!m_x) return;

    // A change of the client list often comes as two (the mapped order and the
    // stacking order); one scan in the next turn covers both.
    auto* rescanSoon = new QTimer(this);
    rescanSoon->setSingleShot(true);
    rescanSoon->setInterval(0);
    connect(rescanSoon, &QTimer::timeout, this, [this] { rescan(); });

    const X11::Atom clientList = m_x->atom("_NET_CLIENT_LIST");
    const X11::Atom stacking = m_x->atom("_NET_CLIENT_LIST_STACKING");
    const X11::Atom active = m_x->atom("_NET_ACTIVE_WINDOW");
    const X11::Atom desktop = m_x->atom("_NET_CURRENT_DESKTOP");
    connect(m_x.get(), &X11::Connection::rootPropertyChanged, this, [=, this](X11::Atom property) {
        if (property == clientList || property == stacking) rescanSoon->start();
        if (property == stacking) Q_EMIT windowStackingDidChange();
        if (property == active) {
            updateActive();
            m_frontHistory.change(uint32_t(m_x->lastTime()), frontmostApplication());
        }
        if (property == desktop) Q_EMIT activeSpaceDidChange();
    });
    auto* docks = new X11::DockGeometryWatch(m_x, this);
    connect(docks, &X11::DockGeometryWatch::changed, this, &Workspace::dockFramesDidChange);
    const X11::Atom netState = m_x->atom("_NET_WM_STATE");
    const X11::Atom wmState = m_x->atom("WM_STATE");
    connect(m_x.get(), &X11::Connection::windowPropertyChanged, this,
            [=, this](X11::WindowId window, X11::Atom property) {
                if (property != netState && property != wmState) return;
                Running* running = owner(window);
                if (!running) return;
                m_minimizedHistory[window].change(uint32_t(m_x->lastTime()), m_x->isMinimized(window));
                updateHidden(*running);
            });

    rescan();
    // The application in front when we start is known without an announcement.
    const X11::WindowId window = m_x->activeWindow();
    m_activeSeen = window;
    m_activeSeenOurs = window && m_x->windowPid(window) == currentProcessIdentifier();
    if (m_activeSeenOurs) {
        m_frontmost = m_self;
    } else if (window) {
        Running* running = owner(window);
        if (running) m_frontmost = running->app;
        m_lastInput = InputTarget(running ? running->app : nullptr, window);
    }
    m_frontHistory.seed(m_frontmost);
}

HostWorkspace::~HostWorkspace() {
    for (auto& [pid, running] : m_running) {
        running->exitNotifier.reset();
        if (running->pidfd >= 0) ::close(running->pidfd);
    }
}

int64_t HostWorkspace::currentProcessIdentifier() const { return QCoreApplication::applicationPid(); }

std::vector<AppRef> HostWorkspace::runningApplications() const {
    std::lock_guard lock(m_listLock);
    std::vector<AppRef> apps{m_self};
    for (int64_t pid : m_order)
        if (auto it = m_running.find(pid); it != m_running.end()) apps.push_back(it->second->app);
    return apps;
}

AppRef HostWorkspace::frontmostApplication() const {
    std::lock_guard lock(m_listLock);
    return m_frontmost;
}

HostWorkspace::Running* HostWorkspace::find(const AppRef& app) {
    if (!app) return nullptr;
    auto it = m_running.find(app->processIdentifier());
    return it != m_running.end() && it->second->app == app ? it->second.get() : nullptr;
}

const HostWorkspace::Running* HostWorkspace::find(const AppRef& app) const {
    return const_cast<HostWorkspace*>(this)->find(app);
}

HostWorkspace::Running* HostWorkspace::owner(X11::WindowId window) {
    if (!window) return nullptr;
    for (auto& [pid, running] : m_running)
        if (std::find(running->windows.begin(), running->windows.end(), window) != running->windows.end())
            return running.get();
    return nullptr;
}

std::vector<X11::WindowId> HostWorkspace::windows(const AppRef& app) const {
    std::lock_guard lock(m_listLock);
    const Running* running = find(app);
    return running ? running->windows : std::vector<X11::WindowId>{};
}

QIcon HostWorkspace::icon(const AppRef& app) const {
    std::lock_guard lock(m_listLock);
    const Running* running = find(app);
    return running ? running->icon : QIcon();
}

std::vector<QString> HostWorkspace::webBrowsers() const {
    std::vector<QString> out;
    std::lock_guard lock(m_listLock);
    for (const DesktopEntries::Entry& entry : m_entries.entries()) {
        const QStringList& types = entry.mimeTypes;
        if (types.contains(QLatin1String("x-scheme-handler/https")) &&
            types.contains(QLatin1String("text/html")))
            out.push_back(entry.id);
    }
    return out;
}

std::optional<QString> HostWorkspace::applicationLocation(const QString& bundleID) const {
    std::lock_guard lock(m_listLock);
    for (const DesktopEntries::Entry& entry : m_entries.entries()) {
        if (entry.id != bundleID) continue;
        const QStringList arguments = DesktopEntries::launchArguments(entry);
        if (arguments.isEmpty()) return std::nullopt;
        const QString found = QFileInfo(arguments.constFirst()).isAbsolute()
                                  ? arguments.constFirst()
                                  : QStandardPaths::findExecutable(arguments.constFirst());
        // Through the links a launcher in /usr/bin points at, to where the program lives.
        const QString program = QFileInfo(found).canonicalFilePath();
        if (program.isEmpty()) return std::nullopt;
        const QString folder = QFileInfo(program).absolutePath();
        if (isSharedProgramFolder(folder)) return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

std::optional<QString> HostWorkspace::installedApplicationEntry(const QString& bundleID) const {
    std::lock_guard lock(m_listLock);
    for (const DesktopEntries::Entry& entry : m_entries.entries())
        if (entry.id == bundleID) return entry.path;
    return std::nullopt;
}

std::optional<Workspace::InstalledApp> HostWorkspace::installedApplication(const QString& bundleID) const {
    std::lock_guard lock(m_listLock);
    for (const DesktopEntries::Entry& entry : m_entries.entries())
        if (entry.id == bundleID) {
            const QIcon icon = entry.icon.isEmpty()                 ? QIcon()
                               : QFileInfo(entry.icon).isAbsolute() ? QIcon(entry.icon)
                                                                    : QIcon::fromTheme(entry.icon);
            return InstalledApp{entry.name.isEmpty() ? entry.id : entry.name, icon, entry.path};
        }
    return std::nullopt;
}

std::optional<QString> HostWorkspace::installedApplicationNamed(const QString& name) const {
    if (name.trimmed().isEmpty()) return std::nullopt;
    auto same = [&](const QString& s) { return !s.isEmpty() && s.compare(name, Qt::CaseInsensitive) == 0; };
    std::lock_guard lock(m_listLock);
    // A visible entry before a hidden helper that happens to share the name.
    for (bool hidden : {false, true})
        for (const DesktopEntries::Entry& entry : m_entries.entries())
            if (entry.hidden == hidden && (same(entry.id) || same(entry.name))) return entry.id;
    for (const DesktopEntries::Entry& entry : m_entries.entries())
        if (!entry.hidden && (same(entry.startupWMClass) || same(entry.program))) return entry.id;
    return std::nullopt;
}

QString HostWorkspace::applicationListUnavailableReason() const {
    return m_x ? QString() : DesktopSession::windowListUnavailableReason();
}

bool HostWorkspace::canManageWindows() const { return m_x && m_x->supports(m_x->atom("_NET_ACTIVE_WINDOW")); }

std::unique_ptr<HostWorkspace::Running> HostWorkspace::describe(int64_t pid, X11::WindowId window,
                                                                ActivationPolicy policy) {
    auto running = std::make_unique<Running>();
    running->pidfd = pidfdOpen(pid);
    if (running->pidfd < 0 && errno == ESRCH) return nullptr;  // ended before we saw it
    // The number could have been reused between reading the window and opening the
    // pidfd; while the window still names it, its client is the process we hold.
    if (!m_x->exists(window) || m_x->windowPid(window) != pid) {
        if (running->pidfd >= 0) ::close(running->pidfd);
        return nullptr;
    }

    DesktopEntries::Process process;
    const X11::WindowClass wmClass = m_x->windowClass(window);
    process.wmClass = wmClass.className;
    process.wmInstance = wmClass.instance;
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    process.executable = QFileInfo(executable).fileName();
    process.command = QFileInfo(procText(pid, "cmdline").section(QChar(0), 0, 0)).fileName();
    const auto entry = [&] {
        std::lock_guard lock(m_listLock);
        return m_entries.match(process);
    }();

    QString name = entry ? entry->name : wmClass.className;
    if (name.isEmpty()) name = procText(pid, "comm").trimmed();
    QString identifier = entry ? entry->id : wmClass.className;
    if (identifier.isEmpty()) identifier = process.executable;

    if (entry && !entry->icon.isEmpty())
        running->icon =
            QFileInfo(entry->icon).isAbsolute() ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
    if (running->icon.isNull()) {
        const QImage image = m_x->windowIcon(window, kIconSize);
        if (!image.isNull()) running->icon = QIcon(QPixmap::fromImage(image));
    }

    running->terminal =
        (entry && entry->categories.contains(u"TerminalEmulator"_s)) || isTerminalClass(wmClass);

    running->desktopShell =
        (entry && entry->categories.contains(u"FileManager"_s)) ||
        std::ranges::count(m_x->windowType(window), m_x->atom("_NET_WM_WINDOW_TYPE_DESKTOP")) > 0;
    running->app = std::make_shared<RunningApplication>(pid, identifier, name, policy);
    running->app->setBundlePath(executable);
    if (running->pidfd >= 0) {
        running->exitNotifier = std::make_unique<QSocketNotifier>(running->pidfd, QSocketNotifier::Read);
        std::weak_ptr<RunningApplication> weak = running->app;
        connect(running->exitNotifier.get(), &QSocketNotifier::activated, this, [this, pid, weak] {
            // Not inside the notifier's own signal: removing deletes it.
            if (Running* r = find(weak.lock())) r->exitNotifier->setEnabled(false);
            QMetaObject::invokeMethod(
                this,
                [this, pid, weak] {
                    if (find(weak.lock())) remove(pid);
                },
                Qt::QueuedConnection);
        });
    }
    return running;
}

void HostWorkspace::rescan() {
    std::vector<X11::WindowId> stacking = m_x->clientListStacking();
    if (stacking.empty()) stacking = m_x->clientList();

    const int64_t self = currentProcessIdentifier();
    std::map<int64_t, std::vector<X11::WindowId>> byPid;
    std::map<int64_t, bool> shown;  // has a window that belongs in a task list
    const X11::Atom normal = m_x->atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const X11::Atom dialog = m_x->atom("_NET_WM_WINDOW_TYPE_DIALOG");
    for (X11::WindowId window : stacking) {
        const auto pid = m_x->windowPid(window);
        if (!pid || *pid == self) continue;
        // A process number means nothing on another host.
        const QString machine = m_x->clientMachine(window);
        if (!machine.isEmpty() && machine.compare(m_hostName, Qt::CaseInsensitive) != 0 &&
            machine != QLatin1String("localhost"))
            continue;
        byPid[*pid].push_back(window);
        const auto types = m_x->windowType(window);
        const bool ordinary = types.empty() || types.front() == normal || types.front() == dialog;
        if (ordinary && !m_x->hasState(window, "_NET_WM_STATE_SKIP_TASKBAR")) shown[*pid] = true;
    }

    // Processes that ended leave first, so that a new process with a reused number is
    // a new application. One that closed its last window keeps running and stays, its
    // pidfd telling when it ends; without a pidfd its number could be reused unseen.
    std::vector<int64_t> gone;
    for (const auto& [pid, running] : m_running)
        if (hasExited(running->pidfd) || (!byPid.count(pid) && running->pidfd < 0)) gone.push_back(pid);
    for (int64_t pid : gone) remove(pid);
    {
        std::lock_guard lock(m_listLock);
        for (auto& [pid, running] : m_running)
            if (!byPid.count(pid)) running->windows.clear();
    }

    std::vector<AppRef> launched;
    for (auto& [pid, windows] : byPid) {
        auto it = m_running.find(pid);
        if (it == m_running.end()) {
            // Only windows that a task list would show make an application regular.
            auto running = describe(pid, windows.back(),
                                    shown[pid] ? ActivationPolicy::regular : ActivationPolicy::accessory);
            if (!running) continue;
            launched.push_back(running->app);
            std::lock_guard lock(m_listLock);
            it = m_running.emplace(pid, std::move(running)).first;
            m_order.push_back(pid);
        }
        for (X11::WindowId window : windows) {
            m_x->watch(window);
            if (!m_minimizedHistory.count(window)) m_minimizedHistory[window].seed(m_x->isMinimized(window));
        }
        std::lock_guard lock(m_listLock);
        it->second->windows = windows;
    }
    std::erase_if(m_minimizedHistory, [&](const auto& entry) { return !owner(entry.first); });
    for (const AppRef& app : launched) Q_EMIT didLaunchApplication(app);
    for (auto& [pid, running] : m_running) updateHidden(*running);
}

void HostWorkspace::remove(int64_t pid) {
    std::unique_ptr<Running> running;
    {
        std::lock_guard lock(m_listLock);
        auto it = m_running.find(pid);
        if (it == m_running.end()) return;
        running = std::move(it->second);
        m_running.erase(it);
        std::erase(m_order, pid);
    }
    running->exitNotifier.reset();
    if (running->pidfd >= 0) ::close(running->pidfd);
    running->app->markTerminated();
    Q_EMIT didTerminateApplication(running->app);
}

void HostWorkspace::updateHidden(Running& running) {
    if (running.windows.empty()) return;
    const bool hidden = std::all_of(running.windows.begin(), running.windows.end(),
                                    [this](X11::WindowId w) { return m_x->isMinimized(w); });
    if (hidden == running.app->isHidden()) return;
    running.app->setHidden(hidden);
    if (hidden)
        Q_EMIT didHideApplication(running.app);
    else
        Q_EMIT didUnhideApplication(running.app);
}

void HostWorkspace::catchUp() {
    if (m_x) m_x->catchUp();
}

AppRef HostWorkspace::frontmostApplicationAt(uint32_t serverTime) const {
    if (serverTime == 0) return frontmostApplication();
    return m_frontHistory.at(serverTime).value_or(frontmostApplication());
}

std::optional<bool> HostWorkspace::wasMinimizedAt(uint64_t window, uint32_t serverTime) const {
    const auto it = m_minimizedHistory.find(X11::WindowId(window));
    if (serverTime == 0 || it == m_minimizedHistory.end()) return std::nullopt;
    return it->second.at(serverTime);
}

void HostWorkspace::updateActive() {
    const X11::WindowId window = m_x->activeWindow();
    const bool wasOurs =
        std::exchange(m_activeSeenOurs, window && m_x->windowPid(window) == currentProcessIdentifier());
    const X11::WindowId was = std::exchange(m_activeSeen, window);
    if (!window) {
        // Focus on the desktop: the last application stays in front. Handed there from another
        // program's window, the keyboard is in no window; once that window is out of sight too
        // (minimised, closed, on another desktop), text chosen now has nowhere to go (see
        // lastInputTarget). From one of ours (a closing bar) it goes back where it came from.
        if (was && !wasOurs) {
            std::lock_guard lock(m_listLock);
            m_inputLeft = true;
        }
        return;
    }
    AppRef app;
    if (m_activeSeenOurs) {
        app = m_self;
    } else {
        Running* running = owner(window);
        if (!running) {
            rescan();  // activated before its client-list change reached us
            running = owner(window);
        }
        std::lock_guard lock(m_listLock);
        if (running) {
            app = running->app;
            running->lastActive = window;
        }
        // Text the user chooses in our windows goes here, process or not.
        m_lastInput = InputTarget(app, window);
        m_inputLeft = false;
    }
    if (!app) {
        // A window that names no process (no _NET_WM_PID): whoever it is, it is not
        // the application that was in front before.
        {
            std::lock_guard lock(m_listLock);
            m_frontmost.reset();
        }
        if (window) Q_EMIT didActivateWindowWithoutProcess(window);
        return;
    }
    {
        std::lock_guard lock(m_listLock);
        if (app == m_frontmost) return;
        m_frontmost = app;
    }
    Q_EMIT didActivateApplication(app);
}

bool HostWorkspace::outOfSight(X11::WindowId window) const {
    if (!m_x->exists(window) || m_x->isMinimized(window)) return true;
    const std::optional<unsigned long> on = m_x->windowDesktop(window);
    const std::optional<unsigned long> shown = m_x->currentDesktop();
    return on && shown && *on != 0xFFFFFFFFUL && *on != *shown;
}

X11::WindowId HostWorkspace::targetWindow(const Running& running) const {
    const auto& windows = running.windows;
    if (running.lastActive && std::find(windows.begin(), windows.end(), running.lastActive) != windows.end())
        return running.lastActive;
    return windows.empty() ? 0 : windows.back();
}

bool HostWorkspace::requestActivation(X11::WindowId window) {
    // Source 2: a request on the user's behalf (a pager or task list), which window
    // managers honour without their focus-stealing checks. The server's own time
    // makes it the latest request; an old or zero time may be refused as stale.
    return m_x->sendRootMessage(
        window, m_x->atom("_NET_ACTIVE_WINDOW"),
        {2, static_cast<long>(m_x->serverTime()), static_cast<long>(m_x->activeWindow()), 0, 0});
}

bool HostWorkspace::activate(const AppRef& app) {
    Running* running = find(app);
    if (!running || running->windows.empty() || !canManageWindows()) return false;
    if (app->isHidden()) unhide(app);
    return requestActivation(targetWindow(*running));
}

bool HostWorkspace::holdsKeyboard(const InputTarget& target) {
    if (!m_x) return false;
    const X11::WindowId focus = m_x->inputFocus();
    if (focus <= 1) return false;  // no focus, or the pointer's window
    if (target.window) return m_x->isWithin(focus, target.window);
    const Running* running = find(target.app);
    if (!running) return false;
    return std::any_of(running->windows.begin(), running->windows.end(),
                       [&](X11::WindowId window) { return m_x->isWithin(focus, window); });
}

bool HostWorkspace::isTerminal(const InputTarget& target) const {
    if (const Running* running = find(target.app)) return running->terminal;
    return !target.app && target.window && m_x && isTerminalClass(m_x->windowClass(target.window));
}

QIcon HostWorkspace::windowIcon(uint64_t window) const {
    const QImage image = window && m_x ? m_x->windowIcon(window, kIconSize) : QImage();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

InputTarget HostWorkspace::lastInputTarget() const {
    InputTarget last;
    bool left = false;
    {
        std::lock_guard lock(m_listLock);
        last = m_lastInput;
        left = m_inputLeft;
    }
    // A window closed since is no target: nothing would take the text.
    if (!last.window || !m_x || !m_x->exists(last.window)) return {};
    // The keyboard left it for no window, and it went out of sight: every window minimised,
    // say. Judged now, not when the window manager announced no window: it may announce that
    // before the window's state, and a change read late can make "that window, one of ours,
    // none" look like "that window, none" while the window is still where text should go.
    if (left && outOfSight(last.window)) return {};
    return last;
}

void HostWorkspace::activateForInput(const InputTarget& target, int timeoutMs,
                                     std::function<void(bool)> done) {
    struct Wait {
        std::function<void(bool)> done;
        int handler = 0;
        QPointer<QTimer> deadline;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    QPointer<HostWorkspace> self = this;
    // Once, on the main thread, after the current event has been handled.
    auto finish = [self, wait](bool focused) {
        if (wait->finished) return;
        wait->finished = true;
        if (self && wait->handler) self->m_x->removeEventHandler(wait->handler);
        if (wait->deadline) wait->deadline->deleteLater();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [wait, focused] { wait->done(focused); }, Qt::QueuedConnection);
    };

    if (!canManageWindows()) return finish(false);
    X11::WindowId window = target.window;
    Running* running = find(target.app);
    if (target.app && !running) return finish(false);  // it has quit
    if (window) {
        if (!m_x->exists(window)) return finish(false);
    } else {
        if (!running || running->windows.empty()) return finish(false);
        window = targetWindow(*running);
    }
    if (running && running->app->isHidden()) unhide(running->app);
    // The window alone names what holds the keyboard from here on.
    const InputTarget aim(target.app, window);
    // From here on a focus change into the window or any window inside it is
    // reported to us; the check below then sees every change before it.
    m_x->watch(window, FocusChangeMask);
    if (holdsKeyboard(aim)) return finish(true);

    const X11::Atom active = m_x->atom("_NET_ACTIVE_WINDOW");
    wait->handler = m_x->addEventHandler([self, aim, finish, active](const XEvent& event) {
        const bool focusMoved = event.type == FocusIn;
        const bool announced = event.type == PropertyNotify && event.xproperty.atom == active;
        if (!self || !(focusMoved || announced)) return;
        if (self->holdsKeyboard(aim)) finish(true);
    });
    wait->deadline = new QTimer(this);
    wait->deadline->setSingleShot(true);
    connect(wait->deadline, &QTimer::timeout, this,
            [self, aim, finish] { finish(self && self->holdsKeyboard(aim)); });
    wait->deadline->start(timeoutMs);
    if (!requestActivation(window)) finish(false);
}

bool HostWorkspace::isDesktopShell(const AppRef& app) const {
    const Running* running = find(app);
    return running && running->desktopShell;
}

bool HostWorkspace::hide(const AppRef& app) {
    Running* running = find(app);
    if (!running || running->windows.empty()) return false;
    bool sent = true;
    for (X11::WindowId window : running->windows)
        if (!m_x->isMinimized(window)) sent = m_x->iconify(window) && sent;
    return sent;
}

bool HostWorkspace::unhide(const AppRef& app) {
    Running* running = find(app);
    if (!running || running->windows.empty()) return false;
    // Mapping a minimised window asks the window manager to bring it back.
    for (X11::WindowId window : running->windows)
        if (m_x->isMinimized(window)) m_x->map(window);
    return true;
}

bool HostWorkspace::signal(const AppRef& app, int signalNumber) {
    Running* running = find(app);
    if (!running || running->pidfd < 0) return false;
    if (pidfdSendSignal(running->pidfd, signalNumber) == 0) return true;
    if (errno == ESRCH) remove(app->processIdentifier());  // it has ended meanwhile
    return false;
}

bool HostWorkspace::terminate(const AppRef& app) {
    Running* running = find(app);
    if (!running || running->pidfd < 0) return false;
    if (hasExited(running->pidfd)) {
        remove(app->processIdentifier());  // it has ended meanwhile
        return false;
    }
    // Asked as the user would: each window is closed as by its close button, so the
    // program can ask to save first. A program with no window to ask gets SIGTERM.
    bool asked = false;
    for (X11::WindowId window : running->windows) asked = m_x->requestClose(window) || asked;
    if (!asked) return signal(app, SIGTERM);
    // The pidfd goes with the entry once the last window closes; the check below keeps
    // its own.
    const int pidfd = ::fcntl(running->pidfd, F_DUPFD_CLOEXEC, 0);
    if (pidfd < 0) return true;
    const int64_t pid = app->processIdentifier();
    QPointer<HostWorkspace> self = this;
    QTimer::singleShot(int(kQuitGraceSeconds * 1000), this, [self, pidfd, pid] {
        // Still running with no window of its own left: it closed its windows but
        // stays, so it is ended. A window still open is the program asking the user
        // (a save prompt), and that answer is the user's.
        if (self && !hasExited(pidfd) && !self->hasClientWindow(pid)) pidfdSendSignal(pidfd, SIGTERM);
        ::close(pidfd);
    });
    return true;
}

bool HostWorkspace::hasClientWindow(int64_t pid) {
    if (!m_x) return false;
    for (X11::WindowId window : m_x->clientList())
        if (m_x->windowPid(window) == pid) return true;
    return false;
}

bool HostWorkspace::forceTerminate(const AppRef& app) { return signal(app, SIGKILL); }

QString HostWorkspace::openerFailure(bool xdgOpen, const Shell::Result& result) {
    if (result.status == -1) return QStringLiteral("The program that opens links could not start.");
    if (result.timedOut) return QStringLiteral("No application answered in time.");
    if (xdgOpen) {
        // xdg-open's documented exit codes.
        switch (result.status) {
            case 2: return QStringLiteral("The file doesn't exist.");
            case 3: return QStringLiteral("No application is set up to open it.");
            case 4: return QStringLiteral("The application that opens it failed.");
            default: break;
        }
    }
    const QString said = result.error.trimmed().section(u'\n', 0, 0);
    return said.isEmpty() ? QStringLiteral("No application could open it.") : said;
}

bool HostWorkspace::openURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    const QString uri = url.toString(QUrl::FullyEncoded);
    QPointer<HostWorkspace> self = this;
    // gio returns once a handler has the URL, and answers whether one took it.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        Shell::run(gio, {QStringLiteral("open"), uri}, std::nullopt, kOpenerSeconds, Shell::Leftovers::Keep)
            .then(this, [self, url](const Shell::Result& result) {
                if (self && !result.succeeded()) Q_EMIT self->openFailed(url, openerFailure(false, result));
            });
        return true;
    }
    // xdg-open may stay for the life of the program it starts, so it is never
    // ended; it fails quickly when nothing opens the URL, and that is reported.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) return false;
    QElapsedTimer started;
    started.start();
    Shell::run(xdgOpen, {uri}, std::nullopt, std::numeric_limits<double>::infinity(), Shell::Leftovers::Keep)
        .then(this, [self, url, started](const Shell::Result& result) {
            // A program it ran and that ended long after is not a failure to open.
            if (self && !result.succeeded() && started.elapsed() < kOpenerSeconds * 1000)
                Q_EMIT self->openFailed(url, openerFailure(true, result));
        });
    return true;
}

}  // namespace quillmar::Platform
