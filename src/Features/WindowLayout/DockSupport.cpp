#include "Features/WindowLayout/DockSupport.h"

#include "Base/MonotonicClock.h"
#include "Base/SerialQueue.h"
#include "Features/WindowLayout/WindowAccess.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
// The window server lists dock-type windows at this layer.
constexpr int dockLayer = 20;
// How near a screen edge a dock window has to lie to count as sitting on it.
constexpr double kEdgeSlack = 2;
// The scheme of the URL of a program known only by its windows' class.
constexpr auto kClassScheme = "window-class"_L1;

/// Inside a rectangle of bottom-left coordinates as the system's mouse test counts it:
/// the left and top edges belong to it, the right and bottom edges do not.
bool mouseInRect(QPointF p, const QRectF& r) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() > r.top() && p.y() <= r.bottom();
}

QString cleanPath(const QUrl& url) {
    return QDir::cleanPath(url.adjusted(QUrl::NormalizePathSegments).path());
}

/// The serial queue for the questions the features ask the dock's interface.
SerialQueue& dockQueue() {
    static SerialQueue queue(u"com.quillmar.windows.dock"_s);
    return queue;
}
}  // namespace

// ---- DockSupport

namespace DockSupport {

int64_t dockProcess(const std::vector<Platform::WindowInfo>& windows, int64_t ownPid) {
    for (const Platform::WindowInfo& w : windows)
        if (w.layer == dockLayer && w.pid > 0 && w.pid != ownPid) return w.pid;
    return 0;
}

QString iconsUnavailableReason(bool dockRuns, const QString& dockName) {
    if (!dockRuns) return u"No dock or task bar runs on this desktop, so there are no app icons to watch."_s;
    const QString bar = dockName.isEmpty() ? u"this desktop's task bar"_s : dockName;
    return u"Quillmar can't read which app's icon is under the pointer in %1, so it can't act on its icons."_s
        .arg(bar);
}

QString iconsReadByNoAppReason() {
    return u"This desktop lets no app read other programs' bars and docks, so Quillmar can't tell which "
           u"app's icon is under the pointer."_s;
}

QString iconsUnavailableReason() {
    const Platform::Services& services = Platform::services();
    // Where no other program's interface can be read, a bar that runs would not help.
    if (services.accessibility && !services.accessibility->unavailableReason().isEmpty())
        return iconsReadByNoAppReason();
    if (!services.windowServer || !services.workspace) return iconsUnavailableReason(false, {});
    DockGeometry& geometry = DockGeometry::shared();
    geometry.refreshIfStale();
    const std::optional<int32_t> any = geometry.anyDockPID();
    if (!any) return iconsUnavailableReason(false, {});
    if (const std::optional<int32_t> docked = geometry.dockPID())
        if (DockAvailability::shared().readable(*docked) == true) return {};
    QString name;
    if (const Platform::AppRef app = services.workspace->application(*any)) name = app->localizedName();
    return iconsUnavailableReason(true, name);
}

void refreshAvailability() { (void)iconsUnavailableReason(); }

QString spaceOrderReason() {
    return u"Workspaces on this desktop never rearrange themselves, so they always stay in the order "
           u"you set. There is nothing to turn on."_s;
}

}  // namespace DockSupport

// ---- DockGeometry

QString DockGeometry::rawValue(Orientation orientation) {
    switch (orientation) {
        case Orientation::bottom: return u"bottom"_s;
        case Orientation::left: return u"left"_s;
        case Orientation::right: return u"right"_s;
        case Orientation::top: return u"top"_s;
    }
    return u"bottom"_s;
}

std::optional<DockGeometry::Orientation> DockGeometry::orientationFromRaw(const QString& raw) {
    for (Orientation o : {Orientation::bottom, Orientation::left, Orientation::right})
        if (rawValue(o) == raw) return o;
    return std::nullopt;
}

DockGeometry::DockGeometry() : now([] { return processUptime(); }) {}

DockGeometry& DockGeometry::shared() {
    static DockGeometry geometry;
    return geometry;
}

void DockGeometry::reset() {
    auto clock = std::move(now);
    *this = DockGeometry();
    now = std::move(clock);
    DockAvailability::shared().forget();
}

std::optional<HoveredDockItem> DockGeometry::hoveredAt(QPointF point, int32_t dockPID) const {
    if (!hovered || hovered->dockPID != dockPID || !hovered->item.frame.contains(point)) return std::nullopt;
    return hovered;
}

void DockGeometry::refreshIfStale() {
    const double t = now();
    if (t - readAt <= kReadInterval) return;
    readAt = t;
    read();
}

void DockGeometry::read() {
    // Every read replaces what was known, so a dock that went away leaves the defaults.
    orientation = Orientation::bottom;
    tileSize = 48;
    largeSize = 64;
    magnification = false;
    m_docked = false;
    m_dockWindowPID.reset();
    m_anyDock.reset();
    edges.clear();
    const auto& services = Platform::services();
    if (!services.windowServer || !services.workspace) return;
    const int64_t own = services.workspace->currentProcessIdentifier();
    const std::vector<Platform::ScreenInfo> all = services.windowServer->screens();
    const double H = all.empty() ? 0.0 : all.front().frame.bottom();
    for (const Platform::WindowInfo& w : services.windowServer->list(false)) {
        if (w.layer != dockLayer || w.pid <= 0 || w.pid == own || w.bounds.isEmpty()) continue;
        if (m_docked && w.pid != *m_dockWindowPID) continue;
        if (!m_anyDock) m_anyDock = w.pid;
        // The dock window in bottom-left coordinates, on the screen that holds its middle.
        const QRectF r(w.bounds.x(), H - w.bounds.bottom(), w.bounds.width(), w.bounds.height());
        const auto screen = std::find_if(all.begin(), all.end(), [&](const Platform::ScreenInfo& s) {
            return s.frame.contains(r.center());
        });
        if (screen == all.end()) continue;
        const QRectF f = screen->frame;
        const bool wide = r.width() >= r.height();
        std::optional<Orientation> edge;
        if (wide && std::abs(r.top() - f.top()) <= kEdgeSlack)
            edge = Orientation::bottom;
        else if (!wide && std::abs(r.left() - f.left()) <= kEdgeSlack)
            edge = Orientation::left;
        else if (!wide && std::abs(r.right() - f.right()) <= kEdgeSlack)
            edge = Orientation::right;
        // Task bars here sit along the top edge as often as along the bottom one.
        else if (wide && std::abs(r.bottom() - f.bottom()) <= kEdgeSlack)
            edge = Orientation::top;
        if (!edge) continue;
        if (std::find(edges.begin(), edges.end(), *edge) == edges.end()) edges.push_back(*edge);
        if (m_docked) continue;
        orientation = *edge;
        tileSize = wide ? r.height() : r.width();
        m_docked = true;
        m_dockWindowPID = w.pid;
        m_anyDock = w.pid;
    }
}

bool DockGeometry::isInStrip(QPointF point) { return edgeAt(point).has_value(); }

std::optional<DockGeometry::Orientation> DockGeometry::edgeAt(QPointF point) {
    refreshIfStale();
    const double t = now();
    if (t - screensReadAt > kScreensInterval) {
        const auto& server = Platform::services().windowServer;
        std::vector<Platform::ScreenInfo> fresh =
            server ? server->screens() : std::vector<Platform::ScreenInfo>{};
        // A bar that moved to another edge changes what the screens keep free: the dock is read
        // again now rather than at its next turn.
        const bool moved = !screens.empty() && !std::equal(screens.begin(), screens.end(), fresh.begin(),
                                                           fresh.end(), [](const auto& a, const auto& b) {
                                                               return a.visibleFrame == b.visibleFrame;
                                                           });
        screens = std::move(fresh);
        screensReadAt = t;
        if (moved) {
            readAt = t;
            read();
        }
    }
    const auto screen = std::find_if(screens.begin(), screens.end(), [&](const Platform::ScreenInfo& s) {
        return mouseInRect(point, s.frame);
    });
    if (screen == screens.end()) return std::nullopt;
    if (edges.empty()) return inBand(orientation, point, *screen) ? std::optional(orientation) : std::nullopt;
    for (Orientation edge : edges)
        if (inBand(edge, point, *screen)) return edge;
    return std::nullopt;
}

bool DockGeometry::inBand(Orientation edge, QPointF point, const Platform::ScreenInfo& screen) const {
    const QRectF frame = screen.frame, visible = screen.visibleFrame;
    double reserved = 0;
    switch (edge) {
        case Orientation::bottom: reserved = visible.top() - frame.top(); break;
        case Orientation::left: reserved = visible.left() - frame.left(); break;
        case Orientation::right: reserved = frame.right() - visible.right(); break;
        case Orientation::top: reserved = frame.bottom() - visible.bottom(); break;
    }
    double band = 0;
    if (reserved > 8) {
        band = reserved + 2;
    } else {
        const double icon = magnification && largeSize > tileSize ? largeSize : tileSize;
        band = std::max(1.5 * icon + 60, 160.0);
    }
    double distance = 0;
    switch (edge) {
        case Orientation::bottom: distance = point.y() - frame.top(); break;
        case Orientation::left: distance = point.x() - frame.left(); break;
        case Orientation::right: distance = frame.right() - point.x(); break;
        case Orientation::top: distance = frame.bottom() - point.y(); break;
    }
    return distance <= band;
}

std::optional<int32_t> DockGeometry::dockPID() {
    const auto& workspace = Platform::services().workspace;
    if (cachedPID && workspace && workspace->application(*cachedPID)) return cachedPID;
    // Gone, or not known yet: the window list is read again, though not more than once
    // a second while no dock is found.
    const double t = now();
    if (t - m_forcedReadAt >= 1) {
        m_forcedReadAt = t;
        readAt = t;
        read();
    }
    cachedPID = m_docked ? m_dockWindowPID : std::nullopt;
    return cachedPID;
}

QString DockGeometry::identifier(const QUrl& url) {
    if (url.scheme() == u"application"_s) return url.path();
    if (!url.isLocalFile()) return {};
    const QString path = cleanPath(url);
    if (!path.endsWith(u".desktop"_s)) return {};
    return Platform::DesktopEntries::fileId(path);
}

std::vector<Platform::AppRef> DockGeometry::runningApps(const QUrl& url) {
    std::vector<Platform::AppRef> out;
    const auto& workspace = Platform::services().workspace;
    if (!workspace || !url.isValid()) return out;
    const std::vector<Platform::AppRef> running = workspace->runningApplications();
    // The application whose desktop entry is this very file.
    if (url.isLocalFile()) {
        const QString path = cleanPath(url);
        for (const Platform::AppRef& app : running) {
            if (!app || app->isTerminated() || app->bundleIdentifier().isEmpty()) continue;
            const auto installed = workspace->installedApplication(app->bundleIdentifier());
            if (installed && !installed->path.isEmpty() && QDir::cleanPath(installed->path) == path)
                out.push_back(app);
        }
        if (!out.empty()) return out;
    }
    // Else by the identifier the URL names: the same entry installed at another place.
    const QString id = identifier(url);
    if (id.isEmpty()) return out;
    for (const Platform::AppRef& app : running)
        if (app && !app->isTerminated() && app->bundleIdentifier() == id) out.push_back(app);
    return out;
}

QUrl DockGeometry::classURL(const QString& windowClass) {
    QUrl url;
    url.setScheme(QString(kClassScheme));
    url.setPath(windowClass);
    return url;
}

std::vector<int32_t> DockGeometry::runningPIDs(const QUrl& url) {
    const QString key = url.toString();
    const double t = now();
    if (auto it = appsByURL.find(key); it != appsByURL.end() && t - it->second.at < kAppsInterval)
        return it->second.pids;
    const auto& workspace = Platform::services().workspace;
    const int64_t own = workspace ? workspace->currentProcessIdentifier() : 0;
    std::vector<int32_t> pids;
    if (url.scheme() == kClassScheme) {
        const int32_t program = WindowCatalog::classKey(url.path());
        for (const AppSnapshot& a : WindowCatalog::processlessApps(0))
            if (a.pid == program) pids.push_back(program);
    }
    for (const Platform::AppRef& app : runningApps(url))
        if (app->processIdentifier() != own) pids.push_back(int32_t(app->processIdentifier()));
    if (appsByURL.size() > kAppsCacheLimit) appsByURL.clear();
    appsByURL[key] = {pids, t};
    return pids;
}

// ---- DockAX

namespace DockAX {

namespace {
const QStringList kTileRoles = {u"AXButton"_s, u"AXToggleButton"_s, u"AXListItem"_s, u"AXImage"_s};

QString text(const std::optional<Platform::UIValue>& value) {
    if (value)
        if (const QString* s = std::get_if<QString>(&*value)) return *s;
    return {};
}
}  // namespace

bool isTile(const Platform::UIElementRef& element) {
    if (!element) return false;
    const QString role = AX::string(element, u"AXRole"_s).value_or(QString());
    if (role == u"AXDockItem"_s) return true;
    if (!kTileRoles.contains(role)) return false;
    if (AX::string(element, u"AXTitle"_s).value_or(QString()).trimmed().isEmpty()) return false;
    // An icon inside a button is part of that button's tile.
    const Platform::UIElementRef parent = AX::element(element, u"AXParent"_s);
    return parent && !kTileRoles.contains(AX::string(parent, u"AXRole"_s).value_or(QString()));
}

std::optional<QUrl> applicationURL(const QString& name, const QString& description) {
    const auto& workspace = Platform::services().workspace;
    if (!workspace) return std::nullopt;
    // The hit tests ask this on queues of their own: the entry alone, as an icon is made
    // on the main thread only.
    auto installedURL = [&](const QString& id) -> std::optional<QUrl> {
        if (const auto path = workspace->installedApplicationEntry(id)) return QUrl::fromLocalFile(*path);
        return std::nullopt;
    };
    // A description that names a desktop file ("org.example.Editor.desktop") says it all.
    const QString said = description.trimmed();
    if (said.endsWith(u".desktop"_s) && !said.contains(u' '))
        if (auto url = installedURL(said.chopped(8))) return url;
    const QString n = name.trimmed();
    if (n.isEmpty()) return std::nullopt;
    // A running application of that name first: several entries may share a name, and
    // the one the workspace matched to the running program is the one its icon means.
    for (const Platform::AppRef& app : workspace->runningApplications())
        if (app && !app->isTerminated() && !app->bundleIdentifier().isEmpty() &&
            app->localizedName().compare(n, Qt::CaseInsensitive) == 0) {
            if (auto url = installedURL(app->bundleIdentifier())) return url;
            return QUrl(u"application:"_s + app->bundleIdentifier());
        }
    if (const auto id = workspace->installedApplicationNamed(n))
        if (auto url = installedURL(*id)) return url;
    // A task list names a button that holds a single window after that window's title:
    // the application is the one whose window bears it. A window that names no process
    // stands for its program by its class, as does a button named after that class.
    if (const auto& server = Platform::services().windowServer)
        for (const Platform::WindowInfo& w : server->list(false)) {
            if (w.layer != 0) continue;
            if (w.pid == 0 && !w.windowClass.isEmpty() &&
                ((w.title && w.title->trimmed() == n) || w.windowClass.compare(n, Qt::CaseInsensitive) == 0))
                return DockGeometry::classURL(w.windowClass);
            if (w.pid <= 0 || !w.title || w.title->trimmed() != n) continue;
            const Platform::AppRef app = workspace->application(w.pid);
            if (!app || app->isTerminated() || app->bundleIdentifier().isEmpty()) continue;
            if (auto url = installedURL(app->bundleIdentifier())) return url;
            return QUrl(u"application:"_s + app->bundleIdentifier());
        }
    return std::nullopt;
}

DockLayoutKey layoutKey(int32_t dockPID) {
    DockLayoutKey key;
    const auto& services = Platform::services();
    if (!services.windowServer || !services.workspace) return key;
    const int64_t own = services.workspace->currentProcessIdentifier();
    for (const Platform::WindowInfo& w : services.windowServer->list(false)) {
        if (w.pid == dockPID && w.layer == dockLayer)
            key.windows.emplace_back(w.id, w.bounds);
        else if (w.layer == 0 && w.pid != own)
            key.windows.emplace_back(w.id, QRectF());  // a button may come or go with it, not move
    }
    if (const auto spaces = services.windowServer->visibleSpaces()) key.desktops = spaces->current;
    return key;
}

std::optional<DockItem> item(QPointF point, int32_t dockPID) {
    const auto& accessibility = Platform::services().accessibility;
    if (!accessibility || dockPID <= 0) return std::nullopt;
    const Platform::UIElementRef app = accessibility->interfaceElement(dockPID);
    if (!app) return std::nullopt;
    app->setMessagingTimeout(kApplicationTimeout);
    Platform::UIElementRef element = app->elementAtPosition(point);
    if (!element) return std::nullopt;
    element->setMessagingTimeout(kElementTimeout);
    Platform::UIElementRef tile;
    for (int looked = 1; looked <= kMaxWalk; ++looked) {
        if (isTile(element)) {
            tile = element;
            break;
        }
        if (looked == kMaxWalk) return std::nullopt;
        const Platform::UIElementRef parent = AX::element(element, u"AXParent"_s);
        if (!parent || parent->processIdentifier() != dockPID || Platform::sameElement(parent, app))
            return std::nullopt;
        parent->setMessagingTimeout(kElementTimeout);
        element = parent;
    }
    const auto v = AX::values(
        tile, {u"AXSubrole"_s, u"AXURL"_s, u"AXPosition"_s, u"AXSize"_s, u"AXTitle"_s, u"AXDescription"_s});
    const auto position = AX::point(v[2]);
    const auto size = AX::size(v[3]);
    if (!position || !size) return std::nullopt;
    DockItem found;
    found.element = tile;
    found.frame = QRectF(*position, *size);
    if (const QString url = text(v[1]); !url.isEmpty()) found.url = QUrl(url);
    found.isApplication = text(v[0]) == u"AXApplicationDockItem"_s;
    // Docks here do not say which application a tile stands for: its name tells.
    if (!found.url && text(v[0]).isEmpty()) {
        found.url = applicationURL(text(v[4]), text(v[5]));
        found.isApplication = found.url.has_value();
    }
    return found;
}

bool showsTiles(int32_t dockPID, int maxElements) {
    const auto& accessibility = Platform::services().accessibility;
    if (!accessibility || dockPID <= 0) return false;
    const Platform::UIElementRef app = accessibility->interfaceElement(dockPID);
    if (!app) return false;
    std::vector<Platform::UIElementRef> level{app};
    int seen = 0;
    for (int depth = 0; depth < 10 && !level.empty(); ++depth) {
        std::vector<Platform::UIElementRef> next;
        for (const Platform::UIElementRef& element : level) {
            if (++seen > maxElements) return false;
            element->setMessagingTimeout(kElementTimeout);
            if (depth > 0 && isTile(element)) return true;
            for (const Platform::UIElementRef& child : AX::elements(element, u"AXChildren"_s))
                if (child) next.push_back(child);
        }
        level = std::move(next);
    }
    return false;
}

}  // namespace DockAX

// ---- DockAvailability

DockAvailability::DockAvailability() {
    prober = [this](int32_t pid, std::function<void(bool)> done) {
        dockQueue().async<bool>([pid] { return DockAX::showsTiles(pid); }, this, std::move(done));
    };
    if (const auto& workspace = Platform::services().workspace) {
        auto again = [this] {
            // A dock that starts or quits changes the answer; its window list is read anew,
            // once its windows are up.
            DockGeometry::shared().readAt = -std::numeric_limits<double>::infinity();
            m_probedAt = -std::numeric_limits<double>::infinity();
            m_launchedAt = DockGeometry::shared().now();
            QTimer::singleShot(1500, this, [this] {
                DockGeometry::shared().readAt = -std::numeric_limits<double>::infinity();
                recheck();
            });
        };
        connect(workspace.get(), &Platform::Workspace::didLaunchApplication, this, again);
        connect(workspace.get(), &Platform::Workspace::didTerminateApplication, this, again);
    }
}

DockAvailability& DockAvailability::shared() {
    static DockAvailability* availability = new DockAvailability;
    return *availability;
}

std::optional<bool> DockAvailability::readable(int32_t dockPID) {
    const double t = DockGeometry::shared().now();
    if (m_pid != dockPID) {
        m_pid = dockPID;
        m_readable.reset();
        m_probedAt = -std::numeric_limits<double>::infinity();
    }
    if (t - m_probedAt > DockGeometry::kReadInterval) probe();
    return m_readable;
}

void DockAvailability::forget() {
    m_pid.reset();
    m_readable.reset();
    m_probedAt = -std::numeric_limits<double>::infinity();
    m_launchedAt = -std::numeric_limits<double>::infinity();
    m_probing = false;
    m_reason.reset();
}

void DockAvailability::recheck() {
    const QString reason = DockSupport::iconsUnavailableReason();
    if (m_reason == reason) return;
    const bool known = m_reason.has_value();
    m_reason = reason;
    if (known) Q_EMIT changed();
}

void DockAvailability::probe() {
    if (m_probing || !m_pid || !prober) return;
    m_probing = true;
    m_probedAt = DockGeometry::shared().now();
    const int32_t pid = *m_pid;
    // The bus connection is made here, on the main thread, before any question.
    if (const auto& accessibility = Platform::services().accessibility) accessibility->watchFocus();
    QPointer<DockAvailability> self(this);
    prober(pid, [self, pid](bool readable) {
        if (!self) return;
        self->m_probing = false;
        if (self->m_pid != pid) return;
        const bool changed = self->m_readable != readable;
        self->m_readable = readable;
        // A task bar that just started puts its buttons on the accessibility bus a little
        // later: it is asked again every 2 s for its first half minute.
        if (!readable && DockGeometry::shared().now() - self->m_launchedAt < 30)
            QTimer::singleShot(2000, self, [self] {
                if (!self) return;
                self->m_probedAt = -std::numeric_limits<double>::infinity();
                self->recheck();
            });
        if (changed) {
            self->m_reason = DockSupport::iconsUnavailableReason();
            Q_EMIT self->changed();
        } else {
            self->recheck();
        }
    });
}

}  // namespace quillmar
