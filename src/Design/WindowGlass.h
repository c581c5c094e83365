#pragma once

#include "Design/PaintedImage.h"

#include <QWidget>

namespace quillmar {

/// The glass background of a floating panel: a translucent rounded surface
/// with continuous corners. With `lightTint`, the light appearance is darkened
/// by black at 7 % so light content stays legible; the dark appearance uses
/// the plain glass. Place it as the root widget of a window with a translucent
/// background and put the content inside; children are clipped to the shape. Its outline
/// is also its window's, where no compositor runs.
class WindowGlass : public QWidget {
    Q_OBJECT
public:
    enum class Material { regular, clear };

    explicit WindowGlass(double cornerRadius = 22, bool lightTint = false, Material glass = Material::regular,
                         QWidget* parent = nullptr);

    void setCornerRadius(double radius);
    void setLightTint(bool on);
    bool lightTint() const { return m_lightTint; }
    /// Whether the black tint is drawn now (light tint on, appearance not dark).
    bool tintApplied() const;

    /// Paints the glass into `rect`.
    /// The glass's own tone, opaque.
    static QColor tone(bool dark);
    static void paint(QPainter& painter, const QRectF& rect, double radius, bool lightTint, Material glass,
                      bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateClip();
    /// Declares the glass's rounded outline as its window's.
    void declareOutline();

    double m_radius;
    bool m_lightTint;
    Material m_glass;
    /// The painted glass: what repaints under changing content is copied back.
    PaintedImage m_image;
};

}  // namespace quillmar
