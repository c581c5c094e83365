#pragma once

#include "Features/Capture/Annotate/AnnotationDocument.h"

#include <QImage>
#include <QList>
#include <QPainterPath>

#include <memory>
#include <optional>

class QPainter;

namespace quillmar {

/// The small noisy copies of a base image from which blur and pixelate marks
/// are painted: redaction never filters the full-resolution image while
/// drawing. Immutable once built; shared between the documents of one editor.
struct RedactionSources {
    QImage pixelated;  ///< one pixel per block, with noise (null until made)
    QImage blurred;    ///< four pixels per block, with noise, then blurred (null until made)

    /// The pixelation block of an image of `size`: round(shorter side ÷ 55), at least 10.
    static int blockSize(const QSize& size);
    /// The image reduced by `factor` (each side ⌈side × factor⌉, at least 1)
    /// with ±9 of the same noise added to a pixel's three colour bytes.
    static std::optional<QImage> noisyDownsample(const QImage& image, double factor);
    /// The blurred source: a noisy downsample by 4 ÷ block size, then a
    /// Gaussian blur of σ 2.6 with the edges clamped.
    static std::optional<QImage> blur(const QImage& image);
};

/// Flattens an annotation document onto its base image. Stateless; every
/// operation is a pure function of its arguments and of the painter it draws
/// into, so it may run on any thread. The canvas draws single marks, the
/// spotlight dimming and the watermark with the same operations, so the
/// screen and the export look alike at any zoom.
namespace AnnotationRenderer {

struct Assets {
    std::shared_ptr<const RedactionSources> redaction;
    QImage watermarkImage;  ///< null when there is none
    QImage wallpaper;       ///< null when there is none
};

/// The padding in pixels around a region when the looks add a background:
/// max(round((padding × 0.16 + 0.03) × shorter side), 16); 0 without one.
int margin(const Beautify& beautify, const QSizeF& region);

/// The finished picture (premultiplied ARGB in sRGB), or nothing when the
/// crop leaves nothing or no bitmap of that size can be made.
std::optional<QImage> render(const AnnotationDocument& document, const QImage& base, double scale,
                             const Assets& assets);

/// Draws one mark (not spotlights) into a painter whose user space is the
/// image's pixel grid; `imageBounds` is where the whole base image lies in it.
void drawMark(const Annotation& mark, QPainter& painter, const Assets& assets, double scale, bool shadows,
              const QRectF& imageBounds);
/// The picture a blur or pixelate mark shows; null for other marks and while
/// it is still being made.
QImage redactionSource(const Annotation& mark, const Assets& assets);
/// Dims everything already drawn inside `imageBounds` except the boxes of `marks`.
/// `opaque`: everything under the image's bounds is known to be opaque, where darkening it is
/// an ordinary fill.
void drawSpotlight(const QList<Annotation>& marks, const QRectF& imageBounds, QPainter& painter,
                   bool opaque = false);
/// A document's spotlights in order, and the index among all marks of the last
/// one (-1: none): their one dimming is drawn there, over every mark below it.
struct Spotlights {
    QList<Annotation> marks;
    qsizetype last = -1;
};
Spotlights spotlights(const QList<Annotation>& annotations);
/// Draws the watermark inside `rect`; `image` is the loaded picture or null.
void drawWatermark(const Watermark& watermark, const QRectF& rect, QPainter& painter, const QImage& image);
/// Fills `rect` with the background of the looks.
void drawBackground(const Beautify& beautify, const QRectF& rect, QPainter& painter, const QImage& wallpaper);
/// The looks around the image card: the background over `canvas` and the
/// card's drop shadow outside `card`. `cornerRadius` is in user units and
/// `unit` is the user units of one point of the image (its scale times the
/// user units of one image pixel), which sizes the shadow.
void drawFrame(const Beautify& beautify, const QRectF& canvas, const QRectF& card, double cornerRadius,
               double unit, QPainter& painter, const QImage& wallpaper);
/// The card's outline: `card` rounded by `cornerRadius` (limited to what fits).
QPainterPath cardPath(const QRectF& card, double cornerRadius);

/// The closed outline of an arrow; empty for one shorter than half a pixel.
QPainterPath arrowPath(const QPointF& from, const QPointF& to, double width);
/// The smoothed free-hand path through `points`.
QPainterPath smoothPath(const QList<QPointF>& points);

/// What the painter can change, in device pixels: its clip, or else its device.
QRectF visibleArea(const QPainter& painter);
/// Draws `image` into `target`, a rectangle in device pixels.
void drawDeviceImage(QPainter& painter, const QRectF& target, const QImage& image);
/// The length of the painter's x axis in device pixels (1 in an export
/// bitmap, more on a zoomed or high-resolution screen).
double deviceScale(const QPainter& painter);
/// Where a mark's drawing (stroke ends, arrow heads, shadows, halos) may reach, in image pixels.
QRectF drawingArea(const Annotation& mark, double scale);

}  // namespace AnnotationRenderer

}  // namespace quillmar
