#include "Design/WindowGlass.h"

#include "Design/Theme.h"
#include "Design/WindowShape.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>

namespace quillmar {

WindowGlass::WindowGlass(double cornerRadius, bool lightTint, Material glass, QWidget* parent)
    : QWidget(parent), m_radius(cornerRadius), m_lightTint(lightTint), m_glass(glass) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void WindowGlass::setCornerRadius(double radius) {
    m_radius = radius;
    updateClip();
    update();
    if (isVisible() && window() != this) WindowShape::refresh(window());
}

void WindowGlass::setLightTint(bool on) {
    m_lightTint = on;
    update();
}

bool WindowGlass::tintApplied() const { return m_lightTint && !Theme::isDark(); }

QColor WindowGlass::tone(bool dark) { return dark ? QColor(36, 36, 39) : QColor(246, 246, 248); }

void WindowGlass::paint(QPainter& p, const QRectF& rect, double radius, bool lightTint,
                        [[maybe_unused]] Material glass, bool dark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Theme::continuousRect(rect, radius);
    // The surface is opaque inside its rounded outline, with a faint sheen at the top. Neither
    // X11 nor the wlroots compositors blur what lies behind a window, so any translucency lets
    // the text of the windows behind read through, sharp, under our own; without a compositor
    // it would show as black. Only the antialiased rim of the corners is partly clear.
    const QColor base = tone(dark);
    WindowShape::underlay(p, shape, base);
    p.fillPath(shape, base);
    QLinearGradient sheen(rect.topLeft(), rect.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, dark ? 10 : 40));
    sheen.setColorAt(0.35, QColor(255, 255, 255, 0));
    p.fillPath(shape, sheen);
    if (lightTint && !dark) p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.07));
    // The edge is the outermost point of the shape itself, so the fill and the
    // line share one outline and the corners show a single edge.
    const QPainterPath inner = Theme::continuousRect(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1));
    p.fillPath(shape.subtracted(inner), Theme::primary(dark, dark ? 0.16 : 0.10));
    p.restore();
}

void WindowGlass::paintEvent(QPaintEvent* event) {
    const bool dark = Theme::isDark();
    const PaintedImage::Key key{double(dark), double(m_lightTint), double(m_glass), m_radius,
                                double(WindowShape::composited())};
    m_image.paint(this, event->region(), key,
                  [&](QPainter& p) { paint(p, rect(), m_radius, m_lightTint, m_glass, dark); });
}

void WindowGlass::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    declareOutline();
}

void WindowGlass::declareOutline() {
    // The window is cut to the glass's own outline, the same pixels its underlay fills: cut to
    // what it paints instead, the antialiased rim would keep pixels the underlay left clear, and
    // without a compositor those show mixed with black, dark specks round the corners.
    QWidget* top = window();
    if (top == this || !top->testAttribute(Qt::WA_TranslucentBackground)) return;
    WindowShape::setOutline(top, [glass = QPointer<WindowGlass>(this)] {
        if (!glass) return QPainterPath();
        const QRectF area(glass->mapTo(glass->window(), QPoint()), glass->size());
        return Theme::continuousRect(area, glass->m_radius);
    });
}

void WindowGlass::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_image.clear();
}

void WindowGlass::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateClip();
    // The window may have been cut before its content was laid out to the new size.
    if (isVisible() && window() != this) WindowShape::refresh(window());
}

void WindowGlass::updateClip() {
    // Children are clipped to the rounded shape; the glass itself is painted
    // antialiased, so only content touching the corners sees the hard mask.
    const QPolygon outline = Theme::continuousRect(rect(), m_radius).toFillPolygon().toPolygon();
    for (QObject* child : children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            const QRegion inChild = QRegion(outline).translated(-w->pos()) & QRegion(w->rect());
            if (inChild == QRegion(w->rect()))
                w->clearMask();
            else
                w->setMask(inChild);
        }
    }
}

}  // namespace quillmar
