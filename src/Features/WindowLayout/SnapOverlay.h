#pragma once

#include "Features/WindowLayout/OverlayPanel.h"
#include "Features/WindowLayout/WindowManager.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPropertyAnimation;

namespace quillmar {

/// The outline drawn where a dragged window will land: a translucent rounded
/// rectangle on the target frame with a label that names the layout.
class SnapOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit SnapOverlayView(QWidget* parent = nullptr);
    void setLayout(WindowManager::Layout layout);
    WindowManager::Layout layout() const { return m_layout; }
    QString labelText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowManager::Layout m_layout = WindowManager::Layout::maximize;
};

/// Shows the snap target while a window is dragged into a zone. Main thread.
class SnapOverlay : public QObject {
    Q_OBJECT
public:
    static SnapOverlay& shared();

    /// Shows `frame` (screens' space: bottom-left origin, y up) for `layout`.
    void show(QRectF frame, WindowManager::Layout layout);
    /// Fades the outline out; nothing when it is hidden already.
    void hide();

    std::optional<QRectF> shownFrame() const { return m_shownFrame; }
    OverlayPanel* panel() const { return m_panel; }
    SnapOverlayView* view() const { return m_view; }

    static constexpr int kMoveMs = 180;

private:
    void ensurePanel();
    void animateTo(QRect target, QEasingCurve::Type curve);

    QPointer<OverlayPanel> m_panel;
    SnapOverlayView* m_view = nullptr;
    QPointer<QPropertyAnimation> m_move;
    std::optional<QRectF> m_shownFrame;
};

}  // namespace quillmar
