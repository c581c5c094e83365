#include "Features/Capture/Selector/SelectorGeometry.h"

#include <algorithm>
#include <cmath>

namespace quillmar::SelectorGeometry {

QRectF drawnSelection(QPointF dragStart, QPointF pointer, bool shift, bool option, const QRectF& bounds) {
    double ex = pointer.x() - dragStart.x(), ey = pointer.y() - dragStart.y();
    if (shift) {
        const double m = std::max(std::abs(ex), std::abs(ey));
        // A zero component counts as positive.
        ex = ex < 0 ? -m : m;
        ey = ey < 0 ? -m : m;
    }
    QRectF band;
    if (option) {
        band = QRectF(dragStart.x() - std::abs(ex), dragStart.y() - std::abs(ey), 2 * std::abs(ex),
                      2 * std::abs(ey));
    } else {
        band = QRectF(std::min(dragStart.x(), dragStart.x() + ex),
                      std::min(dragStart.y(), dragStart.y() + ey), std::abs(ex), std::abs(ey));
    }
    const QRectF clipped = band.intersected(bounds);
    // A band of zero width is still a band (its place matters for the size shown).
    if (clipped.isNull() && bounds.contains(band.topLeft()) && bounds.contains(band.bottomRight()))
        return band;
    return clipped;
}

QRectF resized(const QRectF& original, ResizeHandle handle, QPointF pointer, const QRectF& bounds) {
    const QPointF clamped(std::clamp(pointer.x(), 0.0, bounds.width()),
                          std::clamp(pointer.y(), 0.0, bounds.height()));
    return ResizeHandles::drag(handle, original, clamped);
}

QRectF arrowed(const QRectF& selection, int dx, int dy, double step, bool option, const QRectF& bounds) {
    if (!option) {
        const QRectF moved = selection.translated(dx * step, dy * step);
        return ScreenGeometry::keep(moved, bounds);
    }
    double x = selection.x(), y = selection.y(), w = selection.width(), h = selection.height();
    if (dx > 0) w = std::max(w + step, minimumRecordArea);
    if (dx < 0) w = std::max(w - step, minimumRecordArea);
    if (dy > 0) {
        y -= step;
        h = std::max(h + step, minimumRecordArea);
    }
    if (dy < 0) {
        y += step;
        h = std::max(h - step, minimumRecordArea);
    }
    if (dx != 0) h = std::max(h, minimumRecordArea);
    if (dy != 0) w = std::max(w, minimumRecordArea);
    return QRectF(x, y, w, h).intersected(bounds);
}

double loupeHeight(int lines) { return lines > 0 ? loupeLensHeight + 16.0 * lines + 16 : loupeLensHeight; }

QRectF loupeFrame(QPointF p, double height, const QRectF& bounds) {
    double x = p.x() + 22, y = p.y() - 22 - height;
    if (x + loupeWidth > bounds.right() - 4) x = p.x() - 22 - loupeWidth;
    if (y < bounds.top() + 4) y = p.y() + 22;
    return QRectF(x, y, loupeWidth, height);
}

QPointF sizeLabelOrigin(const QRectF& selection, QSizeF label) {
    const double x = std::max(selection.right() - label.width(), 4.0);
    double y = selection.top() - label.height() - 6;
    if (y < 4) y = selection.top() + 6;
    return QPointF(x, y);
}

QPointF badgeOrigin(const QRectF& hovered, QSizeF badge, const QRectF& bounds) {
    const QPointF middle = hovered.intersected(bounds).center();
    const double x =
        std::min(bounds.width() - badge.width() - 8, std::max(middle.x() - badge.width() / 2, 8.0));
    const double y =
        std::min(bounds.height() - badge.height() - 8, std::max(middle.y() - badge.height() / 2, 8.0));
    return QPointF(x, y);
}

QPointF actionBarOrigin(const QRectF& selection, QSizeF bar, const QRectF& bounds) {
    double y = selection.top() - bar.height() - 12;
    if (y < 12) y = selection.bottom() + 12;
    if (y + bar.height() > bounds.height() - 12) y = selection.top() + 12;
    double x = std::max(selection.center().x() - bar.width() / 2, 12.0);
    x = std::min(bounds.width() - bar.width() - 12, x);
    return QPointF(x, y);
}

QPoint pixelAt(QPointF p, double boundsHeight, double scale, std::optional<QSize> image) {
    int x = int(std::floor(p.x() * scale));
    int y = int(std::floor((boundsHeight - p.y()) * scale));
    if (image) {
        x = std::clamp(x, 0, std::max(0, image->width() - 1));
        y = std::clamp(y, 0, std::max(0, image->height() - 1));
    }
    return QPoint(x, y);
}

std::optional<QRectF> localWindowRect(const QRectF& frame, const QRectF& screenFrame, double mainScreenHeight,
                                      const QRectF& bounds) {
    const QRectF local(frame.x() - screenFrame.x(), mainScreenHeight - frame.bottom() - screenFrame.y(),
                       frame.width(), frame.height());
    const QRectF r = local.intersected(bounds);
    if (r.isEmpty()) return std::nullopt;
    return r;
}

QPointF globalTopLeft(QPointF p, const QRectF& screenFrame, double mainScreenHeight) {
    return QPointF(p.x() + screenFrame.x(), mainScreenHeight - (p.y() + screenFrame.y()));
}

QRectF topLeftRect(const QRectF& r, double boundsHeight) {
    return QRectF(r.x(), boundsHeight - r.bottom(), r.width(), r.height());
}

QString sizeText(QSizeF size, bool truncate) {
    auto side = [truncate](double v) { return truncate ? qint64(std::trunc(v)) : qint64(std::lround(v)); };
    return QStringLiteral("%1 × %2").arg(side(size.width())).arg(side(size.height()));
}

}  // namespace quillmar::SelectorGeometry
