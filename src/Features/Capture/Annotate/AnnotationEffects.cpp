#include "Features/Capture/Annotate/AnnotationEffects.h"

#include "Features/Capture/Annotate/AnnotationRenderer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace quillmar::AnnotationEffects {

namespace {

// Soft shadows. The platform's painter has none, so a shadow is the shape's
// coverage drawn into an alpha mask, blurred, tinted and laid under the shape.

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

}  // namespace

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

}  // namespace quillmar::AnnotationEffects
