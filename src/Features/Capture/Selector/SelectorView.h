#pragma once

#include "Features/Capture/Selector/CaptureSelector.h"

#include <QWidget>

namespace quillmar {

/// The full-screen overlay of one display during a selection: the frozen still,
/// dimmed, with the rubber band, its size and a crosshair. Mouse and keys
/// become calls on the selector.
class SelectorView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { idle, pressing, drawing };

    SelectorView(CaptureSelector& controller, int index, const SelectorScreen& session);

    int index() const { return m_index; }
    bool hasPointer() const { return m_hasPointer; }
    void setHasPointer(bool has) { m_hasPointer = has; }
    Phase phase() const { return m_phase; }
    /// The rubber band in the widget's own coordinates (top-left origin), when there is one.
    std::optional<QRectF> selection() const { return m_selection; }

    /// Redraws from the session's state.
    void refresh() { update(); }
    /// Adapts to a new mode: any band is dropped.
    void modeDidChange();
    /// Makes this overlay take the keyboard (Escape must reach it whatever has focus).
    void takeKeyboard();

    /// A rectangle of the widget (top-left origin) in view coordinates (bottom-left origin, y up).
    QRectF toViewRect(const QRectF& widgetRect) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateDrawnSelection(Qt::KeyboardModifiers modifiers);
    void clearSelection();
    void repeatLastRegion();

    CaptureSelector& m_controller;
    int m_index;
    quint32 m_displayID;
    std::optional<QImage> m_snapshot;
    double m_scale;
    Phase m_phase = Phase::idle;
    QPointF m_mouse;
    QPointF m_dragStart;
    std::optional<QRectF> m_selection;
    bool m_hasPointer = false;
};

}  // namespace quillmar
