#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <variant>

class QColor;
class QFont;
class QPainterPath;

namespace quillmar {

/// The kinds of marks, in the order of the tool strip. Stored by raw value.
enum class AnnotationTool {
    select,
    arrow,
    line,
    rectangle,
    ellipse,
    pen,
    highlighter,
    text,
    step,
    spotlight,
    blur,
    pixelate,
    crop
};

constexpr std::array<AnnotationTool, 13> allAnnotationTools = {
    AnnotationTool::select,      AnnotationTool::arrow,   AnnotationTool::line,
    AnnotationTool::rectangle,   AnnotationTool::ellipse, AnnotationTool::pen,
    AnnotationTool::highlighter, AnnotationTool::text,    AnnotationTool::step,
    AnnotationTool::spotlight,   AnnotationTool::blur,    AnnotationTool::pixelate,
    AnnotationTool::crop};

QString rawValue(AnnotationTool tool);
/// The tool of a raw value; nothing for any other text (case matters).
std::optional<AnnotationTool> annotationToolFromRaw(const QString& raw);
QString title(AnnotationTool tool);
/// The symbol name shown in the tool strip.
QString symbol(AnnotationTool tool);
/// The one-letter key that selects the tool.
QString key(AnnotationTool tool);
/// Rectangles, ellipses and texts can be filled.
bool canFill(AnnotationTool tool);

/// Points and rectangles compare exactly (no fuzzy equality): a move of any
/// size is a change.
bool exactlyEqual(const QPointF& a, const QPointF& b);
bool exactlyEqual(const QRectF& a, const QRectF& b);

/// Where a mark is, in the pixel grid of the base image (origin top left, y down).
struct MarkGeometry {
    /// Start and end; an arrow's head is at the end.
    struct Segment {
        QPointF from, to;
        bool operator==(const Segment& o) const {
            return exactlyEqual(from, o.from) && exactlyEqual(to, o.to);
        }
    };
    struct Box {
        QRectF rect;
        bool operator==(const Box& o) const { return exactlyEqual(rect, o.rect); }
    };
    /// Free-hand points in drawing order (shared until changed).
    struct Stroke {
        QList<QPointF> points;
        bool operator==(const Stroke& o) const;
    };
    /// The top-left corner of the text's box and the text (lines split at "\n").
    struct Label {
        QPointF origin;
        QString text;
        bool operator==(const Label& o) const { return exactlyEqual(origin, o.origin) && text == o.text; }
    };
    /// The centre of a numbered badge.
    struct Badge {
        QPointF center;
        bool operator==(const Badge& o) const { return exactlyEqual(center, o.center); }
    };

    std::variant<Segment, Box, Stroke, Label, Badge> value;

    static MarkGeometry segment(QPointF from, QPointF to) { return {Segment{from, to}}; }
    static MarkGeometry box(QRectF rect) { return {Box{rect}}; }
    static MarkGeometry stroke(QList<QPointF> points) { return {Stroke{std::move(points)}}; }
    static MarkGeometry label(QPointF origin, QString text) { return {Label{origin, std::move(text)}}; }
    static MarkGeometry badge(QPointF center) { return {Badge{center}}; }

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }
    template <typename T>
    T* as() {
        return std::get_if<T>(&value);
    }
    bool operator==(const MarkGeometry&) const = default;
};

/// A colour in sRGB, each component 0...1.
struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;

    bool operator==(const RGBA&) const = default;
    /// From 8-bit components, opaque.
    static constexpr RGBA bytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }
    QColor color() const;
    /// 0.2126 red + 0.7152 green + 0.0722 blue (alpha ignored).
    double luminance() const { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

    /// The nine preset mark colours; the first is the fallback mark colour.
    static const std::array<RGBA, 9>& palette();
};

/// One mark on the image.
struct Annotation {
    QUuid id = QUuid::createUuid();
    AnnotationTool tool = AnnotationTool::arrow;
    MarkGeometry geometry;
    RGBA color;
    double width = 1;  ///< stroke width in image pixels; also sizes arrow heads and badges
    bool filled = false;
    double fontSize = 32;  ///< text marks, in image pixels
    int number = 1;        ///< step marks

    bool operator==(const Annotation&) const = default;

    /// The rectangle the mark covers, its stroke included.
    QRectF bounds() const;
    /// Whether a click at `point` touches the mark, with `tolerance` pixels of slack.
    bool hitTest(const QPointF& point, double tolerance) const;
    /// A copy moved by the vector; the id and every other field stay.
    Annotation offsetBy(double dx, double dy) const;
    /// Whether the geometry is the one the tool draws with.
    bool geometryMatchesTool() const;

    static double distance(const QPointF& point, const QPointF& a, const QPointF& b);
    /// The radius of a step badge drawn with `width`: max(2.6 width + 8, 13).
    static double badgeRadius(double width);
};

/// The presentation around the exported image.
struct Beautify {
    struct Gradient {
        int index = 0;
        bool operator==(const Gradient&) const = default;
    };
    struct Solid {
        RGBA color;
        bool operator==(const Solid&) const = default;
    };
    struct Wallpaper {
        QString path;
        bool operator==(const Wallpaper&) const = default;
    };
    using Background = std::variant<Gradient, Solid, Wallpaper>;

    bool enabled = false;
    Background background = Gradient{0};
    double padding = 0.45;     ///< relative, 0...1
    double cornerRadius = 12;  ///< points
    double shadow = 0.6;       ///< 0...1; 0.01 or less draws none

    bool operator==(const Beautify&) const = default;

    /// The eight two-colour gradients (first, second).
    static const std::array<std::pair<RGBA, RGBA>, 8>& gradients();
    /// The four solid colours.
    static const std::array<RGBA, 4>& solids();
    /// The gradient of an index clamped into the table.
    static const std::pair<RGBA, RGBA>& gradient(int index);
};

/// The nine places of a watermark. Stored by raw value 0...8 (row × 3 + column).
enum class WatermarkAnchor { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };

constexpr std::array<WatermarkAnchor, 9> allWatermarkAnchors = {
    WatermarkAnchor::topLeft,    WatermarkAnchor::top,    WatermarkAnchor::topRight,
    WatermarkAnchor::left,       WatermarkAnchor::center, WatermarkAnchor::right,
    WatermarkAnchor::bottomLeft, WatermarkAnchor::bottom, WatermarkAnchor::bottomRight};

int rawValue(WatermarkAnchor anchor);
std::optional<WatermarkAnchor> watermarkAnchorFromRaw(qint64 raw);
/// The box of `size` placed at the anchor inside `rect`, `margin` from its edges.
QRectF anchorRect(WatermarkAnchor anchor, const QSizeF& size, const QRectF& rect, double margin);

struct Watermark {
    bool enabled = false;
    bool useImage = false;
    QString text = QStringLiteral("© Your name");
    std::optional<QString> imagePath;
    WatermarkAnchor anchor = WatermarkAnchor::bottomRight;
    double opacity = 0.6;
    double size = 0.3;  ///< relative, 0...1
    RGBA color{1, 1, 1, 1};

    bool operator==(const Watermark&) const = default;
};

/// One annotated image: the marks back to front, the crop and the looks.
struct AnnotationDocument {
    QList<Annotation> annotations;
    std::optional<QRectF> crop;  ///< image pixels; none for the whole image
    Beautify beautify;
    Watermark watermark;
    bool markShadows = true;

    bool operator==(const AnnotationDocument& o) const;

    /// The topmost mark hit at the point, or none.
    std::optional<Annotation> annotation(const QPointF& point, double tolerance) const;
    /// One more than the highest step number; 1 without steps.
    int nextStepNumber() const;
    /// The index of the first mark with `id`, or -1.
    int indexOf(const QUuid& id) const;
};

/// How large label, badge and watermark texts are when the renderer draws them.
/// Texts are set in the design's bold face (a bold sans face where it is not
/// installed), measured and outlined at one reference size and scaled, so that
/// sizes are exact fractions of a pixel on every device.
namespace TextMetrics {
/// The outline of one line at `fontSize` pixels, its baseline on y = 0 and
/// its start at x = 0.
QPainterPath linePath(const QString& line, double fontSize);
/// The face's ascent and descent at `fontSize` pixels.
double ascent(double fontSize);
double descent(double fontSize);
/// The same face at `pixelSize` for editing a text in place.
QFont editingFont(double pixelSize);
/// The line height: round(fontSize × 1.22).
double lineHeight(double fontSize);
/// Width (the widest line, rounded up) and height (lines × line height); an
/// empty text measures as one line " ".
QSizeF size(const QString& text, double fontSize);
}  // namespace TextMetrics

}  // namespace quillmar
