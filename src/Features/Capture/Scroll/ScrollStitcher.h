#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

/// What matching knows of one row. A uniform row (every pixel alike) carries
/// no evidence of where the content moved.
struct RowSignature {
    std::uint64_t hash = 0;
    bool uniform = false;
    bool operator==(const RowSignature&) const = default;
};

/// One frame decoded to 4 bytes a pixel (blue, green, red, alpha in memory,
/// premultiplied), top row first, rows without padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    QByteArray data;

    /// Nothing when the image is empty or cannot be converted.
    static std::optional<Bitmap> from(const QImage& image);

    /// Hash and uniformity of every row, top first.
    std::vector<RowSignature> signatures() const;
    /// Rows [from, to) as an image that owns its own copy; nothing when the
    /// range is empty after clamping to the bitmap.
    std::optional<QImage> image(int from, int to) const;
};

/// The rows that make up a stitched result, top to bottom.
struct StitchPlan {
    struct Segment {
        int frame = 0;
        int start = 0;  ///< first row taken from that frame
        int end = 0;    ///< row after the last one taken
        bool operator==(const Segment&) const = default;
    };

    int frameHeight = 0;
    std::vector<Segment> segments;
    std::optional<int> footer;  ///< the fixed bottom band, decided at the first match
    int lastFrame = 0;

    /// Adds the `shift` new rows of `frame` just above the footer band; the
    /// first call also decides the footer from `staticBottom`.
    void append(int frame, int shift, int staticBottom);
    /// Rows of the result: the segments plus the footer.
    int totalRows() const;

    bool operator==(const StitchPlan&) const = default;
};

/// Matching of two frames by their row signatures.
namespace ScrollMatcher {

struct Result {
    enum class Kind { shifted, stationary, noMatch };
    Kind kind = Kind::noMatch;
    int shift = 0;  ///< rows the content moved up, for `shifted`

    static Result shifted(int rows) { return {Kind::shifted, rows}; }
    static Result stationary() { return {Kind::stationary, 0}; }
    static Result noMatch() { return {Kind::noMatch, 0}; }
    bool operator==(const Result&) const = default;
};

struct Score {
    int matched = 0;
    int informative = 0;
    bool operator==(const Score&) const = default;
};

/// How well the current rows agree with the previous ones moved up by `shift`.
Score score(const std::vector<RowSignature>& previous, const std::vector<RowSignature>& current, int shift);
/// How far the content moved up between two frames, searching near `hint` first.
Result match(const std::vector<RowSignature>& previous, const std::vector<RowSignature>& current,
             std::optional<int> hint);
/// Rows at the bottom that stayed the same, at most a third of the frame.
int staticBottomRows(const std::vector<RowSignature>& previous, const std::vector<RowSignature>& current);
/// A rough vertical translation between two small frames (rows, sign dropped),
/// from their row brightness profiles; nothing when the frames give no answer.
std::optional<int> visionShift(const QImage& reference, const QImage& current);

}  // namespace ScrollMatcher

/// Turns frames of one fixed screen area, taken while its content scrolls,
/// into one tall image. Works in device pixels; not safe for concurrent use.
class ScrollStitcher {
public:
    enum class Status { started, unchanged, appended, tooFast, full };

    /// Rows at which further frames are refused.
    static constexpr int heightLimit = 40000;

    Status process(const QImage& frame);
    /// The stitched image; nothing when there is nothing to show.
    std::optional<QImage> compose();

    const std::optional<StitchPlan>& plan() const { return m_plan; }

private:
    std::optional<StitchPlan> m_plan;
    std::optional<std::vector<RowSignature>> m_reference;
    std::optional<QImage> m_referenceSmall;
    std::optional<Bitmap> m_first;
    std::optional<Bitmap> m_latest;
    std::map<int, QImage> m_strips;
    int m_frameCount = 0;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace quillmar
