#include "Platform/StatusBar/TrayTitleImage.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>

namespace quillmar::Platform {

QStringList trayTitleLines(const QString& title) {
    const QString text = title.simplified();
    if (text.isEmpty()) return {};
    // Split at the space nearest the middle; a single word stays one line.
    qsizetype best = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u' ') continue;
        if (best < 0 || std::abs(text.size() / 2 - i) < std::abs(text.size() / 2 - best)) best = i;
    }
    if (best < 0) return {text};
    return {text.left(best), text.mid(best + 1)};
}

QImage trayTitleImage(const QIcon& icon, const QString& title, int side, const QColor& ink) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QStringList lines = trayTitleLines(title);
    QPainter p(&image);
    if (lines.isEmpty()) {
        icon.paint(&p, QRect(0, 0, side, side));
        return image;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::DemiBold);
    // The largest size at which every line fits the square.
    const double lineShare = 1.0 / double(lines.size());
    double size = side * lineShare;
    for (; size > 4; size -= 0.5) {
        font.setPixelSize(int(size));
        const QFontMetricsF fm(font);
        double widest = 0;
        for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
        if (widest <= side - 1 && fm.height() * lines.size() <= side + 1) break;
    }
    font.setPixelSize(std::max(4, int(size)));
    const QFontMetricsF fm(font);
    const double lineHeight = fm.height();
    double y = (side - lineHeight * lines.size()) / 2 + fm.ascent();
    QPainterPath path;
    for (const QString& line : lines) {
        path.addText((side - fm.horizontalAdvance(line)) / 2, y, font, line);
        y += lineHeight;
    }
    const QColor edge = ink.lightnessF() > 0.5 ? QColor(0, 0, 0, 150) : QColor(255, 255, 255, 150);
    p.strokePath(path, QPen(edge, std::max(1.0, side / 16.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, ink);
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
