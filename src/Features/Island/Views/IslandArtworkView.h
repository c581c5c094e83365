#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <optional>

namespace quillmar {

/// Album artwork in a rounded square; without an image, a music note on a soft
/// white gradient. A tint of a large cover glows beneath it.
class IslandArtworkView : public QWidget {
    Q_OBJECT
public:
    IslandArtworkView(QImage image, std::optional<QColor> tint, double size, double radius,
                      QWidget* parent = nullptr);
    void setArtwork(QImage image, std::optional<QColor> tint);
    QSize sizeHint() const override { return QSize(int(m_size), int(m_size)); }

    /// Paints the artwork into the square `rect`.
    static void paint(QPainter& painter, const QRectF& rect, const QImage& image,
                      const std::optional<QColor>& tint, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    std::optional<QColor> m_tint;
    double m_size;
    double m_radius;
};

}  // namespace quillmar
