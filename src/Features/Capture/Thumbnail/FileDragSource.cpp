#include "Features/Capture/Thumbnail/FileDragSource.h"
#include "Platform/X11/OverlayWindow.h"

#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillmar {

DragSourceView::DragSourceView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

QSizeF DragSourceView::dragSize(const QSizeF& size) {
    const double longer = std::max(size.width(), size.height());
    const double scale = longer >= 1 ? std::min(dragImageSide / longer, 1.0) : 1.0;
    return size * scale;
}

void DragSourceView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_down = event->scenePosition();
}

void DragSourceView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_down) return;
    const QPointF d = event->scenePosition() - *m_down;
    if (std::hypot(d.x(), d.y()) <= dragThreshold) return;
    const std::optional<QString> path = file ? file() : std::nullopt;
    // No file: the press stays a press, so releasing it still counts as a click.
    if (!path) return;
    m_down.reset();
    // A drag moved off a window that cannot start one is no click either.
    if (Platform::OverlayWindow::isLayerSurface(window())) return;
    if (onBegin) onBegin();
    const bool accepted = dragFile(*path);
    if (onEnd) onEnd(accepted);
}

void DragSourceView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_down.has_value() && event->button() == Qt::LeftButton;
    m_down.reset();
    if (click && onClick) onClick();
}

bool DragSourceView::dragFile(const QString& path) {
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    QPixmap image = dragImage ? *dragImage : QFileIconProvider().icon(QFileInfo(path)).pixmap(64, 64);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    if (!image.isNull()) {
        const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
        const QSize shown = dragSize(logical).toSize().expandedTo(QSize(1, 1));
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled = image.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        drag->setPixmap(scaled);
        drag->setHotSpot(QPoint(shown.width() / 2, shown.height() / 2));
    }
    // The file is offered as a copy whatever the target would like.
    return drag->exec(Qt::CopyAction, Qt::CopyAction) != Qt::IgnoreAction;
}

}  // namespace quillmar
