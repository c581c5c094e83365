#include "App/MenuBarIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quillmar::MenuBarIcon {
namespace {

QPixmap draw(bool active, int scale, const QColor& ink) {
    const int side = 18 * scale;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(1.0);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // A quill: a leaf-shaped vane on a slanted shaft.
    QPainterPath vane;
    vane.moveTo(4.0, 14.5);
    vane.cubicTo(4.5, 8.0, 9.0, 3.0, 15.0, 2.5);
    vane.cubicTo(14.5, 8.5, 10.5, 13.0, 4.0, 14.5);
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (active)
        p.setBrush(ink);
    else
        p.setBrush(Qt::NoBrush);
    p.drawPath(vane);
    p.drawLine(QPointF(2.5, 16.0), QPointF(10.0, 8.0));
    return pixmap;
}

}  // namespace

QIcon image(bool active, const QColor& ink) {
    QIcon icon;
    icon.addPixmap(draw(active, 1, ink));
    icon.addPixmap(draw(active, 2, ink));
    return icon;
}

}  // namespace quillmar::MenuBarIcon
