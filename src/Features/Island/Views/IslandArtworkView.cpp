#include "Features/Island/Views/IslandArtworkView.h"

#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QLinearGradient>
#include <QPainter>

namespace quillmar {

IslandArtworkView::IslandArtworkView(QImage image, std::optional<QColor> tint, double size, double radius,
                                     QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_tint(tint), m_size(size), m_radius(radius) {
    setFixedSize(int(size), int(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void IslandArtworkView::setArtwork(QImage image, std::optional<QColor> tint) {
    m_image = std::move(image);
    m_tint = tint;
    update();
}

void IslandArtworkView::paint(QPainter& painter, const QRectF& rect, const QImage& image,
                              const std::optional<QColor>& tint, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath shape = Theme::continuousRect(rect, radius);
    if (tint && rect.width() > 40) {
        // The glow: the tint, a little smaller and lower, softly spread.
        QColor glow = *tint;
        for (int i = 6; i >= 1; --i) {
            glow.setAlphaF(0.32 / 6.0);
            const double grow = i * 3.0;
            const QRectF r = QRectF(rect.x() + rect.width() * 0.04, rect.y() + 10 + rect.height() * 0.04,
                                    rect.width() * 0.92, rect.height() * 0.92)
                                 .adjusted(-grow, -grow, grow, grow);
            painter.fillPath(Theme::continuousRect(r, radius + grow), glow);
        }
    }
    // Within whatever clip the caller set: drawn in a row that fills an outline still growing
    // towards it, the tile must not show beyond that outline.
    painter.setClipPath(shape, Qt::IntersectClip);
    if (!image.isNull()) {
        painter.drawImage(rect, image.scaled(rect.size().toSize() * painter.device()->devicePixelRatioF(),
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, 60));
        g.setColorAt(1, QColor(255, 255, 255, 20));
        painter.fillPath(shape, QColor(128, 128, 128, 90));
        painter.fillPath(shape, g);
        Symbols::paint(painter, rect, QStringLiteral("music.note"), QColor(255, 255, 255, 200),
                       rect.height() * 0.4);
    }
    painter.restore();
}

void IslandArtworkView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_image, m_tint, m_radius);
}

}  // namespace quillmar
