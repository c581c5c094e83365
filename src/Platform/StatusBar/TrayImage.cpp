#include "Platform/StatusBar/TrayImage.h"

#include <QPainter>

#include <algorithm>

namespace quillmar::Platform {

QImage trayIconImage(const QIcon& icon, bool live, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole square, as a tray draws the icon itself: the icon's largest picture scaled down,
    // where painting it would leave a smaller one unscaled in the middle.
    QSize largest;
    for (const QSize& size : icon.availableSizes())
        if (size.width() > largest.width()) largest = size;
    if (largest.isValid())
        p.drawPixmap(QRect(0, 0, side, side), icon.pixmap(largest));
    else
        icon.paint(&p, QRect(0, 0, side, side));
    if (!live) return image;
    p.setRenderHint(QPainter::Antialiasing);
    // A dot in the corner the glyph leaves emptiest, kept apart from it by a clear gap.
    const double radius = std::max(2.5, side * 0.17);
    const QPointF centre(side - radius - 0.5, side - radius - 0.5);
    const double gap = std::max(1.0, side / 16.0);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(centre, radius + gap, radius + gap);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Orange with a darker rim: it stands out from a dark tray by its light, from a light one
    // by its rim.
    p.setPen(QPen(QColor(170, 85, 0), std::max(1.0, side / 22.0)));
    p.setBrush(QColor(255, 149, 0));
    p.drawEllipse(centre, radius - 0.5, radius - 0.5);
    return image;
}

std::optional<bool> trayLooksLight(const QImage& screen, const QImage& drawn) {
    if (screen.isNull() || screen.size() != drawn.size()) return std::nullopt;
    const QImage ink = drawn.convertToFormat(QImage::Format_ARGB32);
    const QImage shown = screen.convertToFormat(QImage::Format_RGB32);
    const int w = ink.width(), h = ink.height();
    const auto inked = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && qAlpha(ink.pixel(x, y)) > 0;
    };
    std::vector<int> lightness;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool clear = true;
            for (int dy = -1; clear && dy <= 1; ++dy)
                for (int dx = -1; clear && dx <= 1; ++dx) clear = !inked(x + dx, y + dy);
            if (clear) lightness.push_back(qGray(shown.pixel(x, y)));
        }
    if (lightness.size() < 8) return std::nullopt;
    std::nth_element(lightness.begin(), lightness.begin() + lightness.size() / 2, lightness.end());
    return lightness[lightness.size() / 2] > 140;
}

std::optional<bool> trayColorsAreLight(const std::vector<unsigned long>& colors) {
    if (colors.size() < 3) return std::nullopt;
    const auto channel = [&](size_t i) { return int(std::min<unsigned long>(colors[i], 65535) >> 8); };
    return qGray(channel(0), channel(1), channel(2)) < 128;
}

}  // namespace quillmar::Platform
