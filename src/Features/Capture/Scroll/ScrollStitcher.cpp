#include "Features/Capture/Scroll/ScrollStitcher.h"

#include "Features/Capture/CaptureImaging.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace quillmar {

namespace {

/// Rows that two frames must share at least, for a frame `height` rows high.
int overlapMargin(int height) { return height < 120 ? 12 : height / 10; }

/// The frame's longer side is brought down to this for registration.
constexpr int registrationSide = 640;

}  // namespace

// --- Bitmap -----------------------------------------------------------------

std::optional<Bitmap> Bitmap::from(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // ARGB32 premultiplied is blue, green, red, alpha in memory on this
    // little-endian machine; sRGB is what the screen grabs already are.
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (converted.isNull()) return std::nullopt;
    Bitmap bitmap;
    bitmap.width = converted.width();
    bitmap.height = converted.height();
    const qsizetype rowBytes = qsizetype(bitmap.width) * 4;
    bitmap.data = QByteArray(rowBytes * bitmap.height, Qt::Uninitialized);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.data.data() + y * rowBytes, converted.constScanLine(y), size_t(rowBytes));
    return bitmap;
}

std::vector<RowSignature> Bitmap::signatures() const {
    std::vector<RowSignature> out;
    out.reserve(size_t(std::max(height, 0)));
    const size_t rowBytes = size_t(width) * 4;
    const std::hash<std::string_view> hasher;
    for (int y = 0; y < height; ++y) {
        const char* row = data.constData() + y * rowBytes;
        RowSignature sig;
        sig.hash = std::uint64_t(hasher(std::string_view(row, rowBytes)));
        // Every pixel equals its right-hand neighbour exactly.
        sig.uniform = rowBytes < 5 || std::memcmp(row + 4, row, rowBytes - 4) == 0;
        out.push_back(sig);
    }
    return out;
}

std::optional<QImage> Bitmap::image(int from, int to) const {
    from = std::max(from, 0);
    to = std::min(to, height);
    if (from >= to) return std::nullopt;
    QImage strip(width, to - from, QImage::Format_ARGB32_Premultiplied);
    if (strip.isNull()) return std::nullopt;
    const size_t rowBytes = size_t(width) * 4;
    for (int y = from; y < to; ++y)
        std::memcpy(strip.scanLine(y - from), data.constData() + y * rowBytes, rowBytes);
    return strip;
}

// --- StitchPlan -------------------------------------------------------------

void StitchPlan::append(int frame, int shift, int staticBottom) {
    const int h = frameHeight;
    if (!footer) {
        const int f = std::min(h - shift - overlapMargin(h), staticBottom);
        footer = std::max(f, 0);
        if (f > 0 && !segments.empty()) segments.back().end -= *footer;
    }
    const int bottom = h - *footer;
    int start = bottom - shift;
    if (start < 0) {
        if (bottom <= 0) return;
        start = 0;
    }
    if (start >= bottom) return;
    segments.push_back({frame, start, bottom});
    lastFrame = frame;
}

int StitchPlan::totalRows() const {
    int total = footer.value_or(0);
    for (const Segment& s : segments) total += s.end - s.start;
    return total;
}

// --- ScrollMatcher ----------------------------------------------------------

namespace ScrollMatcher {

Score score(const std::vector<RowSignature>& previous, const std::vector<RowSignature>& current, int shift) {
    if (shift < 0) return {};
    const int n = std::min(int(current.size()), int(previous.size()) - shift);
    if (n <= 0) return {};
    Score s;
    for (int k = 0; k < n; ++k) {
        const RowSignature& row = current[size_t(k)];
        if (row.uniform) continue;
        ++s.informative;
        const RowSignature& earlier = previous[size_t(k + shift)];
        if (!earlier.uniform && earlier.hash == row.hash) ++s.matched;
    }
    return s;
}

namespace {

bool accepted(const Score& s) { return s.informative > 7 && s.matched >= 0.55 * s.informative; }

/// Another shift at least 4 rows away that matches nearly as well: the
/// content repeats, so neither can be trusted.
bool hasRival(const std::vector<int>& matched, int best, int maxShift) {
    const int bestMatched = matched[size_t(best)];
    for (int o = 1; o <= maxShift; ++o) {
        if (std::abs(o - best) >= 4 && matched[size_t(o)] >= 0.92 * bestMatched) return true;
    }
    return false;
}

}  // namespace

Result match(const std::vector<RowSignature>& previous, const std::vector<RowSignature>& current,
             std::optional<int> hint) {
    const int c = int(std::min(previous.size(), current.size()));
    if (c == 0) return Result::noMatch();
    if (previous == current) return Result::stationary();
    const int maxShift = c - overlapMargin(c);
    if (maxShift <= 0) return Result::noMatch();

    // Matched counts of every shift, scored once and shared by both searches
    // and the rival tests (index 0 unused).
    std::vector<int> matched(size_t(maxShift) + 1, -1);
    std::vector<Score> scores(size_t(maxShift) + 1);
    auto scoreOf = [&](int shift) -> const Score& {
        if (matched[size_t(shift)] < 0) {
            scores[size_t(shift)] = score(previous, current, shift);
            matched[size_t(shift)] = scores[size_t(shift)].matched;
        }
        return scores[size_t(shift)];
    };
    auto allScored = [&]() -> const std::vector<int>& {
        for (int s = 1; s <= maxShift; ++s) scoreOf(s);
        return matched;
    };

    if (hint && *hint > 0) {
        const int low = std::max(*hint, 4) - 3;
        const int high = std::min(*hint + 3, maxShift);
        int best = 0;
        for (int s = low; s <= high; ++s) {
            const Score& sc = scoreOf(s);
            if (accepted(sc) && (best == 0 || sc.matched > scores[size_t(best)].matched)) best = s;
        }
        if (best > 0 && !hasRival(allScored(), best, maxShift)) return Result::shifted(best);
    }

    int best = 0;
    for (int s = 1; s <= maxShift; ++s) {
        const Score& sc = scoreOf(s);
        if (sc.matched >= 1 && (best == 0 || sc.matched > scores[size_t(best)].matched)) best = s;
    }
    if (best > 0 && accepted(scores[size_t(best)])) {
        if (score(previous, current, 0).matched >= scores[size_t(best)].matched) return Result::stationary();
        if (hasRival(allScored(), best, maxShift)) return Result::noMatch();
        return Result::shifted(best);
    }
    const Score zero = score(previous, current, 0);
    if (zero.informative > 0 && zero.matched >= 0.9 * zero.informative) return Result::stationary();
    return Result::noMatch();
}

int staticBottomRows(const std::vector<RowSignature>& previous, const std::vector<RowSignature>& current) {
    const int n = int(std::min(previous.size(), current.size()));
    if (n < 3) return 0;
    const int limit = n / 3;
    int count = 0;
    for (int row = n - 1; row >= 0 && count < limit; --row) {
        if (!(previous[size_t(row)] == current[size_t(row)])) break;
        ++count;
    }
    return count;
}

namespace {

/// Mean brightness of every row, top first.
std::vector<double> rowProfile(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<double> out(size_t(gray.height()), 0.0);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        double sum = 0;
        for (int x = 0; x < gray.width(); ++x) sum += row[x];
        out[size_t(y)] = sum / std::max(gray.width(), 1);
    }
    return out;
}

}  // namespace

std::optional<int> visionShift(const QImage& reference, const QImage& current) {
    if (reference.isNull() || current.isNull()) return std::nullopt;
    const std::vector<double> a = rowProfile(reference);
    const std::vector<double> b = rowProfile(current);
    const int n = int(std::min(a.size(), b.size()));
    if (n < 8) return std::nullopt;
    // A flat profile (blank frames) says nothing about the translation.
    const auto [lo, hi] = std::minmax_element(b.begin(), b.begin() + n);
    if (*hi - *lo < 1.0) return std::nullopt;
    // The shift whose overlap (at least a quarter of the frame) differs least;
    // row k of the current frame against row k + s of the reference.
    const int minOverlap = std::max(n / 4, 4);
    std::optional<int> best;
    double bestCost = 0;
    for (int s = -(n - minOverlap); s <= n - minOverlap; ++s) {
        double cost = 0;
        int count = 0;
        for (int k = std::max(0, -s); k < n && k + s < n; ++k) {
            cost += std::abs(b[size_t(k)] - a[size_t(k + s)]);
            ++count;
        }
        cost /= std::max(count, 1);
        if (!best || cost < bestCost) {
            best = s;
            bestCost = cost;
        }
    }
    if (!best) return std::nullopt;
    return std::abs(*best);
}

}  // namespace ScrollMatcher

// --- ScrollStitcher ---------------------------------------------------------

ScrollStitcher::Status ScrollStitcher::process(const QImage& frame) {
    std::optional<Bitmap> bitmap = Bitmap::from(frame);
    if (!bitmap) return Status::unchanged;
    std::vector<RowSignature> sigs = bitmap->signatures();

    std::optional<QImage> small;
    const int longer = std::max(bitmap->width, bitmap->height);
    if (longer <= registrationSide)
        small = frame;
    else
        small = ImageEffects::scaled(frame, double(registrationSide) / longer);

    if (m_plan && m_reference && bitmap->width == m_width && bitmap->height == m_height) {
        if (m_plan->totalRows() >= heightLimit) return Status::full;
        std::optional<int> hint;
        if (m_referenceSmall && small) {
            if (const std::optional<int> v = ScrollMatcher::visionShift(*m_referenceSmall, *small))
                hint = int(std::lround(double(*v) * m_height / std::max(small->height(), 1)));
        }
        const ScrollMatcher::Result r = ScrollMatcher::match(*m_reference, sigs, hint);
        if (r.kind == ScrollMatcher::Result::Kind::stationary) return Status::unchanged;
        if (r.kind == ScrollMatcher::Result::Kind::noMatch) return Status::tooFast;

        const int idx = m_frameCount++;
        const int sb = ScrollMatcher::staticBottomRows(*m_reference, sigs);
        const bool footerUndecided = !m_plan->footer;
        m_plan->append(idx, r.shift, sb);
        if (footerUndecided && m_first && !m_plan->segments.empty()) {
            const StitchPlan::Segment& first = m_plan->segments.front();
            if (std::optional<QImage> strip = m_first->image(first.start, first.end)) m_strips[0] = *strip;
            m_first.reset();
        }
        if (!m_plan->segments.empty() && m_plan->segments.back().frame == idx) {
            const StitchPlan::Segment& last = m_plan->segments.back();
            if (std::optional<QImage> strip = bitmap->image(last.start, last.end)) m_strips[idx] = *strip;
        }
        m_reference = std::move(sigs);
        m_referenceSmall = small;
        m_latest = std::move(bitmap);
        return Status::appended;
    }

    m_plan = StitchPlan{bitmap->height, {{0, 0, bitmap->height}}, std::nullopt, 0};
    m_width = bitmap->width;
    m_height = bitmap->height;
    m_reference = std::move(sigs);
    m_referenceSmall = small;
    m_first = bitmap;
    m_latest = std::move(bitmap);
    m_strips.clear();
    m_frameCount = 1;
    return Status::started;
}

std::optional<QImage> ScrollStitcher::compose() {
    if (!m_plan) return std::nullopt;
    if (!m_strips.count(0) && m_first && !m_plan->segments.empty()) {
        const StitchPlan::Segment& first = m_plan->segments.front();
        if (std::optional<QImage> strip = m_first->image(first.start, first.end)) m_strips[0] = *strip;
    }
    std::vector<QImage> pieces;
    for (const StitchPlan::Segment& segment : m_plan->segments) {
        const auto it = m_strips.find(segment.frame);
        if (it != m_strips.end()) pieces.push_back(it->second);
    }
    if (m_plan->footer && *m_plan->footer > 0 && m_latest) {
        if (std::optional<QImage> footer = m_latest->image(m_height - *m_plan->footer, m_height))
            pieces.push_back(*footer);
    }
    int total = 0;
    for (const QImage& piece : pieces) total += piece.height();
    if (total <= 0) return std::nullopt;
    QImage out(std::max(m_width, 1), total, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return std::nullopt;
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    int y = 0;
    for (const QImage& piece : pieces) {
        painter.drawImage(0, y, piece);
        y += piece.height();
    }
    painter.end();
    return out;
}

}  // namespace quillmar
