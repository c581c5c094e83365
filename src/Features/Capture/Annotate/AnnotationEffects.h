#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace quillmar {

/// What the platform's painter lacks for marks: soft shadows and a group
/// opacity. Pure functions of their arguments and the painter, like the renderer's.
namespace AnnotationEffects {

/// A shadow in device pixels: where it falls, how soft it is, its colour.
struct SoftShadow {
    QPointF offset;
    double blur = 0;
    QColor color;
};

/// Draws the shadow of what `draw` paints (its coverage over `bounds`, user
/// space), then what it paints. Without a shadow it only paints.
void paintShadowed(QPainter& painter, const std::optional<SoftShadow>& shadow, const QRectF& bounds,
                   const std::function<void(QPainter&)>& draw);
/// Draws what `draw` paints as one layer at `opacity`, so overlapping parts
/// (a text and its halo) fade together.
void paintLayer(QPainter& painter, double opacity, const QRectF& bounds,
                const std::function<void(QPainter&)>& draw);

}  // namespace AnnotationEffects

}  // namespace quillmar
