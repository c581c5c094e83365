#include "Features/Capture/Selector/LoupeView.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace quillmar {
namespace {

QFont loupeFont(QFont::Weight weight) {
    QFont font = Theme::font(11, weight);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

}  // namespace

LoupeView::LoupeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("selectorLoupe"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LoupeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double cell = lensSize / pixelsAcross;
    const QRectF lens((w - lensSize) / 2, 4, lensSize, lensSize);

    // Base with its shadow, drawn as a few soft rings under the lens.
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.45 * 255 / (i * 2.5))));
        p.drawEllipse(lens.translated(0, 2).adjusted(-i, -i, i, i));
    }
    p.setBrush(QColor(128, 128, 128));
    p.drawEllipse(lens);

    p.save();
    QPainterPath clip;
    clip.addEllipse(lens);
    p.setClipPath(clip);
    p.fillRect(lens, QColor(51, 51, 51));
    if (image && !image->isNull()) {
        const QRect window(pixel.x() - pixelsAcross / 2, pixel.y() - pixelsAcross / 2, pixelsAcross,
                           pixelsAcross);
        const QRect crop = window.intersected(image->rect());
        if (!crop.isEmpty()) {
            const QRectF target(lens.x() + (crop.x() - window.x()) * cell,
                                lens.y() + (crop.y() - window.y()) * cell, crop.width() * cell,
                                crop.height() * cell);
            // Hard pixel edges: the point of a magnifier.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(target, *image, crop);
        }
    }
    p.setPen(QPen(QColor(0, 0, 0, int(0.18 * 255)), 0.5));
    for (int i = 1; i < pixelsAcross; ++i) {
        p.drawLine(QPointF(lens.x() + cell * i, lens.top()), QPointF(lens.x() + cell * i, lens.bottom()));
        p.drawLine(QPointF(lens.left(), lens.y() + cell * i), QPointF(lens.right(), lens.y() + cell * i));
    }
    const QRectF centre(lens.x() + cell * (pixelsAcross / 2), lens.y() + cell * (pixelsAcross / 2), cell,
                        cell);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, int(0.85 * 255)), 1));
    p.drawRect(centre.adjusted(-1, -1, 1, 1));
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(centre);
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, int(0.95 * 255)), 2.5));
    p.drawEllipse(lens.adjusted(1.25, 1.25, -1.25, -1.25));
    p.setPen(QPen(QColor(0, 0, 0, int(0.25 * 255)), 0.5));
    p.drawEllipse(lens);

    if (lines.isEmpty()) return;
    const QRectF panel(0, lens.bottom() + 10, w, 16.0 * lines.size() + 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20, int(0.82 * 255)));
    p.drawRoundedRect(panel, 9, 9);
    const QFont font = loupeFont(QFont::Medium);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    for (int i = 0; i < lines.size(); ++i) {
        double x = (w - metrics.horizontalAdvance(lines[i])) / 2;
        const double y = panel.y() + 5 + 16.0 * i;
        if (i == lines.size() - 1 && swatch) {
            x += 8;
            p.setBrush(*swatch);
            p.setPen(QPen(QColor(255, 255, 255, int(0.6 * 255)), 0.75));
            p.drawRoundedRect(QRectF(x - 16, y + 2, 10, 10), 2.5, 2.5);
        }
        p.setPen(Qt::white);
        p.drawText(QRectF(x, y, w, 16), Qt::AlignLeft | Qt::AlignTop, lines[i]);
    }
}

PillLabel::PillLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("selectorSizeLabel"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize PillLabel::sizeHint() const {
    const QFontMetricsF metrics(loupeFont(QFont::DemiBold));
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 16,
                 int(std::ceil(metrics.height())) + 8);
}

void PillLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    ++m_changes;
    resize(sizeHint());
    update();
}

void PillLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20, int(0.8 * 255)));
    const double r = height() / 2.0;
    p.drawRoundedRect(rect(), r, r);
    p.setPen(Qt::white);
    p.setFont(loupeFont(QFont::DemiBold));
    p.drawText(QRectF(8, 4, width() - 8, height() - 4), Qt::AlignLeft | Qt::AlignTop, m_text);
}

const QCursor& SelectorCursors::camera() {
    static const QCursor cursor = [] {
        QPixmap pixmap(30, 30);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0, 0, 0, int(0.35 * 255)), 1));
        p.drawEllipse(QRectF(2, 2, 26, 26));
        if (Symbols::has(QStringLiteral("camera.fill")))
            Symbols::paint(p, QRectF(7, 7, 16, 16), QStringLiteral("camera.fill"), QColor(31, 31, 31), 13);
        p.end();
        return QCursor(pixmap, 15, 15);
    }();
    return cursor;
}

}  // namespace quillmar
