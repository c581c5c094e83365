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
