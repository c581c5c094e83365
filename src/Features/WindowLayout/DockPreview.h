#pragma once

#include "Features/WindowLayout/DockSupport.h"
#include "Features/WindowLayout/WindowCatalog.h"
#include "Features/WindowLayout/WindowManager.h"
#include "Platform/Events/Events.h"
#include "Platform/WindowServer/WindowServer.h"

#include <QIcon>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

class OverlayPanel;
class DockPreviewView;

/// One window as the preview lists it.
struct DockPreviewWindow {
    uint32_t id = 0;
    int32_t pid = 0;
    QString title;
    bool isMinimized = false;
    bool isOnOtherSpace = false;
    double aspect = 1.6;
    bool operator==(const DockPreviewWindow&) const = default;
};

/// What the Dock preview panel shows: the application, its windows in display order
/// and the sizes the views lay them out with. Filled by the controller only; each
/// field announces a change only when its value really changed. Main thread.
class DockPreviewModel : public QObject {
    Q_OBJECT
public:
    const QString& appName() const { return m_appName; }
    const QIcon& icon() const { return m_icon; }
    const std::vector<DockPreviewWindow>& windows() const { return m_windows; }
    bool showsPreviews() const { return m_showsPreviews; }
    QSizeF cardSize() const { return m_cardSize; }
    double maxWidth() const { return m_maxWidth; }

    void setAppName(const QString& name);
    void setIcon(const QIcon& icon);
    void setWindows(const std::vector<DockPreviewWindow>& windows);
    void setShowsPreviews(bool on);
    void setCardSize(QSizeF size);
    void setMaxWidth(double width);

    struct Filled {
        std::vector<WindowEntry> listed;
        std::optional<Platform::ScreenInfo> screen;
    };
    /// Orders `windows`, keeps the first 12 and fills the model for the application of
    /// `pids.front()`, with the icon at `iconFrame` (bottom-left coordinates) choosing the
    /// screen. None, and the model unchanged, when there are no windows.
    std::optional<Filled> fill(std::vector<WindowEntry> windows, const std::vector<int32_t>& pids,
                               QRectF iconFrame);

    /// The thumbnail box of a card for this many windows (before the limit).
    static QSizeF cardSizeFor(size_t windows);
    static constexpr size_t kLimit = 12;

Q_SIGNALS:
    void appNameChanged();
    void iconChanged();
    void windowsChanged();
    void showsPreviewsChanged();
    void cardSizeChanged();
    void maxWidthChanged();

private:
    QString m_appName;
    QIcon m_icon;
    std::vector<DockPreviewWindow> m_windows;
    bool m_showsPreviews = true;
    QSizeF m_cardSize{200, 125};
    double m_maxWidth = 1000;
};

/// Resting the pointer on a running application's Dock icon opens a panel of its windows
/// next to the icon; leaving the icon and the panel, a click elsewhere, a Space change,
/// sleep or a switched session closes it. The window actions of the panel's views come
/// back here. Main thread.
class DockPreviewController : public QObject {
    Q_OBJECT
public:
    DockPreviewController();
    ~DockPreviewController() override;
    static DockPreviewController& shared();

    void setEnabled(bool on);
    /// The container's window manager, through which snapping applies its layouts.
    static void setWindowManager(WindowManager* manager);
    bool isEnabled() const { return m_enabled; }
    void hide();
    bool isVisible() const;
    OverlayPanel* panel() const;
    /// The panel's frame, bottom-left coordinates; none while there is no panel.
    std::optional<QRectF> panelFrame() const;
    DockPreviewModel& model() { return m_model; }
    const std::map<uint32_t, WindowEntry>& entries() const { return m_entries; }
    DockPreviewView* view() const { return m_view; }

    void close(uint32_t id);
    void toggleMinimized(uint32_t id);
    void snap(uint32_t id, WindowManager::Layout layout);
    /// Brings a listed window forward, closing the panel.
    void focus(uint32_t id);

    /// The tap handler; `event->location` is in bottom-left coordinates.
    void handle(uint32_t type, const Platform::EventRef& event);

    const std::optional<QUrl>& shownURL() const { return m_shownURL; }
    const std::vector<int32_t>& shownPIDs() const { return m_shownPIDs; }
    QRectF iconFrame() const { return m_iconFrame; }
    uint64_t generation() const { return m_generation; }
    bool hoverPending() const { return m_hoverWork && *m_hoverWork; }
    bool hidePending() const { return m_hideWork && *m_hideWork; }
    bool switchPending() const { return m_switchWork && *m_switchWork; }
    int hitTests() const { return m_hitTests; }

    static constexpr double kHitInterval = 1.0 / 60;
    static constexpr double kHideDelay = 0.22;
    static constexpr double kSwitchDelay = 0.1;
    static constexpr double kRefreshInterval = 0.75;
    static constexpr double kLeaveCheckInterval = 0.25;
    /// Looks under a resting pointer after the panel closed over nothing, one a refresh.
    static constexpr int kSettleLooks = 8;
    static constexpr double kPanelMargin = 4;
    static constexpr double kCorridor = 12;
    static constexpr double kHoldSlack = 3;
    static constexpr double kThumbnailEdge = 420;

    /// What the controller reaches outside, replaceable for tests.
    struct Hooks {
        std::function<double()> now;
        /// Runs `fn` on the main thread after `seconds`.
        std::function<void(double seconds, std::function<void()> fn)> after;
        /// Asks for the Dock item at a point (top-left); `done` runs on the main thread.
        std::function<void(QPointF point, int32_t dockPID, std::function<void(std::optional<DockItem>)> done)>
            itemAt;
        /// Reads the windows of `apps`; `done` runs on the main thread.
        std::function<void(std::vector<AppSnapshot> apps, WindowCatalog::Options options, bool refresh,
                           std::function<void(std::vector<WindowEntry>)> done)>
            load;
        /// The pointer now, bottom-left coordinates.
        std::function<QPointF()> pointer;
        std::function<bool()> trusted;
        std::function<void(const WindowEntry&)> focus;
        std::function<void(const WindowEntry&)> close;
        std::function<void(const WindowEntry&, bool minimized, std::function<void()> then)> setMinimized;
        /// Applies a layout to the window of `entry` once it is forward.
        std::function<void(const WindowEntry& entry, WindowManager::Layout layout)> applyLayout;
    };
    Hooks& hooks() { return m_hooks; }

    /// Cancellable delayed work: alive while the flag holds true.
    using Work = std::shared_ptr<bool>;

private:
    void moved(QPointF topLeft, QPointF bottomLeft);
    void requestHitTest(QPointF point);
    void hitTest(QPointF point);
    void hitAnswered(QPointF point, const std::optional<DockItem>& item);
    void overNothing();
    void cancelHover();
    void scheduleHide(double seconds);
    void show(const QUrl& url, const std::vector<int32_t>& pids, QRectF iconFrame);
    void prefetch(const QUrl& url, const std::vector<int32_t>& pids);
    void present(const QUrl& url, const std::vector<int32_t>& pids, QRectF iconFrame,
                 std::vector<WindowEntry> windows, uint64_t session);
    void layoutPanel(const std::optional<Platform::ScreenInfo>& screen);
    void startRefreshing();
    void watchPointer();
    void refresh();
    /// Hit-tests where the pointer rests, when that is on the dock and off the panel.
    void lookUnderPointer();
    void lookWhileBarSettles(int looks);
    Work schedule(double seconds, std::function<void()> fn);
    static void cancel(Work& work);
    std::vector<AppSnapshot> appsOf(const std::vector<int32_t>& pids) const;
    WindowCatalog::Options options() const;
    double mainHeight() const;

    DockPreviewModel m_model;
    Hooks m_hooks;
    bool m_enabled = false;
    QPointer<OverlayPanel> m_panel;
    DockPreviewView* m_view = nullptr;
    std::vector<QMetaObject::Connection> m_observers;
    double m_lastHitAt = 0;
    std::optional<QPointF> m_droppedPoint;
    bool m_hitScheduled = false;
    bool m_hitInFlight = false;
    std::optional<QUrl> m_hoverURL;
    Work m_hoverWork;
    Work m_hideWork;
    Work m_switchWork;
    std::optional<QUrl> m_shownURL;
    std::vector<int32_t> m_shownPIDs;
    QRectF m_iconFrame;
    bool m_enteredPanel = false;
    /// Where the pointer rested when the panel shrank away from it (bottom-left coordinates):
    /// the panel stays open until the pointer leaves that place.
    std::optional<QPointF> m_heldAt;
    Work m_refreshTimer;
    Work m_leaveWork;
    Work m_settleWork;
    std::shared_ptr<std::function<void()>> m_refreshTick;
    std::map<uint32_t, WindowEntry> m_entries;
    uint64_t m_generation = 0;
    struct Prefetched {
        QUrl url;
        std::vector<WindowEntry> windows;
        double at = 0;
    };
    std::optional<Prefetched> m_prefetched;
    int m_hitTests = 0;
};

}  // namespace quillmar
