#pragma once

#include "Platform/Accessibility/UIElement.h"
#include "Platform/WindowServer/WindowServer.h"
#include "Platform/Workspace/Workspace.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quillmar {

/// What the window server tells about the desktop's dock or task bar: a dock-type
/// window of another program.
namespace DockSupport {

/// The process of the first dock-type window in `windows` that is not `ownPid`'s
/// (this application's own bar is one where the desktop has no tray); 0 for none.
int64_t dockProcess(const std::vector<Platform::WindowInfo>& windows, int64_t ownPid);

/// Why the features that watch the dock's icons cannot work here: with no dock
/// running, or with `dockName` naming the one that runs (empty when it has no name).
QString iconsUnavailableReason(bool dockRuns, const QString& dockName);
/// The same where the desktop lets no app read other programs' interfaces, docks included.
QString iconsReadByNoAppReason();

/// The reason for the running desktop: empty while a dock runs at an edge of a screen and
/// its icons can be read. Answers from what was last found out, and has
/// it looked at again in the background when that is old.
QString iconsUnavailableReason();

/// Starts finding out in the background whether the dock's icons can be read, so that
/// the reason is known by the time a person looks for it.
void refreshAvailability();

/// Why holding the workspace order needs nothing here: desktops on this system
/// never rearrange themselves by recent use.
QString spaceOrderReason();

}  // namespace DockSupport

/// One dock icon under a point.
struct DockItem {
    Platform::UIElementRef element;
    QRectF frame;  ///< top-left coordinates
    std::optional<QUrl> url;
    bool isApplication = false;
};

/// What the places of a dock's icons follow: the frames of its windows, which windows it may show
/// a button for and the desktop shown. Read from the window server alone, which answers while the
/// dock is busy.
struct DockLayoutKey {
    std::vector<std::pair<uint32_t, QRectF>> windows;
    std::set<uint64_t> desktops;
    bool operator==(const DockLayoutKey&) const = default;
};

/// The icon the pointer's last hit test found, and the dock's layout then: a press inside that
/// icon takes it rather than asking the dock again while the layout stands.
struct HoveredDockItem {
    DockItem item;
    int32_t dockPID = 0;
    DockLayoutKey layout;
};

/// Where the dock is, cheaply enough for every pointer movement: the screen edge of the
/// other program's dock-type window, the band it reserves (the screens' visible frames),
/// its process, and which processes belong to a dock icon's application. Everything is
/// cached for short fixed times. Main thread.
class DockGeometry {
public:
    enum class Orientation { bottom, left, right, top };
    static QString rawValue(Orientation orientation);
    static std::optional<Orientation> orientationFromRaw(const QString& raw);

    static DockGeometry& shared();

    Orientation orientation = Orientation::bottom;
    /// The dock's thickness, in points (its icons' size where it reserves nothing).
    double tileSize = 48;
    double largeSize = 64;
    bool magnification = false;
    double readAt = -std::numeric_limits<double>::infinity();
    std::optional<int32_t> cachedPID;
    /// Bottom-left coordinates, in the order the window server lists the screens.
    std::vector<Platform::ScreenInfo> screens;
    double screensReadAt = -std::numeric_limits<double>::infinity();
    struct Apps {
        std::vector<int32_t> pids;
        double at = 0;
    };
    std::map<QString, Apps> appsByURL;
    /// What the last hover over the dock found there; none after it found nothing.
    std::optional<HoveredDockItem> hovered;
    /// `hovered` when a press at `point` (top-left coordinates) on the dock of `dockPID` lies
    /// inside its icon.
    std::optional<HoveredDockItem> hoveredAt(QPointF point, int32_t dockPID) const;

    /// Every edge the dock's process holds a window along, `orientation` first: a desktop's
    /// panel program often runs a task bar along one edge and a launcher along another.
    std::vector<Orientation> edges;

    /// Reads the dock window again when what is known is older than 10 s.
    void refreshIfStale();
    /// Whether a point (bottom-left coordinates) lies in the band of one of the dock's edges
    /// of its screen.
    bool isInStrip(QPointF point);
    /// The edge whose band holds the point; none outside every band.
    std::optional<Orientation> edgeAt(QPointF point);
    /// The dock's process while it runs along an edge of a screen; none otherwise.
    std::optional<int32_t> dockPID();
    /// The process of the first other dock-type window as last read, also one that sits
    /// along no edge; none without a dock.
    std::optional<int32_t> anyDockPID() const { return m_anyDock; }
    /// The processes of a dock icon's application, without this one; cached for 1 s. For a
    /// program known only by its windows' class, the key that stands for it while such a
    /// window is listed (see `WindowCatalog::classKey`).
    std::vector<int32_t> runningPIDs(const QUrl& url);
    /// The running applications of an application URL: a desktop entry file, or
    /// "application:<identifier>" for one known only by its identifier.
    static std::vector<Platform::AppRef> runningApps(const QUrl& url);
    /// The URL of a program whose windows of this class name no process ("window-class:…").
    static QUrl classURL(const QString& windowClass);
    /// The identifier an application URL names; empty when it names none.
    static QString identifier(const QUrl& url);

    /// Seconds on a monotonic clock; tests set their own.
    std::function<double()> now;
    /// Forgets everything read, as at start (also whether the dock's icons can be read).
    void reset();

    static constexpr double kReadInterval = 10;
    static constexpr double kScreensInterval = 2;
    static constexpr double kAppsInterval = 1;
    static constexpr size_t kAppsCacheLimit = 32;

private:
    DockGeometry();
    void read();
    bool inBand(Orientation edge, QPointF point, const Platform::ScreenInfo& screen) const;

    bool m_docked = false;  ///< a dock runs along an edge of a screen
    std::optional<int32_t> m_dockWindowPID;
    std::optional<int32_t> m_anyDock;
    double m_forcedReadAt = -std::numeric_limits<double>::infinity();
};

/// The expensive question, asked only inside the dock's band: which icon lies under a
/// point, through the dock's interface on the accessibility bus. Stateless; any thread.
namespace DockAX {

/// The icon at `point` (top-left coordinates) of the dock of process `dockPID`.
std::optional<DockItem> item(QPointF point, int32_t dockPID);
/// The layout key of the dock of process `dockPID`, as the window server lists it now.
DockLayoutKey layoutKey(int32_t dockPID);
/// Whether an element is a dock icon: a dock item, or a named button, toggle, list item
/// or icon that is not itself inside such an element.
bool isTile(const Platform::UIElementRef& element);
/// The application a tile named `name` (described by `description`) stands for, as an
/// application URL, also when `name` is the title of one of its windows; none for a tile
/// of no application (a folder, the Trash).
std::optional<QUrl> applicationURL(const QString& name, const QString& description);
/// Whether the dock shows any icon that can be read, looking at most `maxElements`
/// elements deep into its interface.
bool showsTiles(int32_t dockPID, int maxElements = 400);

/// The walk from the element under the point looks at most this many elements.
constexpr int kMaxWalk = 9;
constexpr double kApplicationTimeout = 0.25;
constexpr double kElementTimeout = 0.35;

}  // namespace DockAX

/// Whether the dock's icons can be read, found out in the background: when first asked,
/// when applications start or quit (a dock among them) and when the answer is older than
/// 10 s. Main thread.
class DockAvailability : public QObject {
    Q_OBJECT
public:
    static DockAvailability& shared();
    /// The last answer for `dockPID`; none while it is not known yet.
    std::optional<bool> readable(int32_t dockPID);
    /// Looks again now.
    void probe();
    /// Forgets the answer, as at start.
    void forget();
    /// Reads why the dock's icons cannot be used again; `changed` when the answer differs.
    void recheck();
    /// For tests: how the icons are looked for (default: `DockAX::showsTiles` on a
    /// background queue; `done` runs on the main thread).
    std::function<void(int32_t pid, std::function<void(bool)> done)> prober;

Q_SIGNALS:
    /// The answer, or why the icons cannot be used, changed.
    void changed();

private:
    DockAvailability();
    std::optional<int32_t> m_pid;
    std::optional<bool> m_readable;
    double m_probedAt = -std::numeric_limits<double>::infinity();
    double m_launchedAt = -std::numeric_limits<double>::infinity();
    bool m_probing = false;
    std::optional<QString> m_reason;
};

}  // namespace quillmar
