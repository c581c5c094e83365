#pragma once

#include "Design/PaintedImage.h"

#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

namespace quillmar {

/// The drop-down panel: a borderless floating window that takes the keyboard
/// without raising the application, above normal windows at the status level.
/// Frames go through `setFrame`, in bottom-left coordinates, which limits the
/// height to the screen, keeps the top edge at `anchorTop` (or the bottom edge
/// at `anchorBottom`) and keeps the whole panel on its screen.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 14;

    PanelWindow();

    /// The y of the top edge (bottom-left coordinates) that every frame change keeps.
    std::optional<double> anchorTop;
    /// The y of the bottom edge kept instead, for a panel above a bottom bar.
    std::optional<double> anchorBottom;
    /// Called on Esc, and after the panel loses the keyboard when `onLoseKey` is not set.
    std::function<void()> onResignKey;
    /// Called after the panel loses the keyboard.
    std::function<void()> onLoseKey;

    /// The current frame in bottom-left coordinates.
    QRectF frame() const;
    /// Applies `requested` with the height limited and the top edge kept; a frame
    /// equal to the current one changes nothing.
    void setFrame(const QRectF& requested);
    /// The tallest frame this window may take on its screen.
    double heightLimit() const;
    /// The visible frame (bottom-left coordinates) of the window's screen, or the primary one.
    std::optional<QRectF> visibleFrame() const;
    /// The widget that hosts the panel's content, filling the window.
    QWidget* contentView() const { return m_content; }
    void setContentView(QWidget* view);
    /// How many times the frame actually changed (each change is one redraw).
    int frameChanges() const { return m_frameChanges; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// The rounded shape the window paints, its rim included, in its own coordinates.
    QPainterPath outline() const;

    /// The window's rounded backing, kept so a frame of a moving figure copies pixels.
    PaintedImage m_backing;
    QWidget* m_content = nullptr;
    int m_frameChanges = 0;
};

}  // namespace quillmar
