#include "Features/Capture/Annotate/AnnotationDocument.h"

#include "Design/Theme.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

struct MarkToolInfo {
    AnnotationTool tool;
    QString raw, title, symbol, key;
};

const std::array<MarkToolInfo, 13>& markToolTable() {
    static const std::array<MarkToolInfo, 13> table{{
        {AnnotationTool::select, u"select"_s, u"Select"_s, u"cursorarrow"_s, u"v"_s},
        {AnnotationTool::arrow, u"arrow"_s, u"Arrow"_s, u"arrow.up.right"_s, u"a"_s},
        {AnnotationTool::line, u"line"_s, u"Line"_s, u"line.diagonal"_s, u"l"_s},
        {AnnotationTool::rectangle, u"rectangle"_s, u"Rectangle"_s, u"rectangle"_s, u"r"_s},
        {AnnotationTool::ellipse, u"ellipse"_s, u"Ellipse"_s, u"circle"_s, u"o"_s},
        {AnnotationTool::pen, u"pen"_s, u"Pen"_s, u"scribble"_s, u"p"_s},
        {AnnotationTool::highlighter, u"highlighter"_s, u"Highlighter"_s, u"highlighter"_s, u"h"_s},
        {AnnotationTool::text, u"text"_s, u"Text"_s, u"textformat"_s, u"t"_s},
        {AnnotationTool::step, u"step"_s, u"Numbered step"_s, u"1.circle"_s, u"n"_s},
        {AnnotationTool::spotlight, u"spotlight"_s, u"Spotlight"_s, u"light.max"_s, u"s"_s},
        {AnnotationTool::blur, u"blur"_s, u"Blur"_s, u"drop.halffull"_s, u"b"_s},
        {AnnotationTool::pixelate, u"pixelate"_s, u"Pixelate"_s, u"checkerboard.rectangle"_s, u"x"_s},
        {AnnotationTool::crop, u"crop"_s, u"Crop"_s, u"crop"_s, u"c"_s},
    }};
    return table;
}

const MarkToolInfo& markToolInfo(AnnotationTool tool) { return markToolTable()[size_t(tool)]; }

/// `rect` grown by `d` on every side (shrunk for a negative `d`).
QRectF markGrown(const QRectF& rect, double d) { return rect.adjusted(-d, -d, d, d); }

/// Containment that counts the edges in, like the platform's point-in-rect test
/// for the maximum edges excluded: min ≤ p < max.
bool markContains(const QRectF& rect, const QPointF& p) {
    const QRectF r = rect.normalized();
    return r.width() > 0 && r.height() > 0 && p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() &&
           p.y() < r.bottom();
}

double markStrokePad(const Annotation& mark) {
    return mark.tool == AnnotationTool::highlighter ? mark.width * 2.5 : mark.width * 0.5;
}

}  // namespace

QString rawValue(AnnotationTool tool) { return markToolInfo(tool).raw; }

std::optional<AnnotationTool> annotationToolFromRaw(const QString& raw) {
    for (const MarkToolInfo& t : markToolTable())
        if (t.raw == raw) return t.tool;
    return std::nullopt;
}

QString title(AnnotationTool tool) { return markToolInfo(tool).title; }
QString symbol(AnnotationTool tool) { return markToolInfo(tool).symbol; }
QString key(AnnotationTool tool) { return markToolInfo(tool).key; }

bool canFill(AnnotationTool tool) {
    return tool == AnnotationTool::rectangle || tool == AnnotationTool::ellipse ||
           tool == AnnotationTool::text;
}

bool exactlyEqual(const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); }

bool exactlyEqual(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

bool MarkGeometry::Stroke::operator==(const Stroke& o) const {
    return std::equal(points.begin(), points.end(), o.points.begin(), o.points.end(),
                      [](const QPointF& a, const QPointF& b) { return exactlyEqual(a, b); });
}

QColor RGBA::color() const { return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha)); }

const std::array<RGBA, 9>& RGBA::palette() {
    static const std::array<RGBA, 9> colors{bytes(255, 59, 48),  bytes(255, 149, 0),   bytes(255, 204, 0),
                                            bytes(52, 199, 89),  bytes(20, 168, 163),  bytes(10, 132, 255),
                                            bytes(175, 82, 222), bytes(255, 255, 255), bytes(28, 28, 30)};
    return colors;
}

// Marks.

bool Annotation::geometryMatchesTool() const {
    switch (tool) {
        case AnnotationTool::arrow:
        case AnnotationTool::line: return geometry.as<MarkGeometry::Segment>() != nullptr;
        case AnnotationTool::rectangle:
        case AnnotationTool::ellipse:
        case AnnotationTool::spotlight:
        case AnnotationTool::blur:
        case AnnotationTool::pixelate: return geometry.as<MarkGeometry::Box>() != nullptr;
        case AnnotationTool::pen:
        case AnnotationTool::highlighter: return geometry.as<MarkGeometry::Stroke>() != nullptr;
        case AnnotationTool::text: return geometry.as<MarkGeometry::Label>() != nullptr;
        case AnnotationTool::step: return geometry.as<MarkGeometry::Badge>() != nullptr;
        case AnnotationTool::select:
        case AnnotationTool::crop: return false;
    }
    return false;
}

QRectF Annotation::bounds() const {
    if (const auto* s = geometry.as<MarkGeometry::Segment>()) {
        const QRectF r(QPointF(std::min(s->from.x(), s->to.x()), std::min(s->from.y(), s->to.y())),
                       QSizeF(std::abs(s->to.x() - s->from.x()), std::abs(s->to.y() - s->from.y())));
        return markGrown(r, 2 * width);
    }
    if (const auto* b = geometry.as<MarkGeometry::Box>()) return b->rect;
    if (const auto* s = geometry.as<MarkGeometry::Stroke>()) {
        if (s->points.isEmpty()) return QRectF(0, 0, 0, 0);
        double minX = s->points.front().x(), maxX = minX, minY = s->points.front().y(), maxY = minY;
        for (const QPointF& p : s->points) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        return markGrown(QRectF(minX, minY, maxX - minX, maxY - minY), markStrokePad(*this));
    }
    if (const auto* l = geometry.as<MarkGeometry::Label>()) {
        const QRectF r(l->origin, TextMetrics::size(l->text, fontSize));
        return filled ? markGrown(r, 0.35 * fontSize) : r;
    }
    if (const auto* b = geometry.as<MarkGeometry::Badge>()) {
        const double r = badgeRadius(width);
        return QRectF(b->center.x() - r, b->center.y() - r, 2 * r, 2 * r);
    }
    return {};
}

double Annotation::badgeRadius(double width) { return std::max(width * 2.6 + 8, 13.0); }

double Annotation::distance(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    const double lengthSquared = d.x() * d.x() + d.y() * d.y();
    QPointF nearest = a;
    if (lengthSquared > 0) {
        const double u =
            std::clamp(((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / lengthSquared, 0.0, 1.0);
        nearest = a + u * d;
    }
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

bool Annotation::hitTest(const QPointF& p, double t) const {
    if (const auto* s = geometry.as<MarkGeometry::Segment>())
        return distance(p, s->from, s->to) <= std::max(t, (t + width) / 2);
    if (const auto* b = geometry.as<MarkGeometry::Box>()) {
        const bool outline =
            (tool == AnnotationTool::rectangle || tool == AnnotationTool::ellipse) && !filled;
        if (!markContains(markGrown(b->rect, t), p)) return false;
        if (!outline) return true;
        // An outline is hit only near its edge; the ring is rectangular for ellipses too.
        const QRectF inner = markGrown(b->rect, -(t + width));
        return inner.width() <= 0 || inner.height() <= 0 || !markContains(inner, p);
    }
    if (const auto* s = geometry.as<MarkGeometry::Stroke>()) {
        const double reach = t + markStrokePad(*this);
        if (s->points.isEmpty()) return false;
        if (s->points.size() == 1)
            return std::hypot(p.x() - s->points[0].x(), p.y() - s->points[0].y()) <= reach;
        for (qsizetype i = 0; i + 1 < s->points.size(); ++i)
            if (distance(p, s->points[i], s->points[i + 1]) <= reach) return true;
        return false;
    }
    if (geometry.as<MarkGeometry::Label>() || geometry.as<MarkGeometry::Badge>())
        return markContains(markGrown(bounds(), t), p);
    return false;
}

Annotation Annotation::offsetBy(double dx, double dy) const {
    Annotation moved = *this;
    const QPointF d(dx, dy);
    std::visit(
        [&](auto& g) {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, MarkGeometry::Segment>) {
                g.from += d;
                g.to += d;
            } else if constexpr (std::is_same_v<T, MarkGeometry::Box>) {
                g.rect.translate(d);
            } else if constexpr (std::is_same_v<T, MarkGeometry::Stroke>) {
                for (QPointF& p : g.points) p += d;
            } else if constexpr (std::is_same_v<T, MarkGeometry::Label>) {
                g.origin += d;
            } else {
                g.center += d;
            }
        },
        moved.geometry.value);
    return moved;
}

// Looks.

const std::array<std::pair<RGBA, RGBA>, 8>& Beautify::gradients() {
    static const std::array<std::pair<RGBA, RGBA>, 8> table{{
        {RGBA::bytes(28, 28, 30), RGBA::bytes(90, 90, 96)},
        {RGBA::bytes(91, 95, 239), RGBA::bytes(197, 108, 240)},
        {RGBA::bytes(255, 138, 91), RGBA::bytes(255, 211, 110)},
        {RGBA::bytes(29, 78, 216), RGBA::bytes(56, 189, 248)},
        {RGBA::bytes(224, 69, 123), RGBA::bytes(248, 161, 196)},
        {RGBA::bytes(20, 83, 45), RGBA::bytes(134, 239, 172)},
        {RGBA::bytes(31, 41, 55), RGBA::bytes(107, 114, 128)},
        {RGBA::bytes(231, 229, 228), RGBA::bytes(250, 250, 249)},
    }};
    return table;
}

const std::array<RGBA, 4>& Beautify::solids() {
    static const std::array<RGBA, 4> table{RGBA::bytes(255, 255, 255), RGBA::bytes(242, 242, 247),
                                           RGBA::bytes(28, 28, 30), RGBA::bytes(0, 0, 0)};
    return table;
}

const std::pair<RGBA, RGBA>& Beautify::gradient(int index) {
    return gradients()[size_t(std::clamp(index, 0, int(gradients().size()) - 1))];
}

int rawValue(WatermarkAnchor anchor) { return int(anchor); }

std::optional<WatermarkAnchor> watermarkAnchorFromRaw(qint64 raw) {
    if (raw < 0 || raw > 8) return std::nullopt;
    return allWatermarkAnchors[size_t(raw)];
}

QRectF anchorRect(WatermarkAnchor anchor, const QSizeF& size, const QRectF& r, double m) {
    const int raw = rawValue(anchor);
    const int row = raw / 3, column = raw % 3;
    const double w = size.width(), h = size.height();
    const double x = column == 0 ? r.left() + m : column == 1 ? r.center().x() - w / 2 : r.right() - m - w;
    const double y = row == 0 ? r.top() + m : row == 1 ? r.center().y() - h / 2 : r.bottom() - m - h;
    return QRectF(x, y, w, h);
}

// Documents.

bool AnnotationDocument::operator==(const AnnotationDocument& o) const {
    const bool sameCrop = crop.has_value() == o.crop.has_value() && (!crop || exactlyEqual(*crop, *o.crop));
    return sameCrop && markShadows == o.markShadows && beautify == o.beautify && watermark == o.watermark &&
           annotations == o.annotations;
}

std::optional<Annotation> AnnotationDocument::annotation(const QPointF& point, double tolerance) const {
    for (qsizetype i = annotations.size() - 1; i >= 0; --i)
        if (annotations[i].hitTest(point, tolerance)) return annotations[i];
    return std::nullopt;
}

int AnnotationDocument::nextStepNumber() const {
    int highest = 0;
    for (const Annotation& a : annotations)
        if (a.tool == AnnotationTool::step) highest = std::max(highest, a.number);
    return highest + 1;
}

int AnnotationDocument::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < annotations.size(); ++i)
        if (annotations[i].id == id) return int(i);
    return -1;
}

// Text.

namespace TextMetrics {

namespace {
/// Glyphs are measured and outlined at one large reference size and scaled,
/// so sizes are exact fractions of a pixel on every device.
constexpr int kReferencePixels = 512;

// One font and metrics per thread: the renderer runs on worker threads too, and a font
// object's cached glyph engine must not be shared between threads.
const QFont& referenceFont() {
    thread_local const QFont font = [] {
        QFont f;
        const QString family = Theme::textFamily();
        f.setFamily(family.isEmpty() ? u"DejaVu Sans"_s : family);
        f.setPixelSize(kReferencePixels);
        f.setWeight(QFont::Bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setStyleStrategy(QFont::PreferAntialias);
        return f;
    }();
    return font;
}

const QFontMetricsF& referenceMetrics() {
    thread_local const QFontMetricsF metrics(referenceFont());
    return metrics;
}
}  // namespace

QPainterPath linePath(const QString& line, double fontSize) {
    QPainterPath path;
    path.addText(QPointF(0, 0), referenceFont(), line);
    return QTransform::fromScale(fontSize / kReferencePixels, fontSize / kReferencePixels).map(path);
}

QFont editingFont(double pixelSize) {
    QFont f = referenceFont();
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setHintingPreference(QFont::PreferDefaultHinting);
    return f;
}

double ascent(double fontSize) { return referenceMetrics().ascent() * fontSize / kReferencePixels; }
double descent(double fontSize) { return referenceMetrics().descent() * fontSize / kReferencePixels; }

double lineHeight(double fontSize) { return std::round(fontSize * 1.22); }

QSizeF size(const QString& text, double fontSize) {
    const QFontMetricsF& metrics = referenceMetrics();
    const QStringList lines = text.isEmpty() ? QStringList{u" "_s} : text.split(u'\n');
    double widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line.isEmpty() ? u" "_s : line));
    const double width = std::ceil(widest * fontSize / kReferencePixels - 1e-9);
    return QSizeF(width, double(lines.size()) * lineHeight(fontSize));
}

}  // namespace TextMetrics

}  // namespace quillmar
