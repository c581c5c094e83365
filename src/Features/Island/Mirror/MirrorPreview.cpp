#include "Features/Island/Mirror/MirrorPreview.h"

#include "Features/Island/Mirror/MirrorCamera.h"

#include <QPainter>

namespace quillmar {

MirrorPreview::MirrorPreview(MirrorCamera& camera, bool mirrored, QWidget* parent)
    : QWidget(parent), m_camera(camera), m_mirrored(mirrored) {
    setObjectName(QStringLiteral("mirrorPreview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_camera, &MirrorCamera::frameChanged, this, qOverload<>(&QWidget::update));
}

void MirrorPreview::setMirrored(bool on) {
    if (on == m_mirrored) return;
    m_mirrored = on;
    update();
}

QRectF MirrorPreview::coverRect(const QSizeF& image, const QSizeF& size) {
    if (image.isEmpty() || size.isEmpty()) return QRectF(QPointF(), size);
    const double scale = std::max(size.width() / image.width(), size.height() / image.height());
    const QSizeF scaled = image * scale;
    return QRectF(QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
                  scaled);
}

void MirrorPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage& frame = m_camera.frame();
    if (frame.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mirrored) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    p.drawImage(coverRect(frame.size(), size()), frame);
}

void MirrorPreview::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (m_onHover) m_onHover(true);
}

void MirrorPreview::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_onHover) m_onHover(false);
}

}  // namespace quillmar
