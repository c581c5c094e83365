#include "Features/Capture/Annotate/AnnotationRenderer.h"

#include "Features/Capture/Annotate/AnnotationEffects.h"
#include "Features/Capture/CaptureImaging.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillmar {

namespace {

/// The mark shadow: below the mark, soft, black at 32 %.
std::optional<AnnotationEffects::SoftShadow> markShadow(bool on, double scale, double k, double factor = 1) {
    if (!on) return std::nullopt;
    return AnnotationEffects::SoftShadow{QPointF(0, 1.5 * scale * k * factor), 4 * scale * k * factor,
                                         QColor(0, 0, 0, 82)};
}

/// A rounded rectangle whose radius never exceeds what fits.
QPainterPath roundedRect(const QRectF& rect, double rx, double ry) {
    QPainterPath path;
    rx = std::clamp(rx, 0.0, rect.width() / 2);
    ry = std::clamp(ry, 0.0, rect.height() / 2);
    if (rx <= 0 || ry <= 0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, rx, ry);
    return path;
}

QColor opaque(bool black) { return black ? QColor(0, 0, 0) : QColor(255, 255, 255); }

/// The lines of a text as outlines, laid out from the box at `origin`: line i
/// has its baseline at y + i × L + B, L the line height and B centring the
/// face's ascent and descent in it. Empty lines keep their place.
QPainterPath textPath(const QString& text, double fontSize, const QPointF& origin) {
    const double lineHeight = TextMetrics::lineHeight(fontSize);
    const double ascent = TextMetrics::ascent(fontSize), descent = TextMetrics::descent(fontSize);
    const double baseline = (lineHeight - (ascent + descent)) / 2 + ascent;
    QPainterPath path;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        path.addPath(TextMetrics::linePath(lines[i], fontSize)
                         .translated(origin.x(), origin.y() + double(i) * lineHeight + baseline));
    }
    return path;
}

void drawLabel(const Annotation& mark, const MarkGeometry::Label& label, QPainter& painter, double scale,
               double k, bool shadows) {
    const double f = mark.fontSize;
    const QSizeF size = TextMetrics::size(label.text, f);
    const QPainterPath text = textPath(label.text, f, label.origin);
    if (mark.filled) {
        const double t = 0.35 * f;
        const QRectF plate(label.origin.x() - t, label.origin.y() - t, size.width() + 2 * t,
                           size.height() + 2 * t);
        std::optional<AnnotationEffects::SoftShadow> shadow;
        if (shadows)
            shadow = AnnotationEffects::SoftShadow{QPointF(0, 1.5 * scale * k), 4 * scale * k,
                                                   QColor(0, 0, 0, 77)};
        AnnotationEffects::paintShadowed(painter, shadow, plate, [&](QPainter& p) {
            p.fillPath(roundedRect(plate, t, t), mark.color.color());
        });
        painter.fillPath(text, opaque(mark.color.luminance() > 0.6));
        return;
    }
    // A halo keeps plain text legible on any picture.
    const bool light = mark.color.luminance() > 0.5;
    const AnnotationEffects::SoftShadow halo{QPointF(0, 0), k * std::max(0.12 * f, 2.0),
                                             light ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 179)};
    AnnotationEffects::paintShadowed(painter, halo, QRectF(label.origin, size),
                                     [&](QPainter& p) { p.fillPath(text, mark.color.color()); });
}

void drawBadge(const Annotation& mark, const QPointF& c, QPainter& painter, double scale, double k,
               bool shadows) {
    const double r = Annotation::badgeRadius(mark.width);
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    AnnotationEffects::paintShadowed(painter, markShadow(shadows, scale, k), circle, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(mark.color.color());
        p.drawEllipse(circle);
    });
    QPen ring(QColor::fromRgbF(1, 1, 1, 0.95f), std::max(0.12 * r, 1.5));
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(0.06 * r, 0.06 * r, -0.06 * r, -0.06 * r));
    const QString digits = QString::number(mark.number);
    const double fs = digits.size() == 1 ? r * 1.1 : r * 0.95;
    const QSizeF size = TextMetrics::size(digits, fs);
    painter.fillPath(textPath(digits, fs, QPointF(c.x() - size.width() / 2, c.y() - size.height() / 2)),
                     opaque(mark.color.luminance() > 0.7));
}

void drawRedaction(const Annotation& mark, const QRectF& r, QPainter& painter,
                   const AnnotationRenderer::Assets& assets, double scale, const QRectF& imageBounds) {
    painter.setClipPath(
        roundedRect(r, std::min(r.width() / 2, 2 * scale), std::min(r.height() / 2, 2 * scale)),
        Qt::IntersectClip);
    const QImage source = AnnotationRenderer::redactionSource(mark, assets);
    if (source.isNull()) {
        // The redaction picture is still being made: cover the area, never show the original.
        painter.fillRect(r, Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, mark.tool != AnnotationTool::pixelate);
    // Stretched over the whole image, so blocks line up with the image, not the mark.
    painter.drawImage(imageBounds, source);
}

}  // namespace

// Redaction sources.

int RedactionSources::blockSize(const QSize& size) {
    return std::max(int(std::lround(std::min(size.width(), size.height()) / 55.0)), 10);
}

std::optional<QImage> RedactionSources::noisyDownsample(const QImage& image, double factor) {
    if (image.isNull() || !(factor > 0)) return std::nullopt;
    const int w = std::max(int(std::ceil(image.width() * factor)), 1);
    const int h = std::max(int(std::ceil(image.height() * factor)), 1);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return std::nullopt;
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.drawImage(QPoint(0, 0), image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QRandomGenerator* random = QRandomGenerator::system();
    for (int y = 0; y < h; ++y) {
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The same shift on all three bytes, kept within the (premultiplied) alpha.
            const int n = int(random->generate64() % 19) - 9;
            const int a = qAlpha(px[x]);
            px[x] = qRgba(std::clamp(qRed(px[x]) + n, 0, a), std::clamp(qGreen(px[x]) + n, 0, a),
                          std::clamp(qBlue(px[x]) + n, 0, a), a);
        }
    }
    out.setColorSpace(QColorSpace::SRgb);
    return out;
}

std::optional<QImage> RedactionSources::blur(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const std::optional<QImage> small = noisyDownsample(image, 4.0 / blockSize(image.size()));
    if (!small) return std::nullopt;
    // A Gaussian of σ 2.6 with the edges clamped, one axis at a time.
    constexpr double sigma = 2.6;
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double& v : kernel) v /= total;
    const int w = small->width(), h = small->height();
    auto pass = [&](const QImage& in, bool horizontal) {
        QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double c[4] = {0, 0, 0, 0};
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                    const QRgb p = reinterpret_cast<const QRgb*>(in.constScanLine(sy))[sx];
                    const double k = kernel[size_t(i + radius)];
                    c[0] += k * qRed(p);
                    c[1] += k * qGreen(p);
                    c[2] += k * qBlue(p);
                    c[3] += k * qAlpha(p);
                }
                const int a = std::clamp(int(c[3] + 0.5), 0, 255);
                dst[x] = qRgba(std::min(int(c[0] + 0.5), a), std::min(int(c[1] + 0.5), a),
                               std::min(int(c[2] + 0.5), a), a);
            }
        }
        return out;
    };
    QImage blurred = pass(pass(*small, true), false);
    blurred.setColorSpace(QColorSpace::SRgb);
    return blurred;
}

namespace AnnotationRenderer {

QImage redactionSource(const Annotation& mark, const Assets& assets) {
    if (!assets.redaction) return {};
    if (mark.tool == AnnotationTool::pixelate) return assets.redaction->pixelated;
    if (mark.tool == AnnotationTool::blur) return assets.redaction->blurred;
    return {};
}

QRectF visibleArea(const QPainter& painter) {
    const QTransform device = painter.deviceTransform();
    if (painter.hasClipping()) return device.mapRect(painter.clipBoundingRect());
    const QPaintDevice* target = painter.device();
    if (!target) return {};
    // The device's own rectangle through the device's own matrix (its pixel ratio, and the
    // place of a child window in its top-level window), without the painter's world transform.
    const QTransform own = painter.worldTransform().inverted() * device;
    return own.mapRect(QRectF(0, 0, target->width(), target->height()));
}

void drawDeviceImage(QPainter& painter, const QRectF& target, const QImage& image) {
    painter.save();
    // User space becomes the device's pixels, whatever offsets the painter carries.
    painter.setWorldTransform(painter.deviceTransform().inverted() * painter.worldTransform());
    painter.drawImage(target, image);
    painter.restore();
}

double deviceScale(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    return std::hypot(t.m11(), t.m12());
}

QRectF drawingArea(const Annotation& mark, double scale) {
    double reach = 3 * mark.width + 10 * scale + 4;
    if (mark.tool == AnnotationTool::text) reach += 0.25 * mark.fontSize;
    return mark.bounds().adjusted(-reach, -reach, reach, reach);
}

int margin(const Beautify& beautify, const QSizeF& region) {
    if (!beautify.enabled) return 0;
    const double p = std::round((beautify.padding * 0.16 + 0.03) * std::min(region.width(), region.height()));
    return p >= 16 ? int(p) : 16;
}

QPainterPath arrowPath(const QPointF& a, const QPointF& b, double w) {
    QPainterPath path;
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0.5) return path;
    const QPointF u = d / length, n(-u.y(), u.x());
    const double head = std::min(0.7 * length, std::max(12.0, 3.6 * w));
    const double halfWidth = 0.62 * head, tail = 0.22 * w, neck = 0.5 * w;
    const QPointF m = b - u * head;
    path.moveTo(a + n * tail);
    path.lineTo(m + n * neck);
    path.lineTo(m + n * halfWidth);
    path.lineTo(b);
    path.lineTo(m - n * halfWidth);
    path.lineTo(m - n * neck);
    path.lineTo(a - n * tail);
    path.closeSubpath();
    return path;
}

QPainterPath smoothPath(const QList<QPointF>& points) {
    QPainterPath path;
    if (points.isEmpty()) return path;
    path.moveTo(points[0]);
    if (points.size() == 1) {
        path.lineTo(points[0]);
        return path;
    }
    if (points.size() == 2) {
        path.lineTo(points[1]);
        return path;
    }
    for (qsizetype i = 1; i + 1 < points.size(); ++i) path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
    path.lineTo(points.back());
    return path;
}

void drawBackground(const Beautify& beautify, const QRectF& rect, QPainter& painter,
                    const QImage& wallpaper) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    if (const auto* solid = std::get_if<Beautify::Solid>(&beautify.background)) {
        painter.fillRect(rect, solid->color.color());
    } else if (std::holds_alternative<Beautify::Wallpaper>(beautify.background) && !wallpaper.isNull()) {
        const double fill = std::max(rect.width() / wallpaper.width(), rect.height() / wallpaper.height());
        const QSizeF size(wallpaper.width() * fill, wallpaper.height() * fill);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size),
                          wallpaper);
    } else {
        const int index = std::get_if<Beautify::Gradient>(&beautify.background)
                              ? std::get<Beautify::Gradient>(beautify.background).index
                              : 0;
        const auto& [first, second] = Beautify::gradient(index);
        // From the bottom-left corner to the top-right one.
        QLinearGradient gradient(rect.bottomLeft(), rect.topRight());
        gradient.setColorAt(0, first.color());
        gradient.setColorAt(1, second.color());
        gradient.setSpread(QGradient::PadSpread);
        painter.fillRect(rect, gradient);
    }
    painter.restore();
}

QPainterPath cardPath(const QRectF& card, double cornerRadius) {
    return roundedRect(card, cornerRadius, cornerRadius);
}

void drawFrame(const Beautify& looks, const QRectF& canvas, const QRectF& card, double cornerRadius,
               double unit, QPainter& painter, const QImage& wallpaper) {
    drawBackground(looks, canvas, painter, wallpaper);
    if (looks.shadow <= 0.01) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the outside of the card is painted, so just its shadow remains.
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(canvas.adjusted(-card.width(), -card.height(), card.width(), card.height()));
    const QPainterPath shape = cardPath(card, cornerRadius);
    outside.addPath(shape);
    painter.setClipPath(outside, Qt::IntersectClip);
    const double k = deviceScale(painter);
    const AnnotationEffects::SoftShadow shadow{QPointF(0, 8 * unit * k * looks.shadow),
                                               36 * unit * k * looks.shadow,
                                               QColor::fromRgbF(0, 0, 0, float(0.25 + 0.3 * looks.shadow))};
    AnnotationEffects::paintShadowed(painter, shadow, card,
                                     [&](QPainter& q) { q.fillPath(shape, Qt::black); });
    painter.restore();
}

void drawMark(const Annotation& mark, QPainter& painter, const Assets& assets, double scale, bool shadows,
              const QRectF& imageBounds) {
    if (!mark.geometryMatchesTool() || mark.tool == AnnotationTool::spotlight) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double k = deviceScale(painter);
    const double w = mark.width;
    const QColor color = mark.color.color();
    const auto stroke = [&](double width, Qt::PenCapStyle cap = Qt::RoundCap) {
        return QPen(QBrush(color), width, Qt::SolidLine, cap, Qt::RoundJoin);
    };
    // Measured only for the marks whose shadow needs it: a text's bounds lay the text out.
    const auto reach = [&] { return mark.bounds().adjusted(-w, -w, w, w); };
    switch (mark.tool) {
        case AnnotationTool::arrow: {
            const auto& s = *mark.geometry.as<MarkGeometry::Segment>();
            const QPainterPath path = arrowPath(s.from, s.to, w);
            AnnotationEffects::paintShadowed(painter, markShadow(shadows, scale, k), reach(),
                                             [&](QPainter& p) {
                                                 p.setPen(stroke(std::max(0.35 * w, 1.0)));
                                                 p.setBrush(color);
                                                 p.drawPath(path);
                                             });
            break;
        }
        case AnnotationTool::line: {
            const auto& s = *mark.geometry.as<MarkGeometry::Segment>();
            AnnotationEffects::paintShadowed(painter, markShadow(shadows, scale, k), reach(),
                                             [&](QPainter& p) {
                                                 p.setPen(stroke(w));
                                                 p.drawLine(s.from, s.to);
                                             });
            break;
        }
        case AnnotationTool::rectangle:
        case AnnotationTool::ellipse: {
            const QRectF r = mark.geometry.as<MarkGeometry::Box>()->rect;
            const bool ellipse = mark.tool == AnnotationTool::ellipse;
            const QRectF inner = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
            if (!mark.filled && (inner.width() <= 0 || inner.height() <= 0)) break;
            const double rho = std::min(std::min(r.width(), r.height()) * 0.5, 1.2 * w);
            AnnotationEffects::paintShadowed(painter, markShadow(shadows, scale, k), reach(),
                                             [&](QPainter& p) {
                                                 if (mark.filled) {
                                                     p.setPen(Qt::NoPen);
                                                     p.setBrush(color);
                                                     if (ellipse)
                                                         p.drawEllipse(r);
                                                     else
                                                         p.drawPath(roundedRect(r, rho, rho));
                                                 } else {
                                                     p.setPen(stroke(w));
                                                     p.setBrush(Qt::NoBrush);
                                                     if (ellipse)
                                                         p.drawEllipse(inner);
                                                     else
                                                         p.drawPath(roundedRect(inner, rho, rho));
                                                 }
                                             });
            break;
        }
        case AnnotationTool::pen: {
            const auto& s = *mark.geometry.as<MarkGeometry::Stroke>();
            AnnotationEffects::paintShadowed(painter, markShadow(shadows, scale, k, 0.7), reach(),
                                             [&](QPainter& p) {
                                                 if (s.points.size() == 1) {
                                                     // A single point is a dot as wide as the stroke.
                                                     p.setPen(Qt::NoPen);
                                                     p.setBrush(color);
                                                     p.drawEllipse(s.points[0], w / 2, w / 2);
                                                 } else {
                                                     p.setPen(stroke(w));
                                                     p.setBrush(Qt::NoBrush);
                                                     p.drawPath(smoothPath(s.points));
                                                 }
                                             });
            break;
        }
        case AnnotationTool::highlighter: {
            const auto& s = *mark.geometry.as<MarkGeometry::Stroke>();
            if (s.points.size() < 2) break;  // a butt-capped stroke of no length shows nothing
            QColor ink = color;
            ink.setAlphaF(0.42f);
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.setPen(QPen(QBrush(ink), 5 * w, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(smoothPath(s.points));
            break;
        }
        case AnnotationTool::text:
            drawLabel(mark, *mark.geometry.as<MarkGeometry::Label>(), painter, scale, k, shadows);
            break;
        case AnnotationTool::step:
            drawBadge(mark, mark.geometry.as<MarkGeometry::Badge>()->center, painter, scale, k, shadows);
            break;
        case AnnotationTool::blur:
        case AnnotationTool::pixelate:
            drawRedaction(mark, mark.geometry.as<MarkGeometry::Box>()->rect, painter, assets, scale,
                          imageBounds);
            break;
        case AnnotationTool::select:
        case AnnotationTool::crop:
        case AnnotationTool::spotlight: break;
    }
    painter.restore();
}

void drawSpotlight(const QList<Annotation>& marks, const QRectF& imageBounds, QPainter& painter,
                   bool opaque) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(imageBounds);
    for (const Annotation& mark : marks) {
        const auto* box = mark.geometry.as<MarkGeometry::Box>();
        if (!box) continue;
        const double radius = 0.08 * std::min(box->rect.width(), box->rect.height());
        path.addPath(roundedRect(box->rect.normalized(), radius, radius));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Only what is already there darkens; transparent parts stay transparent. Over opaque
    // pixels that is what a plain fill does, which the painter does many times faster.
    if (!opaque) painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillPath(path, QColor(0, 0, 0, 140));
    painter.restore();
}

Spotlights spotlights(const QList<Annotation>& annotations) {
    Spotlights out;
    for (qsizetype i = 0; i < annotations.size(); ++i)
        if (annotations[i].tool == AnnotationTool::spotlight) {
            out.marks.append(annotations[i]);
            out.last = i;
        }
    return out;
}

void drawWatermark(const Watermark& wm, const QRectF& rect, QPainter& painter, const QImage& image) {
    if (!wm.enabled) return;
    const double m = std::max(0.03 * std::min(rect.width(), rect.height()), 8.0);
    const bool picture = wm.useImage && !image.isNull();
    if (!picture && wm.text.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double k = deviceScale(painter);
    if (picture) {
        const double bw = (wm.size * 0.4 + 0.05) * rect.width();
        const double bh = image.height() * bw / std::max(image.width(), 1);
        const QRectF box = anchorRect(wm.anchor, QSizeF(bw, bh), rect, m);
        AnnotationEffects::paintLayer(painter, wm.opacity, box, [&](QPainter& p) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(box, image);
        });
    } else {
        const double fs = std::max((wm.size * 0.1 + 0.02) * std::min(rect.width(), rect.height()), 10.0);
        const QRectF box = anchorRect(wm.anchor, TextMetrics::size(wm.text, fs), rect, m);
        const QPainterPath text = textPath(wm.text, fs, box.topLeft());
        QColor haloColor = wm.color.luminance() > 0.5 ? QColor(0, 0, 0) : QColor(255, 255, 255);
        haloColor.setAlphaF(0.45f);
        const AnnotationEffects::SoftShadow halo{QPointF(0, 0), 0.15 * fs * k, haloColor};
        const double spread = 0.3 * fs + 4;
        AnnotationEffects::paintLayer(
            painter, wm.opacity, box.adjusted(-spread, -spread, spread, spread), [&](QPainter& p) {
                AnnotationEffects::paintShadowed(p, halo, box,
                                                 [&](QPainter& q) { q.fillPath(text, wm.color.color()); });
            });
    }
    painter.restore();
}

namespace {

/// The fewest rows worth a band of their own.
constexpr int kBandRows = 256;

/// What a flattened picture is made of, and where: `r` is the part of the base it shows (the
/// crop), `p` the margin around it.
struct Flattening {
    const AnnotationDocument& document;
    const QImage& base;
    double scale;
    const Assets& assets;
    QRect r;
    int p;
    QSize size;
    std::vector<QRectF> areas;  ///< each mark's drawing area, measured once for all bands
};

/// Whether the picture is opaque in the `count` rows of the result from `top` on. Marks drawn
/// over opaque pixels leave them opaque.
bool opaqueRows(const Flattening& f, int top, int count) {
    if (!f.base.hasAlphaChannel()) return true;
    if (f.base.format() != QImage::Format_ARGB32_Premultiplied && f.base.format() != QImage::Format_ARGB32)
        return false;
    const int first = std::max(top - f.p, 0) + f.r.y();
    const int last = std::min(top + count - f.p, f.r.height()) + f.r.y();
    for (int y = first; y < last; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(f.base.constScanLine(y)) + f.r.x();
        QRgb all = 0xff000000;
        for (int x = 0; x < f.r.width(); ++x) all &= line[x];
        if (all != 0xff000000) return false;
    }
    return true;
}

/// Paints the rows from `top` on of the flattened picture into `band`, which holds them.
void paintBand(const Flattening& f, QImage& band, int top) {
    const QRect& r = f.r;
    const int p = f.p;
    std::optional<bool> opaque;  // whether the band's picture is opaque, once known
    if (p > 0) {
        band.fill(Qt::transparent);
    } else if (f.base.format() == QImage::Format_ARGB32_Premultiplied ||
               f.base.format() == QImage::Format_RGB32) {
        // The picture itself is where the marks are drawn, and whether it is opaque is learnt on
        // the way. A 32-bit RGB picture is opaque whatever its spare byte holds, so that is set.
        const QRgb solid = f.base.format() == QImage::Format_RGB32 ? 0xff000000 : 0;
        QRgb all = 0xff000000;
        for (int y = 0; y < band.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(f.base.constScanLine(r.y() + top + y)) + r.x();
            auto* to = reinterpret_cast<QRgb*>(band.scanLine(y));
            for (int x = 0; x < r.width(); ++x) all &= to[x] = from[x] | solid;
        }
        opaque = all == 0xff000000;
    } else {
        QPainter copier(&band);
        copier.setCompositionMode(QPainter::CompositionMode_Source);
        copier.drawImage(QPoint(0, 0), f.base, QRect(r.x(), r.y() + top, r.width(), band.height()));
    }
    QPainter painter(&band);
    painter.translate(0, -top);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF imageRect(p, p, r.width(), r.height());
    if (f.document.beautify.enabled) {
        const double corner = f.document.beautify.cornerRadius * f.scale;
        drawFrame(f.document.beautify, QRectF(QPointF(0, 0), QSizeF(f.size)), imageRect, corner, f.scale,
                  painter, f.assets.wallpaper);
        if (corner > 0)
            painter.setClipPath(cardPath(imageRect, corner));
        else
            painter.setClipRect(imageRect);
    }
    painter.translate(p - r.x(), p - r.y());
    const QRectF imageBounds(0, 0, f.base.width(), f.base.height());
    if (p > 0) painter.drawImage(QPointF(0, 0), f.base);
    // The band's rows in the image's pixels: marks drawn wholly outside them are skipped.
    const QRectF shown =
        painter.worldTransform().inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(band.size())));
    // Marks below the last spotlight are dimmed with the image; marks above it are not.
    const Spotlights spots = spotlights(f.document.annotations);
    for (qsizetype i = 0; i < f.document.annotations.size(); ++i) {
        const Annotation& mark = f.document.annotations[i];
        if (i != spots.last && !f.areas[size_t(i)].intersects(shown)) continue;
        if (i == spots.last)
            drawSpotlight(spots.marks, imageBounds, painter,
                          opaque ? *opaque : opaqueRows(f, top, band.height()));
        if (mark.tool != AnnotationTool::spotlight)
            drawMark(mark, painter, f.assets, f.scale, f.document.markShadows, imageBounds);
    }
    drawWatermark(f.document.watermark, QRectF(r), painter, f.assets.watermarkImage);
}

}  // namespace

std::optional<QImage> render(const AnnotationDocument& document, const QImage& base, double scale,
                             const Assets& assets) {
    if (base.isNull()) return std::nullopt;
    const double W = base.width(), H = base.height();
    const QRectF cropped = document.crop.value_or(QRectF(0, 0, W, H)).normalized() & QRectF(0, 0, W, H);
    if (cropped.isEmpty()) return std::nullopt;
    const QRect r = cropped.toAlignedRect();
    const int p = margin(document.beautify, QSizeF(r.size()));
    const qint64 width = std::max<qint64>(qint64(r.width()) + 2 * p, 1);
    const qint64 height = std::max<qint64>(qint64(r.height()) + 2 * p, 1);
    if (width > 32767 || height > 32767) return std::nullopt;
    QImage canvas =
        ImageEffects::uninitialized(QSize(int(width), int(height)), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return std::nullopt;
    canvas.setColorSpace(QColorSpace::SRgb);
    Flattening flattening{document, base, scale, assets, r, p, canvas.size(), {}};
    flattening.areas.reserve(size_t(document.annotations.size()));
    for (const Annotation& mark : document.annotations) flattening.areas.push_back(drawingArea(mark, scale));

    // Bands of rows are painted side by side on the shared pool. A band's painter then does its
    // own fills at once: from any other thread, the painter hands each larger fill to the pool
    // and waits for it, which on a busy machine costs more than the fill. Bands start on
    // multiples of 4 rows so that shadows reduced by up to 4 sample the same grid in every band.
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool inPool = pool->contains(QThread::currentThread());
    const int bands =
        inPool ? 1 : std::clamp(int(height / kBandRows), 1, std::max(pool->maxThreadCount(), 1));
    const int rows = (((int(height) + bands - 1) / bands) + 3) & ~3;
    uchar* bits = canvas.bits();
    const qsizetype bytesPerLine = canvas.bytesPerLine();
    const auto paint = [&](int top) {
        const int count = std::min(rows, int(height) - top);
        QImage band(bits + qsizetype(top) * bytesPerLine, int(width), count, bytesPerLine,
                    QImage::Format_ARGB32_Premultiplied);
        paintBand(flattening, band, top);
    };
    if (bands == 1) {
        paint(0);
        return canvas;
    }
    QSemaphore done;
    int started = 0;
    for (int top = 0; top < height; top += rows, ++started)
        pool->start([&paint, &done, top] {
            paint(top);
            done.release();
        });
    done.acquire(started);
    return canvas;
}

}  // namespace AnnotationRenderer

}  // namespace quillmar
