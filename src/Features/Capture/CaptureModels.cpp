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

QRect ScreenGeometry::pixelRect(const QRectF& local, double screenHeight, double scale) {
    const double minY = screenHeight - (local.y() + local.height());
    const long x0 = std::lround(local.x() * scale), y0 = std::lround(minY * scale);
    const long x1 = std::lround((local.x() + local.width()) * scale);
    const long y1 = std::lround((minY + local.height()) * scale);
    return QRect(int(x0), int(y0), int(std::max(x1 - x0, 0L)), int(std::max(y1 - y0, 0L)));
}

}  // namespace quillmar
