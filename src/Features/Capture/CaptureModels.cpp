#include "Features/Capture/CaptureModels.h"

#include <algorithm>
#include <cmath>

namespace quillmar {

QString rawValue(CaptureMode mode) {
    switch (mode) {
        case CaptureMode::area: return QStringLiteral("area");
        case CaptureMode::window: return QStringLiteral("window");
        case CaptureMode::screen: return QStringLiteral("screen");
        case CaptureMode::scrolling: return QStringLiteral("scrolling");
        case CaptureMode::record: return QStringLiteral("record");
        case CaptureMode::text: return QStringLiteral("text");
        case CaptureMode::color: return QStringLiteral("color");
    }
    return {};
}

std::optional<CaptureMode> captureModeFromRaw(const QString& raw) {
    for (CaptureMode mode : allCaptureModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

bool dragsArea(CaptureMode mode) {
    return mode == CaptureMode::area || mode == CaptureMode::scrolling || mode == CaptureMode::record ||
           mode == CaptureMode::text;
}

bool highlightsWindows(CaptureMode mode) {
    return mode == CaptureMode::window || mode == CaptureMode::record;
}

QString rawValue(ImageFormat format) {
    switch (format) {
        case ImageFormat::png: return QStringLiteral("png");
        case ImageFormat::jpeg: return QStringLiteral("jpeg");
        case ImageFormat::heic: return QStringLiteral("heic");
        case ImageFormat::tiff: return QStringLiteral("tiff");
    }
    return {};
}

std::optional<ImageFormat> imageFormatFromRaw(const QString& raw) {
    for (ImageFormat format : allImageFormats)
        if (rawValue(format) == raw) return format;
    return std::nullopt;
}

QString title(ImageFormat format) { return rawValue(format).toUpper(); }

QString fileExtension(ImageFormat format) {
    return format == ImageFormat::jpeg ? QStringLiteral("jpg") : rawValue(format);
}

bool isLossy(ImageFormat format) { return format == ImageFormat::jpeg || format == ImageFormat::heic; }

QString rawValue(ScreenCorner corner) {
    switch (corner) {
        case ScreenCorner::bottomRight: return QStringLiteral("bottomRight");
        case ScreenCorner::bottomLeft: return QStringLiteral("bottomLeft");
        case ScreenCorner::topRight: return QStringLiteral("topRight");
        case ScreenCorner::topLeft: return QStringLiteral("topLeft");
    }
    return {};
}

std::optional<ScreenCorner> screenCornerFromRaw(const QString& raw) {
    for (ScreenCorner corner : allScreenCorners)
        if (rawValue(corner) == raw) return corner;
    return std::nullopt;
}

QString title(ScreenCorner corner) {
    switch (corner) {
        case ScreenCorner::bottomRight: return QStringLiteral("Bottom right");
        case ScreenCorner::bottomLeft: return QStringLiteral("Bottom left");
        case ScreenCorner::topRight: return QStringLiteral("Top right");
        case ScreenCorner::topLeft: return QStringLiteral("Top left");
    }
    return {};
}

bool isRight(ScreenCorner corner) {
    return corner == ScreenCorner::bottomRight || corner == ScreenCorner::topRight;
}

bool isTop(ScreenCorner corner) {
    return corner == ScreenCorner::topRight || corner == ScreenCorner::topLeft;
}

QPointF ResizeHandles::point(ResizeHandle handle, const QRectF& r) {
    const double minX = r.left(), midX = r.center().x(), maxX = r.right();
    const double minY = r.top(), midY = r.center().y(), maxY = r.bottom();
    switch (handle) {
        case ResizeHandle::minXminY: return {minX, minY};
        case ResizeHandle::midXminY: return {midX, minY};
        case ResizeHandle::maxXminY: return {maxX, minY};
        case ResizeHandle::maxXmidY: return {maxX, midY};
        case ResizeHandle::maxXmaxY: return {maxX, maxY};
        case ResizeHandle::midXmaxY: return {midX, maxY};
        case ResizeHandle::minXmaxY: return {minX, maxY};
        case ResizeHandle::minXmidY: return {minX, midY};
    }
    return {};
}

std::optional<ResizeHandle> ResizeHandles::hit(const QPointF& p, const QRectF& rect, double radius) {
    for (ResizeHandle handle : allResizeHandles) {
        const QPointF h = point(handle, rect);
        if (std::abs(h.x() - p.x()) <= radius && std::abs(h.y() - p.y()) <= radius) return handle;
    }
    return std::nullopt;
}

QRectF ResizeHandles::drag(ResizeHandle handle, const QRectF& rect, const QPointF& q) {
    double minX = rect.left(), maxX = rect.right();
    double minY = rect.top(), maxY = rect.bottom();  // QRectF's "top" is the smaller y
    switch (handle) {
        case ResizeHandle::minXminY: minX = q.x(), minY = q.y(); break;
        case ResizeHandle::midXminY: minY = q.y(); break;
        case ResizeHandle::maxXminY: maxX = q.x(), minY = q.y(); break;
        case ResizeHandle::maxXmidY: maxX = q.x(); break;
        case ResizeHandle::maxXmaxY: maxX = q.x(), maxY = q.y(); break;
        case ResizeHandle::midXmaxY: maxY = q.y(); break;
        case ResizeHandle::minXmaxY: minX = q.x(), maxY = q.y(); break;
        case ResizeHandle::minXmidY: minX = q.x(); break;
    }
    return QRectF(std::min(minX, maxX), std::min(minY, maxY), std::abs(maxX - minX), std::abs(maxY - minY));
}

QRectF ScreenGeometry::keep(const QRectF& rect, const QRectF& bounds) {
    const double width = std::min(rect.width(), bounds.width());
    const double height = std::min(rect.height(), bounds.height());
    const double x = std::min(std::max(rect.left(), bounds.left()), bounds.right() - width);
    const double y = std::min(std::max(rect.top(), bounds.top()), bounds.bottom() - height);
    return {x, y, width, height};
}

QRect ScreenGeometry::pixelRect(const QRectF& local, double screenHeight, double scale) {
    const double minY = screenHeight - (local.y() + local.height());
    const long x0 = std::lround(local.x() * scale), y0 = std::lround(minY * scale);
    const long x1 = std::lround((local.x() + local.width()) * scale);
    const long y1 = std::lround((minY + local.height()) * scale);
    return QRect(int(x0), int(y0), int(std::max(x1 - x0, 0L)), int(std::max(y1 - y0, 0L)));
}

std::vector<ScreenWindow> WindowFilter::removingDecorations(const std::vector<ScreenWindow>& windows) {
    auto surrounds = [](const ScreenWindow& w, const ScreenWindow& n) {
        if (n.title.isEmpty() || n.pid == w.pid) return false;
        const double left = n.frame.left() - w.frame.left();
        const double right = w.frame.right() - n.frame.right();
        const double top = n.frame.top() - w.frame.top();
        const double bottom = w.frame.bottom() - n.frame.bottom();
        const double lo = std::min({left, right, top, bottom});
        const double hi = std::max({left, right, top, bottom});
        return lo >= 1 && hi <= 32 && hi - lo <= 1;
    };
    std::vector<ScreenWindow> kept;
    for (size_t i = 0; i < windows.size(); ++i) {
        const ScreenWindow& w = windows[i];
        bool decoration = false;
        if (w.title.isEmpty()) {
            if (i >= 1 && surrounds(w, windows[i - 1])) decoration = true;
            if (!decoration && i + 1 < windows.size() && surrounds(w, windows[i + 1])) decoration = true;
        }
        if (!decoration) kept.push_back(w);
    }
    return kept;
}

}  // namespace quillmar
