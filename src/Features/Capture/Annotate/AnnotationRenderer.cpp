#include "Features/Capture/Annotate/AnnotationRenderer.h"

#include "Features/Capture/CaptureImaging.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace quillmar {

namespace {

// Soft shadows. The platform's painter has none, so a shadow is the shape's
// coverage drawn into an alpha mask, blurred, tinted and laid under the shape.

/// A shadow in device pixels: where it falls, how soft it is, its colour.
struct SoftShadow {
    QPointF offset;
    double blur = 0;
    QColor color;
};

/// The box widths whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> gaussianBoxes(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    const int count = int(std::lround(m));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[size_t(i)] = i < count ? lower : upper;
    return sizes;
}

/// A shape's coverage, one byte a pixel, row after row.
struct Coverage {
    int width = 0, height = 0;
    std::vector<uchar> values;
    uchar* row(int y) { return values.data() + size_t(y) * size_t(width); }
    const uchar* row(int y) const { return values.data() + size_t(y) * size_t(width); }
};

/// The alpha of a premultiplied image.
Coverage coverageOf(const QImage& image) {
    Coverage out{image.width(), image.height(),
                 std::vector<uchar>(size_t(image.width()) * size_t(image.height()))};
    for (int y = 0; y < out.height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* line = out.row(y);
        for (int x = 0; x < out.width; ++x) line[x] = uchar(in[x] >> 24);
    }
    return out;
}

/// `in` with its rows and columns swapped: blocks of 8 × 8 are read as eight 64-bit rows and
/// turned by swapping ever larger halves, the ragged edges a byte at a time.
void transpose(const Coverage& in, Coverage& out) {
    out.width = in.height;
    out.height = in.width;
    out.values.resize(in.values.size());
    // The swaps take a row's first byte as the lowest of its 64 bits.
    constexpr bool blocks = std::endian::native == std::endian::little;
    const int wholeWidth = blocks ? in.width & ~7 : 0, wholeHeight = blocks ? in.height & ~7 : 0;
    for (int top = 0; top < wholeHeight; top += 8)
        for (int left = 0; left < wholeWidth; left += 8) {
            std::array<uint64_t, 8> r{};
            for (size_t i = 0; i < 8; ++i) std::memcpy(&r[i], in.row(top + int(i)) + left, 8);
            for (size_t i : {0, 2, 4, 6}) {
                const uint64_t t = ((r[i] >> 8) ^ r[i + 1]) & 0x00ff00ff00ff00ffULL;
                r[i + 1] ^= t;
                r[i] ^= t << 8;
            }
            for (size_t i : {0, 1, 4, 5}) {
                const uint64_t t = ((r[i] >> 16) ^ r[i + 2]) & 0x0000ffff0000ffffULL;
                r[i + 2] ^= t;
                r[i] ^= t << 16;
            }
            for (size_t i : {0, 1, 2, 3}) {
                const uint64_t t = ((r[i] >> 32) ^ r[i + 4]) & 0x00000000ffffffffULL;
                r[i + 4] ^= t;
                r[i] ^= t << 32;
            }
            for (size_t i = 0; i < 8; ++i) std::memcpy(out.row(left + int(i)) + top, &r[i], 8);
        }
    for (int y = 0; y < in.height; ++y) {
        const uchar* line = in.row(y);
        for (int x = y < wholeHeight ? wholeWidth : 0; x < in.width; ++x) out.row(x)[y] = line[x];
    }
}

/// The widest box a pass makes: its sums of 255s fit in 16 bits.
constexpr int kWidestBox = 255;

/// One box pass of `radius` down every column; values beyond the edges count as zero. The
/// running sums of all columns move a row at a time, so every loop runs along whole rows, in
/// 16 bits, many pixels to an instruction.
void boxPassDown(const Coverage& in, Coverage& out, int radius) {
    const int w = in.width, h = in.height;
    const auto size = uint16_t(2 * radius + 1);
    // The rounded mean as the high half of a multiplication: (sum + size / 2) × ⌊65535 ÷ size⌋ ÷ 65536
    // (65535 and 65536 divide alike by an odd size).
    const auto half = uint16_t(size / 2);
    const auto inverse = uint16_t(65535U / size);
    out.width = w;
    out.height = h;
    out.values.resize(in.values.size());
    std::vector<uint16_t> sums(size_t(w), 0);
    uint16_t* sum = sums.data();
    for (int i = 0; i <= std::min(radius, h - 1); ++i) {
        const uchar* line = in.row(i);
        for (int x = 0; x < w; ++x) sum[x] = uint16_t(sum[x] + line[x]);
    }
    for (int y = 0; y < h; ++y) {
        uchar* result = out.row(y);
        for (int x = 0; x < w; ++x) {
            const auto biased = uint16_t(sum[x] + half);
            result[x] = uchar(uint16_t((uint32_t(biased) * uint32_t(inverse)) >> 16));
        }
        if (y + radius + 1 < h) {
            const uchar* entering = in.row(y + radius + 1);
            for (int x = 0; x < w; ++x) sum[x] = uint16_t(sum[x] + entering[x]);
        }
        if (y - radius >= 0) {
            const uchar* leaving = in.row(y - radius);
            for (int x = 0; x < w; ++x) sum[x] = uint16_t(sum[x] - leaving[x]);
        }
    }
}

/// Blurs a coverage: three box passes down the columns, then three down the columns of the
/// turned plane (its rows), which keeps every pass running along whole rows.
void blurCoverage(Coverage& coverage, double sigma) {
    if (sigma < 0.3 || coverage.values.empty()) return;
    const std::array<int, 3> boxes = gaussianBoxes(sigma);
    Coverage spare;
    const auto passes = [&](Coverage& plane) {
        for (int size : boxes) {
            const int radius = (std::min(size, kWidestBox) - 1) / 2;
            if (radius <= 0) continue;
            boxPassDown(plane, spare, radius);
            std::swap(plane, spare);
        }
    };
    passes(coverage);
    Coverage turned;
    transpose(coverage, turned);
    passes(turned);
    transpose(turned, coverage);
}

/// A premultiplied colour laid over a premultiplied pixel.
inline QRgb over(QRgb source, QRgb destination) {
    const uint32_t keep = 255 - qAlpha(source);
    uint32_t rb = (destination & 0xff00ff) * keep;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t ag = ((destination >> 8) & 0xff00ff) * keep;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return source + (rb | ag);
}

/// The coverage enlarged `factor` times and moved by `fraction` of a pixel, sampled bilinearly
/// between the centres of its pixels (as a smooth scaled drawing samples it), in `color` whose
/// alpha follows it, at `at` in `target` (what falls outside is left out): laid over what is
/// there, or else written in its place.
void layShadow(const Coverage& coverage, int factor, const QPointF& fraction, const QColor& color,
               QImage& target, const QPoint& at, bool blend) {
    const int w = coverage.width * factor, h = coverage.height * factor;
    const QRect area = QRect(at, QSize(w, h)) & target.rect();
    if (area.isEmpty()) return;
    // Where an output column or row samples: the two pixels and the second one's weight of 256.
    struct Tap {
        int first, second, weight;
    };
    const auto taps = [factor](int from, int n, int count, double moved) {
        std::vector<Tap> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double u = (from + i + 0.5 - moved) / factor - 0.5;
            const int below = int(std::floor(u));
            out[size_t(i)] = {std::clamp(below, 0, count - 1), std::clamp(below + 1, 0, count - 1),
                              int(std::lround((u - below) * 256))};
        }
        return out;
    };
    const int left = area.left() - at.x(), top = area.top() - at.y(), n = area.width();
    const std::vector<Tap> columns = taps(left, n, coverage.width, fraction.x());
    const std::vector<Tap> rows = taps(top, area.height(), coverage.height, fraction.y());
    // The colour at each coverage, premultiplied.
    std::array<QRgb, 256> tint{};
    const double alpha = color.alphaF();
    const double r = color.redF() * alpha, g = color.greenF() * alpha, b = color.blueF() * alpha;
    for (int m = 0; m < 256; ++m)
        tint[size_t(m)] = qRgba(int(r * m + 0.5), int(g * m + 0.5), int(b * m + 0.5), int(alpha * m + 0.5));
    // The coverage rows the output samples, each widened once, in 256ths.
    const int firstRow = rows.front().first, lastRow = rows.back().second;
    std::vector<uint16_t> wide(size_t(lastRow - firstRow + 1) * size_t(n));
    for (int y = firstRow; y <= lastRow; ++y) {
        const uchar* in = coverage.row(y);
        uint16_t* out = wide.data() + size_t(y - firstRow) * size_t(n);
        for (int x = 0; x < n; ++x) {
            const Tap& t = columns[size_t(x)];
            out[x] = uint16_t(in[t.first] * (256 - t.weight) + in[t.second] * t.weight);
        }
    }
    // A row's coverage, padded to whole groups of 8 so that empty groups are passed over at once.
    constexpr int kGroup = 8;
    std::vector<uchar> levels(size_t((n + kGroup - 1) / kGroup * kGroup), 0);
    uchar* level = levels.data();
    for (int y = 0; y < area.height(); ++y) {
        const Tap& t = rows[size_t(y)];
        const uint16_t* above = wide.data() + size_t(t.first - firstRow) * size_t(n);
        const uint16_t* below = wide.data() + size_t(t.second - firstRow) * size_t(n);
        if (t.weight == 0 || t.weight == 256) {
            const uint16_t* only = t.weight == 0 ? above : below;
            for (int x = 0; x < n; ++x) level[x] = uchar((only[x] + 128U) >> 8);
        } else {
            // Both weights below 256: each product's high half, in 16 bits.
            const auto keep = uint16_t((256 - t.weight) << 8), take = uint16_t(t.weight << 8);
            for (int x = 0; x < n; ++x) {
                const auto a = uint16_t((uint32_t(above[x]) * uint32_t(keep)) >> 16);
                const auto b = uint16_t((uint32_t(below[x]) * uint32_t(take)) >> 16);
                level[x] = uchar((a + b + 128U) >> 8);
            }
        }
        auto* px = reinterpret_cast<QRgb*>(target.scanLine(area.top() + y)) + area.left();
        if (!blend) {
            for (int x = 0; x < n; ++x) px[x] = tint[level[x]];
            continue;
        }
        for (int x = 0; x < n; x += kGroup) {
            uint64_t group = 0;
            std::memcpy(&group, level + x, sizeof group);
            if (group == 0) continue;
            for (int i = x; i < std::min(x + kGroup, n); ++i) px[i] = over(tint[level[i]], px[i]);
        }
    }
}

/// The image `painter` paints on when a shadow over `pixels` (device pixels) may be blended
/// straight into it: a premultiplied image painted over at full opacity, with no clip that
/// cuts into `pixels`. Null otherwise.
QImage* blendTarget(const QPainter& painter, const QRect& pixels) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() < 1)
        return nullptr;
    if (painter.hasClipping()) {
        bool invertible = false;
        const QTransform toUser = painter.deviceTransform().inverted(&invertible);
        if (!invertible || !painter.clipPath().contains(toUser.mapRect(QRectF(pixels)))) return nullptr;
    }
    return image;
}

/// Draws the shadow of what `draw` paints (its coverage over `bounds`, user
/// space), then what it paints. Without a shadow it only paints.
void paintShadowed(QPainter& painter, const std::optional<SoftShadow>& shadow, const QRectF& bounds,
                   const std::function<void(QPainter&)>& draw) {
    if (shadow && shadow->color.alpha() > 0 && !bounds.isEmpty()) {
        const QTransform device = painter.deviceTransform();
        const double sigma = std::max(shadow->blur, 0.0) / 2;
        const double pad = std::ceil(3 * sigma) + 2;
        QRectF area = device.mapRect(bounds).adjusted(-pad, -pad, pad, pad);
        const QRectF visible = AnnotationRenderer::visibleArea(painter);
        // Only the part of the mask whose shadow can land on the visible area is made.
        area &= visible.translated(-shadow->offset).adjusted(-pad, -pad, pad, pad);
        if (!area.isEmpty()) {
            const int factor = sigma >= 6 ? 4 : sigma >= 2.5 ? 2 : 1;
            // On the grid of `factor` device pixels, so that a picture painted in pieces gets the
            // same shadow in each.
            QRect pixels = area.toAlignedRect();
            pixels.setLeft(pixels.left() - (pixels.left() % factor + factor) % factor);
            pixels.setTop(pixels.top() - (pixels.top() % factor + factor) % factor);
            // The shadow is made at its place on whole device pixels, so it is laid as a plain copy.
            // Enlarged, it keeps the fraction of its offset in its sampling, as a smooth drawing
            // would; otherwise it goes to the nearest pixel, as a plain drawing would.
            QPoint shift;
            QPointF fraction;
            if (factor == 1) {
                shift = QPoint(qRound(pixels.x() + shadow->offset.x()) - pixels.x(),
                               qRound(pixels.y() + shadow->offset.y()) - pixels.y());
            } else {
                shift = QPoint(int(std::floor(shadow->offset.x())), int(std::floor(shadow->offset.y())));
                fraction = shadow->offset - QPointF(shift);
            }
            // Premultiplied, which the painter fills fastest; only its alpha is kept.
            QImage mask((pixels.width() + factor - 1) / factor, (pixels.height() + factor - 1) / factor,
                        QImage::Format_ARGB32_Premultiplied);
            mask.fill(0);
            {
                QPainter maskPainter(&mask);
                maskPainter.setRenderHint(QPainter::Antialiasing);
                maskPainter.setTransform(device * QTransform::fromTranslate(-pixels.x(), -pixels.y()) *
                                         QTransform::fromScale(1.0 / factor, 1.0 / factor));
                draw(maskPainter);
            }
            Coverage coverage = coverageOf(mask);
            blurCoverage(coverage, sigma / factor);
            const QRect place(pixels.topLeft() + shift, QSize(coverage.width, coverage.height) * factor);
            if (QImage* target = blendTarget(painter, place)) {
                layShadow(coverage, factor, fraction, shadow->color, *target, place.topLeft(), true);
            } else {
                QImage tinted(place.size(), QImage::Format_ARGB32_Premultiplied);
                layShadow(coverage, factor, fraction, shadow->color, tinted, QPoint(0, 0), false);
                AnnotationRenderer::drawDeviceImage(painter, QRectF(place), tinted);
            }
        }
    }
    draw(painter);
}

/// Draws what `draw` paints as one layer at `opacity`, so overlapping parts
/// (a text and its halo) fade together.
void paintLayer(QPainter& painter, double opacity, const QRectF& bounds,
                const std::function<void(QPainter&)>& draw) {
    if (opacity >= 1) return draw(painter);
    const QTransform device = painter.deviceTransform();
    const QRectF area = device.mapRect(bounds) & AnnotationRenderer::visibleArea(painter);
    if (area.isEmpty()) return;
    const QRect pixels = area.toAlignedRect();
    QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter.renderHints());
        layerPainter.setTransform(device * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
        draw(layerPainter);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    AnnotationRenderer::drawDeviceImage(painter, QRectF(pixels), layer);
    painter.restore();
}

/// The mark shadow: below the mark, soft, black at 32 %.
std::optional<SoftShadow> markShadow(bool on, double scale, double k, double factor = 1) {
    if (!on) return std::nullopt;
    return SoftShadow{QPointF(0, 1.5 * scale * k * factor), 4 * scale * k * factor, QColor(0, 0, 0, 82)};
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
        std::optional<SoftShadow> shadow;
        if (shadows) shadow = SoftShadow{QPointF(0, 1.5 * scale * k), 4 * scale * k, QColor(0, 0, 0, 77)};
        paintShadowed(painter, shadow, plate,
                      [&](QPainter& p) { p.fillPath(roundedRect(plate, t, t), mark.color.color()); });
        painter.fillPath(text, opaque(mark.color.luminance() > 0.6));
        return;
    }
    // A halo keeps plain text legible on any picture.
    const bool light = mark.color.luminance() > 0.5;
    const SoftShadow halo{QPointF(0, 0), k * std::max(0.12 * f, 2.0),
                          light ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 179)};
    paintShadowed(painter, halo, QRectF(label.origin, size),
                  [&](QPainter& p) { p.fillPath(text, mark.color.color()); });
}

void drawBadge(const Annotation& mark, const QPointF& c, QPainter& painter, double scale, double k,
               bool shadows) {
    const double r = Annotation::badgeRadius(mark.width);
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    paintShadowed(painter, markShadow(shadows, scale, k), circle, [&](QPainter& p) {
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
    const SoftShadow shadow{QPointF(0, 8 * unit * k * looks.shadow), 36 * unit * k * looks.shadow,
                            QColor::fromRgbF(0, 0, 0, float(0.25 + 0.3 * looks.shadow))};
    paintShadowed(painter, shadow, card, [&](QPainter& q) { q.fillPath(shape, Qt::black); });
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
            paintShadowed(painter, markShadow(shadows, scale, k), reach(), [&](QPainter& p) {
                p.setPen(stroke(std::max(0.35 * w, 1.0)));
                p.setBrush(color);
                p.drawPath(path);
            });
            break;
        }
        case AnnotationTool::line: {
            const auto& s = *mark.geometry.as<MarkGeometry::Segment>();
            paintShadowed(painter, markShadow(shadows, scale, k), reach(), [&](QPainter& p) {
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
            paintShadowed(painter, markShadow(shadows, scale, k), reach(), [&](QPainter& p) {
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
            paintShadowed(painter, markShadow(shadows, scale, k, 0.7), reach(), [&](QPainter& p) {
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
        paintLayer(painter, wm.opacity, box, [&](QPainter& p) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(box, image);
        });
    } else {
        const double fs = std::max((wm.size * 0.1 + 0.02) * std::min(rect.width(), rect.height()), 10.0);
        const QRectF box = anchorRect(wm.anchor, TextMetrics::size(wm.text, fs), rect, m);
        const QPainterPath text = textPath(wm.text, fs, box.topLeft());
        QColor haloColor = wm.color.luminance() > 0.5 ? QColor(0, 0, 0) : QColor(255, 255, 255);
        haloColor.setAlphaF(0.45f);
        const SoftShadow halo{QPointF(0, 0), 0.15 * fs * k, haloColor};
        const double spread = 0.3 * fs + 4;
        paintLayer(painter, wm.opacity, box.adjusted(-spread, -spread, spread, spread), [&](QPainter& p) {
            paintShadowed(p, halo, box, [&](QPainter& q) { q.fillPath(text, wm.color.color()); });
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
