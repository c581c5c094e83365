#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillmar {

/// A colour written as a literal in a clip; components 0…1.
struct ClipColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const ClipColor&) const = default;

    /// "#RRGGBB", or "#RRGGBBAA" when not opaque.
    QString hex() const;
    /// "rgb(r, g, b)" or "rgba(r, g, b, a)".
    QString rgb() const;
    /// "hsl(h, s%, l%)" or "hsla(h, s%, l%, a)".
    QString hsl() const;
    /// Hue in degrees, saturation and lightness 0…1.
    std::array<double, 3> hslComponents() const;
    /// Relative luminance 0…1.
    double luminance() const;
    /// Alpha to the nearest hundredth, as short as it can be written.
    static QString trim(double value);
};

/// What a clip is, for the filters. `all` is only a filter choice.
enum class ClipCategory { all, text, links, images, files, colors };

namespace ClipCategories {
const std::array<ClipCategory, 6>& all();
QString rawValue(ClipCategory category);
std::optional<ClipCategory> fromRaw(const QString& raw);
/// The chip title ("All", "Text", ...).
QString title(ClipCategory category);
}  // namespace ClipCategories

/// Pure analysis of clip texts: colour literals, JSON or code, link parts, counts.
namespace ClipAnalysis {

enum class CodeKind { json, code };
/// "JSON" or "Code": also the badge label.
QString rawValue(CodeKind kind);

struct TextStats {
    int characters = 0;
    int words = 0;
    int lines = 0;
    bool operator==(const TextStats&) const = default;
};

std::optional<ClipColor> color(const QString& text);
std::optional<CodeKind> codeKind(const QString& text);
/// Lower-cased host without a leading "www.".
std::optional<QString> domain(const QString& text);
/// Path and query of a link, decoded, for display.
std::optional<QString> readablePath(const QString& text);
TextStats stats(const QString& text);
/// The code score of up to the first 4000 characters (exposed for tests).
int codeScore(const QString& trimmed);
/// Whether `c` ends a line (line feed, vertical tab, form feed, carriage
/// return, next line, line and paragraph separators).
bool isLineBreak(QChar c);

}  // namespace ClipAnalysis

/// The analysis of one clip, cached per clip by the store.
struct ClipInfo {
    std::optional<ClipColor> color;
    std::optional<ClipAnalysis::CodeKind> code;
    std::optional<QString> domain;
    int lineCount = 1;
    ClipCategory category = ClipCategory::text;
    bool operator==(const ClipInfo&) const = default;
};

}  // namespace quillmar
