#include "Features/WindowLayout/LayoutGlyph.h"

#include "Design/Theme.h"

#include <QPainter>
#include <algorithm>

namespace quillmar {

LayoutGlyph::LayoutGlyph(WindowManager::Layout layout, QSizeF size, bool highlighted, QWidget* parent)
    : QWidget(parent), m_layout(layout), m_size(size), m_highlighted(highlighted) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LayoutGlyph::setHighlighted(bool on) {
    if (on == m_highlighted) return;
    m_highlighted = on;
    update();
}

QRectF LayoutGlyph::fractions(WindowManager::Layout layout) {
    using L = WindowManager::Layout;
    constexpr double third = 1.0 / 3.0;
    switch (layout) {
        case L::leftHalf: return {0, 0, 0.5, 1};
        case L::rightHalf: return {0.5, 0, 0.5, 1};
        case L::topHalf: return {0, 0, 1, 0.5};
        case L::bottomHalf: return {0, 0.5, 1, 0.5};
        case L::topLeft: return {0, 0, 0.5, 0.5};
        case L::topRight: return {0.5, 0, 0.5, 0.5};
        case L::bottomLeft: return {0, 0.5, 0.5, 0.5};
        case L::bottomRight: return {0.5, 0.5, 0.5, 0.5};
        case L::firstThird: return {0, 0, third, 1};
        case L::centerThird: return {third, 0, third, 1};
        case L::lastThird: return {2 * third, 0, third, 1};
        case L::firstTwoThirds: return {0, 0, 2 * third, 1};
        case L::lastTwoThirds: return {third, 0, 2 * third, 1};
        case L::maximize: return {0, 0, 1, 1};
        case L::almostMaximize: return {0.06, 0.08, 0.88, 0.84};
        case L::center: return {0.22, 0.2, 0.56, 0.6};
    }
    return {0, 0, 1, 1};
}

QRectF LayoutGlyph::blockRect(WindowManager::Layout layout, QSizeF size) {
    const QRectF f = fractions(layout);
    const double w = size.width() - 5;
    const double h = size.height() - 5;
    return {2.5 + w * f.x(), 2.5 + h * f.y(), std::max(2.0, w * f.width()), std::max(2.0, h * f.height())};
}

void LayoutGlyph::paint(QPainter& painter, QPointF origin, WindowManager::Layout layout, QSizeF size,
                        bool highlighted) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    // The outline is stroked inside the shape.
    const QRectF screen = QRectF(QPointF(0, 0), size).adjusted(0.6, 0.6, -0.6, -0.6);
    painter.setPen(QPen(Theme::primary(0.45), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Theme::continuousRect(screen, 3 - 0.6));
    painter.setPen(Qt::NoPen);
    painter.fillPath(Theme::continuousRect(blockRect(layout, size), 1.5),
                     highlighted ? Theme::accent() : Theme::primary(0.75));
    painter.restore();
}

void LayoutGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPointF origin((width() - m_size.width()) / 2, (height() - m_size.height()) / 2);
    paint(p, origin, m_layout, m_size, m_highlighted);
}

}  // namespace quillmar
