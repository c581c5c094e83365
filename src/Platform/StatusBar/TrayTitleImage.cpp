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

QImage trayTitleImage(const QIcon& icon, const QString& title, int side) {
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
    p.strokePath(path, QPen(QColor(0, 0, 0, 150), std::max(1.0, side / 16.0), Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
    p.fillPath(path, QColor(245, 245, 247));
    return image;
}

}  // namespace quillmar::Platform
