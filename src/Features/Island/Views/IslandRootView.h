#pragma once

#include "Features/Island/IslandHub.h"
#include "Features/Island/Views/IslandWindowModel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace quillmar {

namespace Platform {
class PixelPatch;
}
namespace IslandBlurFade {
class Amount;
}
class IslandController;
class IslandExpandedView;
class IslandDropView;

/// The whole content of one island window: the black outline around the notch
/// and, by presentation, the compact row with the primary live activity in its
/// ears (and the secondary one in a bubble beside it at rest), the expanded
/// island, or the drop target. It only renders what its model and the hub say;
/// the window controller drives the presentation.
class IslandRootView : public QWidget {
    Q_OBJECT
public:
    IslandRootView(IslandWindowModel& model, IslandActions actions, IslandController* controller,
                   QWidget* parent = nullptr);
    ~IslandRootView() override;

    /// The outline drawn now (animated), and its path in this view's coordinates.
    IslandOutline currentOutline() const;
    QPainterPath shapePath() const;
    /// What the window shows without a compositor: the outline and the bubble.
    QPainterPath windowOutline() const;
    /// The bubble's circle at its full size, while one is drawn (also while it comes and goes).
    std::optional<QRectF> bubbleRect() const;
    /// How far the bubble has come (0 gone, 1 shown): it scales from 0.6 about its centre and fades.
    double bubbleAmount() const { return m_bubbleShown; }
    /// How far the compact row has faded over from the previous activity to the current one (1 done).
    double activityFade() const { return m_kindShown; }
    /// Where this view draws now, and where it will draw once what moves now has come to rest
    /// (its own coordinates): the outline with its shoulders, the shadow below it, the bubble.
    QRectF drawnArea() const;
    QRectF settledArea() const;
    /// Whether nothing moves but the compact row's own moving part.
    bool isSettled() const;
    IslandArrangement arrangement() const;
    /// The compact row's one moving part (the equalizer, the recording dot) while it moves:
    /// the only area its frames repaint.
    std::optional<QRectF> movingRect() const;
    /// The recording shown is paused.
    bool recordingPaused() const;

    /// The compact row's texts for a kind (left and right ear), for tests and accessibility.
    static QString earText(IslandActivityKind kind, const IslandHub& hub, bool right);
    /// How far the compact row is faded away (0 shown, 1 gone): it leaves when the island
    /// opens or takes a drop and arrives again when it rests.
    double compactRowAmount() const;

Q_SIGNALS:
    /// The outline moved for a reason of its own (a live activity or the tab count changed).
    void outlineMoved();
    /// What `drawnArea`, `settledArea` or `isSettled` answer may have changed.
    void areaChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();
    void placeContent();
    int tabCount() const;
    QRectF compactRow() const;
    /// Repaints `dirty`, inside `movingRect()`, with the moving part alone.
    void paintMovingPart(QPainter& p, const QRect& dirty);
    void paintCompact(QPainter& p, const QRectF& row, IslandActivityKind kind);
    /// The compact row faded `amount` of the way out.
    void paintFadingCompact(QPainter& p, const QRectF& row, IslandActivityKind kind, double amount);
    /// Follows a change of what the outline depends on besides the presentation: the shape
    /// springs there from where it is drawn now.
    void followOutlineInputs();
    /// Runs the moving part's frames while it moves on its own (not while everything moves).
    void followMovingPart();
    void stopMovingPart();
    /// Whether `dirty` lies wholly inside the outline drawn now (so its frames need no clip).
    bool movingPartInside(const QRect& dirty);
    /// Shows the moving part's next frame in its own small window, without a repaint of this
    /// view; false where that cannot be (another platform, a square the outline cuts).
    bool showMovingFrame(const QRect& dirty);
    void paintBubble(QPainter& p, const QRectF& circle, IslandActivityKind kind);
    /// The compact row at `opacity`, `amount` of the way through its blur-fade.
    void paintRow(QPainter& p, const QRectF& row, IslandActivityKind kind, double opacity, double amount);
    /// The bubble at its current scale and opacity.
    void paintScaledBubble(QPainter& p, const QRectF& circle, IslandActivityKind kind);
    /// Follows the bubble's and the compact row's activity with their fades.
    void followActivities();
    QVariantAnimation* fade(std::function<void(double)> step);
    /// The shadow's reach around the outline's bounds, while it shows.
    QRectF withShadow(const QRectF& bounds) const;

    IslandWindowModel& m_model;
    IslandActions m_actions;
    QPointer<IslandController> m_controller;
    IslandExpandedView* m_expanded = nullptr;
    IslandDropView* m_drop = nullptr;
    QTimer* m_clockTick = nullptr;  ///< the turn of the second while a recording's time shows
    bool m_clockShown = false;      ///< whether the ears show a recording's time
    /// Sets `m_clockTick` for the next turn of the shown recording's second (stops it without one).
    void followClock();
    QTimer* m_frame = nullptr;  ///< frames while the ears move, repainting only `movingRect()`
    QElapsedTimer m_since;
    IslandBlurFade::Amount* m_row = nullptr;
    IslandPresentation m_shown = IslandPresentation::rest;
    // What the outline was drawn with; a change springs the shape from `m_shapeFrom`.
    bool m_hasActivity = false;
    int m_tabs = 0;
    std::optional<IslandOutline> m_shapeFrom;
    double m_shapeProgress = 1;
    QVariantAnimation* m_shapeMorph = nullptr;
    // The bubble: its kind (kept while it leaves), how far it is shown, whether it is wanted.
    std::optional<IslandActivityKind> m_bubbleKind;
    double m_bubbleShown = 0;
    bool m_bubbleWanted = false;
    QVariantAnimation* m_bubbleFade = nullptr;
    // The compact row's activity, and the one it fades over from.
    std::optional<IslandActivityKind> m_rowKind;
    std::optional<IslandActivityKind> m_rowFrom;
    double m_kindShown = 1;
    QVariantAnimation* m_kindFade = nullptr;
    // Whether the moving part's last repainted square lay wholly inside the outline it was drawn in.
    struct MovingInside {
        IslandOutline outline;
        QRect dirty;
        QSize size;
        bool inside = false;
    };
    std::optional<MovingInside> m_movingInside;
    std::unique_ptr<Platform::PixelPatch> m_patch;
    bool m_patchTried = false;
    QList<QPointer<QWidget>> m_leaving;  ///< content fading out before it is deleted
};

}  // namespace quillmar
