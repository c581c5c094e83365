#pragma once

#include "Features/Capture/CaptureSelector.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace quillmar {

class LoupeView;
class PillLabel;
class RecordAreaBar;
class SelectorToolbar;
class WindowBadge;

/// The full-screen overlay of one display during a selection: the frozen still,
/// dimmed, with the window highlight, the rubber band and its handles, a
/// crosshair, the magnifier, the size label, the window badge, the toolbar and
/// (in record mode) the bar under a chosen area. Mouse and keys become calls on
/// the selector.
///
/// Its state is kept in view coordinates: points from the display's bottom-left
/// corner, y upwards. Only the edge to Qt (events, painting, child placement) flips.
class SelectorView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { idle, pressing, drawing, adjusting, moving, resizing };

    SelectorView(CaptureSelector& controller, int index, const SelectorScreen& session);
    ~SelectorView() override;

    int index() const { return m_index; }
    bool hasPointer() const { return m_hasPointer; }
    void setHasPointer(bool has) { m_hasPointer = has; }
    Phase phase() const { return m_phase; }
    /// The rubber band in the widget's own coordinates (top-left origin), when there is one.
    std::optional<QRectF> selection() const;
    /// The rubber band in view coordinates.
    std::optional<QRectF> viewSelection() const { return m_selection; }
    /// The effective pointer (with the arrow keys' nudge), view coordinates.
    QPointF effectivePointer() const { return m_mouse + m_nudge; }

    /// Redraws from the session's state and places the magnifier, label, badge and toolbar.
    void refresh();
    /// Adapts to a new mode: any band is dropped.
    void modeDidChange();
    /// A toolbar chip changed a setting.
    void optionsDidChange();
    /// Makes this overlay take the keyboard (Escape must reach it whatever has focus).
    void takeKeyboard();

    /// A rectangle of the widget (top-left origin) in view coordinates (bottom-left origin, y up).
    QRectF toViewRect(const QRectF& widgetRect) const;
    /// A view point in the widget's coordinates.
    QPointF toWidgetPoint(QPointF viewPoint) const;

    // What the overlay shows now, for tests and screenshots.
    LoupeView* loupe() const { return m_loupe; }
    PillLabel* sizeLabel() const { return m_sizePill; }
    SelectorToolbar* toolbar() const { return m_toolbar; }
    WindowBadge* badge() const { return m_badge; }
    RecordAreaBar* actionBar() const { return m_actionBar; }
    double dimAlpha() const { return m_dimAlpha; }
    /// The highlighted hole (window, selection) in view coordinates.
    std::optional<QRectF> hole() const { return m_hole; }
    bool showsCrosshair() const { return m_crosshair; }
    /// Whether the frozen still is drawn under the overlay.
    bool showsSnapshot() const;
    bool showsHandles() const { return m_handles; }
    /// The toolbar's target opacity (0 hidden, 1 shown).
    double toolbarTargetAlpha() const { return m_toolbarTarget; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// With an area drawn, Tab walks the bars' buttons and the area stays; otherwise it
    /// switches modes and never moves the focus.
    bool focusNextPrevChild(bool next) override;

private:
    QRectF bounds() const { return QRectF(0, 0, width(), height()); }
    QPoint pixelAt(QPointF viewPoint) const;
    QPointF globalPoint(QPointF viewPoint) const;
    std::optional<QRectF> hoveredLocalRect() const;
    bool pointerOverChrome() const;
    void updateHover();
    void updateCursor();
    void updateDrawnSelection();
    void updateLoupe();
    void updateBadge(const std::optional<QRectF>& hovered);
    void updateNotice();
    void updateToolbarVisibility();
    void placeToolbar();
    void placeChild(QWidget* child, QPointF viewOrigin);
    void showActionBar();
    void positionActionBar();
    void removeActionBar();
    void clearSelection();
    void startAreaRecording();
    void confirm();
    void repeatLastRegion();
    void copyColorUnderPointer();
    void modifiersChanged(Qt::KeyboardModifiers modifiers);
    /// The buttons Tab stops at while an area is drawn: the area's bar, then the toolbar.
    QList<QWidget*> tabStops() const;

    CaptureSelector& m_controller;
    int m_index;
    quint32 m_displayID;
    QRect m_frame;  ///< the display in Qt's global coordinates
    QRectF m_visibleFrame;
    std::optional<QImage> m_snapshot;
    double m_scale;
    bool m_translucent = true;

    Phase m_phase = Phase::idle;
    ResizeHandle m_handle = ResizeHandle::minXminY;
    QPointF m_mouse;
    QPointF m_nudge;
    bool m_hasPointer = false;
    QPointF m_dragStart;
    std::optional<QRectF> m_selection;
    QRectF m_original;
    bool m_spaceHeld = false;
    Qt::KeyboardModifiers m_modifiers;
    QDateTime m_copiedUntil;

    // What refresh() decided to draw.
    double m_dimAlpha = 0.16;
    std::optional<QRectF> m_hole;
    bool m_holeRounded = false;
    double m_borderWidth = 1;
    std::optional<QRectF> m_border;
    bool m_crosshair = false;
    bool m_handles = false;

    LoupeView* m_loupe = nullptr;
    PillLabel* m_sizePill = nullptr;
    /// Says why window mode picks nothing on a desktop that shows no app another's windows.
    PillLabel* m_notice = nullptr;
    SelectorToolbar* m_toolbar = nullptr;
    QGraphicsOpacityEffect* m_toolbarOpacity = nullptr;
    QVariantAnimation* m_toolbarFade = nullptr;
    double m_toolbarTarget = 1;
    WindowBadge* m_badge = nullptr;
    std::optional<quint32> m_badgeWindowID;
    RecordAreaBar* m_actionBar = nullptr;
};

}  // namespace quillmar
