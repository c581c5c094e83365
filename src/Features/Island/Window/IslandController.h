#pragma once

#include "Features/Island/IslandSettings.h"
#include "Features/Island/Window/IslandGeometry.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QTimer;

namespace quillmar {

class FeatureStore;
class IslandClock;
class IslandHub;
class IslandWindowController;
namespace Platform {
struct BarWindow;
class DragWatch;
class Workspace;
struct PointerEvent;
}  // namespace Platform

/// The displays as the island sees them.
namespace IslandDisplays {
struct Info {
    QString key;  ///< stable across launches; the key of the per-display choices
    QString name;
    bool isMain = false;
    IslandGeometry geometry;
    bool operator==(const Info&) const = default;
};
/// A display's key: its identification (maker, model, serial) when it tells one,
/// else its connector's name, else "display-" and its place in the screen list.
QString key(const QScreen* screen, int index);
/// The island geometry of a display of `frame` whose windows may use
/// `visibleFrame` (island coordinates): a display here has no camera notch, so
/// the simulated island hangs from the top centre, as high as the top panel, and
/// `barsInset` lower where other programs' bars along the top edge hold that band.
IslandGeometry geometry(const QRectF& frame, const QRectF& visibleFrame, double barsInset = 0);
/// How high the island rests under a band of `band` points above the work area.
double restingHeight(double band);
/// Other programs' docks and panels shown (the desktop's coordinates, y down), without those
/// that a window of another program covers whole.
std::vector<Platform::BarWindow> otherBars();
/// Every display, the primary first.
std::vector<Info> all();
/// Whether a display gets an island by the user's choices.
bool wanted(const Info& info, const IslandSettings& settings);
}  // namespace IslandDisplays

/// Keeps one island window per display that should show one, rebuilt when
/// displays or settings change; watches the mouse desktop-wide (an island at rest
/// lets every click through to what lies below), holds islands open while one of
/// our menus is open, keeps at most one island open, chooses the opening page,
/// and notices file drags from any program. Main thread only.
class IslandController : public QObject {
    Q_OBJECT
public:
    struct Context {
        IslandSettings* settings = nullptr;
        FeatureStore* features = nullptr;
        QPointer<IslandHub> hub;  ///< guarded: the shared hub is replaced when the standard store is
        std::shared_ptr<Platform::DragWatch> drags;
        IslandClock* clock = nullptr;
        /// Desktop switches, wake and application activation (the platform's when empty).
        std::shared_ptr<Platform::Workspace> workspace;
        /// The displays (tests give their own); empty: `IslandDisplays::all`.
        std::function<std::vector<IslandDisplays::Info>()> displays;
        /// Stops the island's camera (the camera page closed).
        std::function<void()> stopCamera;
        /// The haptic preference.
        std::function<bool()> hapticsEnabled;
    };

    explicit IslandController(Context context, QObject* parent = nullptr);
    ~IslandController() override;

    void start();
    void stop();
    bool isRunning() const { return m_isRunning; }
    void rebuild();
    void scheduleRebuild();
    /// Places the islands again a moment after the windows changed, for bars along the top
    /// that came into view or went out of it; nothing is dismissed.
    void refreshBars();
    /// Opens the island on the display under the pointer.
    void open(std::optional<IslandSection> section);
    IslandSection bestSection() const;
    void didExpand(IslandWindowController* window);
    /// The sections the expanded island offers now.
    std::vector<IslandSection> availableSections() const;

    const std::map<QString, std::unique_ptr<IslandWindowController>>& windows() const { return m_windows; }
    const Context& context() const { return m_context; }
    IslandClock& clock() const;
    /// The pointer now, in island coordinates.
    QPointF pointerLocation() const;
    /// Whether the pointer is seen all over the desktop. Where it is not (a Wayland desktop shows
    /// no client the pointer over other programs), each island hears it over its own window.
    bool seesDesktopPointer() const;
    /// The pointer over an island's own window, where the desktop's is not seen; `event`'s
    /// position is off every screen once it left.
    void ownPointer(const Platform::PointerEvent& event);

    /// A page began dragging files out of the island.
    void beginDragOut();
    bool isFileDragActive() const { return m_fileDragActive; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const Platform::PointerEvent& event);
    void setHeld(bool held);
    void trackFileDrag(QPointF point);
    void endFileDrag();
    void startDragWatchdog();
    void closeWindow(IslandWindowController& window);

    Context m_context;
    std::unique_ptr<IslandClock> m_ownClock;
    std::map<QString, std::unique_ptr<IslandWindowController>> m_windows;
    int m_monitor = 0;
    std::optional<QPoint> m_ownPointer;  ///< where an island's window last saw the pointer
    bool m_isRunning = false;
    quint64 m_rebuildWork = 0;
    quint64 m_barsWork = 0;
    int m_dragBaseline = 0;
    bool m_fileDragActive = false;
    QTimer* m_dragWatchdog = nullptr;
    bool m_draggingOut = false;
    int m_openMenus = 0;
    std::vector<QMetaObject::Connection> m_observers;
};

}  // namespace quillmar
