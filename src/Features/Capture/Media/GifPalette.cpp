#include "Features/Capture/Media/GifPalette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillmar {

namespace {
constexpr int kColours = 255;
inline int cell(int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }
}  // namespace

PaletteBuilder::PaletteBuilder() : m_bins(32 * 32 * 32) {}

void PaletteBuilder::add(const QImage& picture) {
    const QImage image = picture.format() == QImage::Format_RGB32 ||
                                 picture.format() == QImage::Format_ARGB32 ||
                                 picture.format() == QImage::Format_RGB888
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    const bool packed = image.format() == QImage::Format_RGB888;
    // Every second pixel of every second row is plenty for the colours of a scene.
    for (int y = 0; y < image.height(); y += 2) {
        const uchar* line = image.constScanLine(y);
        for (int x = (y / 2) % 2; x < image.width(); x += 2) {
            int r, g, b;
            if (packed) {
                r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
            } else {
                const QRgb p = reinterpret_cast<const QRgb*>(line)[x];
                r = qRed(p), g = qGreen(p), b = qBlue(p);
            }
            Bin& bin = m_bins[size_t(cell(r, g, b))];
            bin.r += uint64_t(r), bin.g += uint64_t(g), bin.b += uint64_t(b);
            ++bin.count;
            ++m_pixels;
        }
    }
}

GifPalette PaletteBuilder::build() const {
    struct Box {
        int lo[3], hi[3];  // inclusive cell ranges per channel
        uint64_t count = 0;
    };
    auto measure = [this](Box& box) {
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        box.count = 0;
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const Bin& bin = m_bins[size_t((r << 10) | (g << 5) | b)];
                    if (!bin.count) continue;
                    box.count += bin.count;
                    const int c[3] = {r, g, b};
                    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
                }
        if (box.count)
            for (int k = 0; k < 3; ++k) box.lo[k] = lo[k], box.hi[k] = hi[k];
    };
    std::vector<Box> boxes;
    Box all{{0, 0, 0}, {31, 31, 31}, 0};
    measure(all);
    if (all.count) boxes.push_back(all);
    while (int(boxes.size()) < kColours) {
        // The box with the most pixels spread over the widest range is cut next.
        int pick = -1;
        double best = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            const int span = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
            if (span == 0) continue;
            const double score = double(b.count) * span;
            if (score > best) best = score, pick = int(i);
        }
        if (pick < 0) break;
        Box box = boxes[size_t(pick)];
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis]) axis = k;
        // The weighted median along that side.
        std::vector<uint64_t> counts(size_t(box.hi[axis] - box.lo[axis] + 1), 0);
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int c[3] = {r, g, b};
                    counts[size_t(c[axis] - box.lo[axis])] += m_bins[size_t((r << 10) | (g << 5) | b)].count;
                }
        uint64_t running = 0;
        int cut = box.lo[axis];
        for (size_t i = 0; i + 1 < counts.size(); ++i) {
            running += counts[i];
            cut = box.lo[axis] + int(i);
            if (running * 2 >= box.count) break;
        }
        Box a = box, b = box;
        a.hi[axis] = cut;
        b.lo[axis] = cut + 1;
        measure(a);
        measure(b);
        if (!a.count || !b.count) break;
        boxes[size_t(pick)] = a;
        boxes.push_back(b);
    }
    GifPalette palette;
    for (const Box& box : boxes) {
        uint64_t r = 0, g = 0, b = 0, n = 0;
        for (int x = box.lo[0]; x <= box.hi[0]; ++x)
            for (int y = box.lo[1]; y <= box.hi[1]; ++y)
                for (int z = box.lo[2]; z <= box.hi[2]; ++z) {
                    const Bin& bin = m_bins[size_t((x << 10) | (y << 5) | z)];
                    r += bin.r, g += bin.g, b += bin.b, n += bin.count;
                }
        if (!n) continue;
        palette.colours[size_t(palette.count++)] =
            uint32_t((((r + n / 2) / n) << 16) | (((g + n / 2) / n) << 8) | ((b + n / 2) / n));
    }
    if (palette.count == 0) palette.colours[size_t(palette.count++)] = 0;
    return palette;
}

bool SceneDetector::isNewScene(const QImage& picture) {
    const QImage small = picture.scaled(32, 18, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    // Each channel on its own: a cut between colours of the same brightness (red to
    // green) needs a palette of its own as much as one from dark to light.
    std::vector<int> channels;
    channels.reserve(32 * 18 * 3);
    for (int y = 0; y < small.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x)
            channels.insert(channels.end(), {qRed(line[x]), qGreen(line[x]), qBlue(line[x])});
    }
    const bool first = m_last.empty();
    long difference = 0;
    if (!first)
        for (size_t i = 0; i < channels.size(); ++i) difference += std::abs(channels[i] - m_last[i]);
    m_last = std::move(channels);
    // A cut: on average more than an eighth of each channel's range changed.
    return first || difference > long(m_last.size()) * 32;
}

PaletteIndex::PaletteIndex(const GifPalette& palette)
    : m_palette(palette), m_slots(new std::atomic<int16_t>[size_t(1) << 18]) {
    for (size_t i = 0; i < (size_t(1) << 18); ++i) m_slots[i].store(-1, std::memory_order_relaxed);
}

int PaletteIndex::nearest(int r, int g, int b) const {
    const size_t key = size_t(((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2));
    std::atomic<int16_t>& slot = m_slots[key];
    const int16_t known = slot.load(std::memory_order_relaxed);
    if (known >= 0) return known;
    // The middle of the cell: the same answer whichever colour of it came first.
    const int cr = (r & ~3) | 2, cg = (g & ~3) | 2, cb = (b & ~3) | 2;
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < m_palette.count; ++i) {
        const uint32_t c = m_palette.colours[size_t(i)];
        const long dr = long((c >> 16) & 0xff) - cr, dg = long((c >> 8) & 0xff) - cg,
                   db = long(c & 0xff) - cb;
        // Green counts most to the eye, blue least.
        const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDistance < 0 || distance < bestDistance) bestDistance = distance, best = i;
    }
    slot.store(int16_t(best), std::memory_order_relaxed);
    return best;
}

std::vector<uint8_t> dither(const QImage& picture, const GifPalette& palette, const PaletteIndex& index) {
    const QImage image = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_RGB888
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    const bool packed = image.format() == QImage::Format_RGB888;
    const int w = image.width(), h = image.height();
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    // Errors of this row and the next, in quarters, per channel.
    std::vector<int> current(size_t(w + 2) * 3, 0), next(size_t(w + 2) * 3, 0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = image.constScanLine(y);
        std::fill(next.begin(), next.end(), 0);
        uint8_t* row = out.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            int pr, pg, pb;
            if (packed) {
                pr = line[3 * x], pg = line[3 * x + 1], pb = line[3 * x + 2];
            } else {
                const QRgb p = reinterpret_cast<const QRgb*>(line)[x];
                pr = qRed(p), pg = qGreen(p), pb = qBlue(p);
            }
            const size_t e = size_t(x + 1) * 3;
            const int r = std::clamp(pr + current[e] / 4, 0, 255);
            const int g = std::clamp(pg + current[e + 1] / 4, 0, 255);
            const int b = std::clamp(pb + current[e + 2] / 4, 0, 255);
            const int chosen = index.nearest(r, g, b);
            row[x] = uint8_t(chosen);
            const uint32_t c = palette.colours[size_t(chosen)];
            const int errors[3] = {r - int((c >> 16) & 0xff), g - int((c >> 8) & 0xff), b - int(c & 0xff)};
            if (!errors[0] && !errors[1] && !errors[2]) continue;
            // Sierra lite: 2/4 right, 1/4 below-left, 1/4 below (kept in quarters).
            for (int k = 0; k < 3; ++k) {
                current[e + 3 + size_t(k)] += 2 * errors[k];
                next[e - 3 + size_t(k)] += errors[k];
                next[e + size_t(k)] += errors[k];
            }
        }
        std::swap(current, next);
    }
    return out;
}

}  // namespace quillmar
