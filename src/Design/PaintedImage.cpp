#include "Design/PaintedImage.h"

#include <QPainter>
#include <QWidget>

namespace quillmar {

void PaintedImage::paint(QWidget* widget, const QRegion& exposed, const Key& key,
                         const std::function<void(QPainter&)>& draw) {
    const qreal ratio = widget->devicePixelRatioF();
    const QSize pixels = (QSizeF(widget->size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
    if (m_image.size() != pixels || m_image.devicePixelRatio() != ratio || m_key != key) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        QPainter picture(&m_image);
        draw(picture);
        m_key = key;
    }
    QPainter p(widget);
    for (const QRect& r : exposed)
        p.drawImage(QRectF(r), m_image, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
}

void PaintedImage::clear() {
    m_image = QImage();
    m_key.clear();
}

}  // namespace quillmar
