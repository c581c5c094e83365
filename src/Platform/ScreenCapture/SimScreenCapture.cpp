#include "Platform/ScreenCapture/SimScreenCapture.h"

#include <QTimer>

#include <utility>

namespace quillmar::Platform {

SimScreenCapture::SimScreenCapture() {
    QImage grey(1440, 900, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    m_displays.push_back({{1, QStringLiteral("Built-in Display"), QRect(0, 0, 1440, 900), 1}, grey});
}

std::vector<CaptureDisplay> SimScreenCapture::displays() {
    std::vector<CaptureDisplay> out;
    for (const Display& d : m_displays) out.push_back(d.display);
    return out;
}

std::optional<DisplaySnapshot> SimScreenCapture::snapshot(quint32 displayID) {
    ++m_snapshots;
    for (const Display& d : m_displays) {
        if (d.display.displayID != displayID) continue;
        if (!d.image || d.image->isNull()) return std::nullopt;
        return DisplaySnapshot{*d.image, d.display.scale};
    }
    return std::nullopt;
}

ShareableContent SimScreenCapture::content() {
    ShareableContent out{displays(), {}};
    for (const Window& w : m_windows) out.windows.push_back(w.info);
    return out;
}

CaptureImage SimScreenCapture::captureDisplay(quint32 displayID, const std::vector<quint32>& excluding,
                                              const std::optional<QRectF>& sourceRect, bool showsCursor) {
    m_displayRequests.push_back({displayID, excluding, sourceRect, showsCursor});
    if (m_refusal) return CaptureImage::failure(*m_refusal, QStringLiteral("Screen capture refused"));
    return ScreenCapture::captureDisplay(displayID, excluding, sourceRect, showsCursor);
}

CaptureImage SimScreenCapture::captureWindow(quint32 windowID) {
    if (m_refusal) return CaptureImage::failure(*m_refusal, QStringLiteral("Screen capture refused"));
    for (const Window& w : m_windows) {
        if (w.info.windowID != windowID) continue;
        if (!w.image || w.image->isNull())
            return CaptureImage::failure(CaptureErrorCode::failed,
                                         QStringLiteral("The window could not be read"));
        CaptureImage out;
        out.image = *w.image;
        out.scale = w.info.frame.width() > 0 ? w.image->width() / w.info.frame.width() : 1;
        return out;
    }
    return CaptureImage::failure(CaptureErrorCode::targetGone, QStringLiteral("That window closed"));
}

void SimColorSampler::show(std::function<void(std::optional<QColor>)> handler) {
    ++m_shows;
    if (m_handler) answer(std::nullopt);
    m_handler = std::move(handler);
    if (m_automatic) {
        const std::optional<QColor> color = *m_automatic;
        QTimer::singleShot(0, &m_context, [this, color] { answer(color); });
    }
}

void SimColorSampler::answer(std::optional<QColor> color) {
    auto handler = std::exchange(m_handler, {});
    if (handler) handler(color);
}

}  // namespace quillmar::Platform
