#pragma once

#include "Features/Files/FilesPreferences.h"
#include "Features/Files/Shelf/ShelfItem.h"
#include "Features/Files/Shelf/ShelfStore.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QTimer>

#include <memory>
#include <set>
#include <vector>

class QKeyEvent;
class QMenu;
class QMimeData;

class QWindow;

namespace quillmar {

class DefaultsStore;
class Preferences;
class ShelfDragWatcher;
class ShelfPanel;
struct ClipItem;

namespace Platform {
class DragWatch;
class Workspace;
}  // namespace Platform

/// The one object behind the file shelf: it owns the store, the panel and the
/// drag watcher; shows, places, sizes and hides the panel; summons it during
/// drags and hides it again; takes drops; gives items back by dragging out,
/// copying and opening; and keeps the selection. Main thread.
class ShelfController : public QObject {
    Q_OBJECT
public:
    struct Context {
        DefaultsStore* defaults = nullptr;
        Preferences* preferences = nullptr;
        std::shared_ptr<Platform::DragWatch> drags;
        std::shared_ptr<Platform::Workspace> workspace;
        ShelfStore::Folders folders = ShelfStore::defaultFolders();
        /// The screens' frames and visible frames (the desktop's own by default).
        std::function<std::vector<ShelfPlacement::Screen>()> screens;
        /// The pointer (the desktop's own by default).
        std::function<QPointF()> pointer;
        /// Seconds of a monotonic clock (system uptime by default).
        std::function<double()> now;
        /// Asks before a destructive action (`confirmDestructive` by default).
        std::function<bool(const QString&, const QString&, const QString&)> confirm;
    };

    static constexpr double kWidth = 316;
    static constexpr double kMargin = 8;
    static constexpr double kGap = 44;

    explicit ShelfController(Context context, QObject* parent = nullptr);
    ~ShelfController() override;

    ShelfStore& store() { return *m_store; }
    const ShelfStore& store() const { return *m_store; }
    FilesPreferences& preferences() { return *m_prefs; }
    ShelfDragWatcher& watcher() { return *m_watcher; }
    ShelfPanel* panel() const;

    const std::set<QUuid>& selection() const { return m_selection; }
    void setSelection(std::set<QUuid> selection);
    std::optional<QUuid> hovered() const { return m_hovered; }
    void setHovered(std::optional<QUuid> id);
    bool isDropTargeted() const { return m_isDropTargeted; }
    bool isPinnedOpen() const { return m_isPinnedOpen; }
    bool isVisible() const { return m_isVisible; }
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool on) { m_isEnabled = on; }
    bool summonedForDrag() const { return m_summonedForDrag; }
    bool isHidePending() const { return m_hideWork.isActive(); }
    int hideDelayMs() const { return m_hideWork.interval(); }

    /// The panel's size for the current number of items.
    QSizeF size() const;
    /// Where the panel opens beside `pointer`, inside the screen's visible area.
    QRectF frameBeside(QPointF pointer) const;
    /// Where the panel at `frame` goes so as not to cover `window`, one of this application's
    /// windows that came to the front: beside it, right or left, inside the visible area and at
    /// its height on the screen, on the side where it covers least of the window (the nearer
    /// side when both are clear); `frame` itself when it covers nothing.
    /// `keep`: a part of the window to leave uncovered first (its navigation column), where the
    /// whole window cannot be cleared; `controls`: the window's controls, left uncovered next,
    /// moving the panel up or down beside the window where that clears them. Where every place
    /// covers more of these than `frame` does, the panel keeps its place.
    QRectF frameClearOf(const QRectF& frame, const QRectF& window, const QRectF& keep = {},
                        const std::vector<QRectF>& controls = {}) const;

    void show();
    void hide(bool animated);
    void togglePin();
    void clearAll();
    /// "Add to Shelf" of a clipboard clip; `imagePath` is the clip's stored image.
    void add(const ClipItem& clip, const std::optional<QString>& imagePath);
    void itemsChanged();
    void dropEntered();
    void dropExited();
    void pointerEntered();
    void pointerExited();
    void applyTrigger();

    /// A drop on the panel; true when it was taken.
    bool accept(const QMimeData& data);

    // Dragging out and item actions; each takes item ids and acts in shelf order.
    std::vector<QUuid> dragIDs(const QUuid& grabbing);
    /// A drag out of the shelf begins: the drag watcher sees it too, and must not take it
    /// for a drag of content from elsewhere.
    void dragOutBegan() { m_draggingOut = true; }
    /// A drag out ended; `accepted` when another application took it.
    void dragOutEnded(const std::vector<QUuid>& ids, bool accepted);
    std::vector<ShelfItem> items(const std::set<QUuid>& ids) const;
    std::set<QUuid> targetIDs() const;
    /// What a drag out or a copy carries for `items`.
    static QMimeData* mimeData(const std::vector<ShelfItem>& items);
    /// A single image file of `items` also as image data (its own type, and PNG).
    static void addImageData(const std::vector<ShelfItem>& items, QMimeData& data);
    void remove(const std::set<QUuid>& ids);
    void open(const std::set<QUuid>& ids);
    void quickLook(const std::set<QUuid>& ids);
    void reveal(const std::set<QUuid>& ids);
    void copy(const std::set<QUuid>& ids);
    /// The files Quick Look shows for `ids`: file paths, and text written to temporary files.
    QStringList previewPaths(const std::set<QUuid>& ids) const;

    // Pointer and keys.
    void click(const QUuid& id, Qt::KeyboardModifiers modifiers);
    void selectAll();
    /// The context menu of a tile; the caller owns it.
    QMenu* menu(const QUuid& id);
    bool handleKey(QKeyEvent* event);
    /// Opens the shelf's settings page, hiding the shelf first.
    std::function<void()> openSettings;

Q_SIGNALS:
    void selectionChanged();
    void hoveredChanged();
    void dropTargetedChanged();
    void pinnedChanged();
    void visibleChanged();

private:
    /// A file the drag's source writes once dropped: told where, then added when it did.
    void receivePromised(const QMimeData& data);
    /// Adds what the source wrote into `folder`, looking again while it is still empty.
    void collectDelivered(const QString& folder, int attempt);
    struct DragTracking {
        QPointF start;
        double since = 0;
        bool excluded = false;
        bool own = false;  ///< the shelf's own drag out
    };
    struct EdgeDwell {
        ShelfPlacement::Edge edge;
        double since = 0;
    };

    QRectF visibleFrame(QPointF at) const;
    void present(const QRectF& frame);
    /// Moves the shelf off `window` when it is one of ours it covers.
    void stepAsideFrom(QWindow* window);
    /// A shown, ordinary window of ours, not the shelf.
    bool isOurWindow(QWindow* window) const;
    /// Our window in front: the one with the keyboard, else the one that had it last.
    QWindow* frontWindow() const;
    /// Follows our front window, so that moving it (or activating it again) re-checks the shelf.
    void watchFrontWindow(QWindow* window);
    ShelfPanel* makePanel();
    void scheduleIdleHide();
    bool pointerOverPanel() const;
    void scheduleHide(int ms);
    void contentDragBegan(QPointF at, const std::optional<QString>& source);
    void dragMoved(QPointF to);
    void dragEnded();
    void edgeMoved(QPointF to, double now);
    void summonBeside(QPointF point);
    void moveSelection(int key);
    void setDropTargeted(bool on);
    void setVisible(bool on);
    double now() const;

    Context m_context;
    std::unique_ptr<FilesPreferences> m_prefs;
    ShelfStore* m_store;
    ShelfDragWatcher* m_watcher;
    QPointer<ShelfPanel> m_panel;
    std::set<QUuid> m_selection;
    std::optional<QUuid> m_hovered;
    bool m_isDropTargeted = false;
    bool m_isPinnedOpen = false;
    bool m_isVisible = false;
    bool m_isEnabled = false;
    ShakeDetector m_shake;
    bool m_summonedForDrag = false;
    bool m_droppedThisDrag = false;
    std::optional<DragTracking> m_dragTracking;
    std::optional<EdgeDwell> m_edgeDwell;
    std::optional<ShelfPlacement::Edge> m_shownEdge;
    QTimer m_hideWork;
    /// Coalesces the re-checks while our window is dragged or resized.
    QTimer m_stepAsideWork;
    QPointer<QWindow> m_frontWindow;
    QPointer<QWindow> m_lastFront;
    std::vector<QMetaObject::Connection> m_frontWatch;
    bool m_pointerInside = false;
    bool m_draggingOut = false;
};

}  // namespace quillmar
