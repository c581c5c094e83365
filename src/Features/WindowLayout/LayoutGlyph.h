#pragma once

#include "Features/WindowLayout/WindowManager.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace quillmar {

/// A miniature screen with the block where a layout puts the window.
class LayoutGlyph : public QWidget {
    Q_OBJECT
public:
    LayoutGlyph(WindowManager::Layout layout, QSizeF size, bool highlighted = false,
                QWidget* parent = nullptr);

    void setHighlighted(bool on);
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override { return m_size.toSize(); }

    /// The layout's unit fractions (x, y from the top, width, height).
    static QRectF fractions(WindowManager::Layout layout);
    /// The window block inside a glyph of `size`: 2.5 of margin, never below 2 × 2.
    static QRectF blockRect(WindowManager::Layout layout, QSizeF size);
    /// Paints the glyph with its top-left corner at `origin`.
    static void paint(QPainter& painter, QPointF origin, WindowManager::Layout layout, QSizeF size,
                      bool highlighted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowManager::Layout m_layout;
    QSizeF m_size;
    bool m_highlighted;
};

}  // namespace quillmar
