#include "Design/TextLabel.h"

#include "Design/Motion.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {
/// The digits that take cells: the ones the cell is measured from.
bool isFigure(QChar c) { return c >= u'0' && c <= u'9'; }
}  // namespace

TextLabel::TextLabel(const QString& text, const QFont& font, TextStyle style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    m_roll = new SpringValue(1.0, Motion::figure(), this);
    // A rolling figure repaints only the characters that move: the label's other
    // characters and everything behind the label stay as they are.
    connect(m_roll, &SpringValue::valueChanged, this, [this] {
        if (m_rollArea.isEmpty())
            update();
        else
            update(m_rollArea);
    });
}

void TextLabel::setText(const QString& text) {
    if (text == m_text) return;
    const bool roll = m_numeric && isVisible() && !m_text.isEmpty() && !text.isEmpty();
    m_previous = m_text;
    m_text = text;
    // A one-line label asks its layout again only when its size changes: a
    // figure that keeps its width repaints without a relayout of the window.
    const bool resized =
        m_maxLines != 1 || m_previous.isEmpty() != m_text.isEmpty() || advance(m_previous) != advance(m_text);
    forgetHeights();
    // A roll cut short leaves its own characters half way: they are redrawn too.
    const QRect unfinished = m_roll->value() < 1.0 ? (m_rollArea.isEmpty() ? rect() : m_rollArea) : QRect();
    m_rollArea = roll && !resized ? rollingArea() : QRect();
    if (!m_rollArea.isEmpty()) m_rollArea |= unfinished;
    if (roll) {
        // A roll moves characters by 0.6 of the height and fades them: a step
        // below a quarter pixel and one level of opacity shows nothing new.
        const double rise = std::max(1.0, height() * 0.6);
        m_roll->setMinimumStep(std::min(1.0 / 255.0, 0.25 / rise));
        m_roll->jumpTo(0.0);
        m_roll->animateTo(1.0);
    } else {
        m_roll->jumpTo(1.0);
    }
    setAccessibleName(text);
    if (resized) updateGeometry();
    if (m_rollArea.isEmpty())
        update();
    else
        update(m_rollArea);
}

QRect TextLabel::rollingArea() const {
    const QRectF area = rect();
    const QFont& f = font();
    if (m_maxLines != 1 || m_previous.size() != m_text.size() || area.isEmpty()) return {};
    const double newWidth = measured(f, m_text);
    const double oldWidth = measured(f, m_previous);
    // A cut or shrunk text is drawn whole.
    if (newWidth > area.width() + 0.5 || oldWidth > area.width() + 0.5) return {};
    const auto lineStart = [&](double width) {
        if (m_alignment & Qt::AlignRight) return area.width() - width;
        if (m_alignment & Qt::AlignHCenter) return (area.width() - width) / 2;
        return 0.0;
    };
    const double newStart = lineStart(newWidth);
    const double oldStart = lineStart(oldWidth);
    double left = area.width();
    double right = 0;
    for (int i = 0; i < m_text.size(); ++i) {
        const double xNew = newStart + textWidth(f, m_text.left(i));
        const double xOld = oldStart + textWidth(f, m_previous.left(i));
        if (m_text[i] == m_previous[i] && std::abs(xNew - xOld) < 0.01) continue;
        // Both characters are drawn at the new place while they roll; the old
        // one was last drawn at its own place.
        const double oldAdvance = textWidth(f, QString(m_previous[i]));
        const double wide = std::max(textWidth(f, QString(m_text[i])), oldAdvance);
        left = std::min({left, xNew, xOld});
        right = std::max({right, xNew + wide, xOld + oldAdvance});
    }
    if (right <= left) return {};
    // Antialiasing and glyphs that overhang their advance reach a little further.
    constexpr double kBleed = 2;
    return QRectF(left - kBleed, 0, right - left + 2 * kBleed, area.height()).toAlignedRect() & rect();
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    // The characters' places depend on the width (alignment, elision).
    m_rollArea = QRect();
    QWidget::resizeEvent(event);
}

int TextLabel::advance(const QString& text) const { return int(std::ceil(measured(font(), text))); }

double TextLabel::measured(const QFont& font, const QString& text) const {
    for (const Measure& m : m_measures)
        if (m.text == text && m.font == font) return m.width;
    Measure& slot = m_measures[m_nextMeasure];
    m_nextMeasure = (m_nextMeasure + 1) % m_measures.size();
    slot = {text, font, textWidth(font, text)};
    return slot.width;
}

double TextLabel::digitCell(const QFont& font) const {
    if (!m_tabular) return 0;
    if (m_cell >= 0 && m_cellFont == font) return m_cell;
    m_cellFont = font;
    m_cell = 0;
    if (!Theme::hasTabularDigits(font)) {
        const QFontMetricsF fm(font);
        for (char16_t digit = u'0'; digit <= u'9'; ++digit)
            m_cell = std::max(m_cell, fm.horizontalAdvance(QChar(digit)));
    }
    return m_cell;
}

double TextLabel::textWidth(const QFont& font, const QString& text) const {
    const QFontMetricsF fm(font);
    const double cell = digitCell(font);
    if (cell <= 0) return fm.horizontalAdvance(text);
    // Runs between digits keep their own shaping; each digit takes one cell.
    double width = 0;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isFigure(text[i])) continue;
        if (i > runStart) width += fm.horizontalAdvance(text.mid(runStart, i - runStart));
        if (i < text.size()) width += cell;
        runStart = i + 1;
    }
    return width;
}

void TextLabel::drawLine(QPainter& p, const QPointF& origin, const QFont& font, const QString& text) const {
    const double cell = digitCell(font);
    if (cell <= 0) {
        p.drawStaticText(origin, laidOut(font, text));
        return;
    }
    const QFontMetricsF fm(font);
    double x = origin.x();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isFigure(text[i])) continue;
        if (i > runStart) {
            const QString run = text.mid(runStart, i - runStart);
            p.drawStaticText(QPointF(x, origin.y()), laidOut(font, run));
            x += fm.horizontalAdvance(run);
        }
        if (i < text.size()) {
            const QString digit(text[i]);
            p.drawStaticText(QPointF(x + (cell - fm.horizontalAdvance(digit)) / 2, origin.y()),
                             laidOut(font, digit));
            x += cell;
        }
        runStart = i + 1;
    }
}

const QStaticText& TextLabel::laidOut(const QFont& font, const QString& text) const {
    // Only what a label shows now and just before is kept; a new font starts over.
    if (m_laidOutFont != font || m_laidOut.size() > 64) {
        m_laidOut.clear();
        m_laidOutFont = font;
    }
    auto it = m_laidOut.find(text);
    if (it == m_laidOut.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        it = m_laidOut.insert(text, laid);
    }
    return *it;
}

const std::vector<double>& TextLabel::characterOffsets(const QFont& font) const {
    if (m_offsetsText != m_text || m_offsetsFont != font || m_offsets.size() != size_t(m_text.size())) {
        m_offsets.clear();
        for (int i = 0; i < m_text.size(); ++i) m_offsets.push_back(textWidth(font, m_text.left(i)));
        m_offsetsText = m_text;
        m_offsetsFont = font;
    }
    return m_offsets;
}

void TextLabel::setNumericTransition(bool on) {
    m_numeric = on;
    // A label that rolls sometimes keeps its cells when it does not, so its width never flips.
    if (on) setTabularDigits(true);
}

void TextLabel::setTabularDigits(bool on) {
    if (on == m_tabular) return;
    m_tabular = on;
    m_cell = -1;
    for (Measure& m : m_measures) m = {};
    m_offsetsText.clear();
    m_rollArea = QRect();
    forgetHeights();
    updateGeometry();
    update();
}

void TextLabel::setTransitionSpring(Spring spring) { m_roll->setSpring(spring); }

void TextLabel::setTextStyle(TextStyle style) {
    m_style = style;
    update();
}

void TextLabel::setColor(const QColor& color) {
    m_style = TextStyle::custom;
    m_color = color;
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void TextLabel::setMaxLines(int lines) {
    m_maxLines = std::max(0, lines);
    forgetHeights();
    setSizePolicy(QSizePolicy::Preferred, m_maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Minimum);
    updateGeometry();
    update();
}

void TextLabel::setMinimumScale(double scale) {
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    forgetHeights();
    updateGeometry();
    update();
}

bool TextLabel::isCut() const {
    if (m_text.isEmpty() || width() <= 0) return false;
    if (m_maxLines != 1) return layoutLines(width()).elided;
    const double needed = measured(font(), m_text);
    if (needed <= width() + 0.5) return false;
    // A line that may shrink is cut only once it is at its smallest.
    return needed * m_minimumScale > width() + 0.5;
}

QColor TextLabel::resolvedColor() const { return Theme::style(m_style, m_color); }

QSize TextLabel::sizeHint() const {
    QFontMetricsF fm(font());
    const double lineHeight = std::ceil(fm.height());
    if (m_maxLines == 1) return QSize(int(std::ceil(measured(font(), m_text))) + 1, int(lineHeight));
    const int w = std::min(int(std::ceil(measured(font(), m_text))) + 1, 320);
    return QSize(w, heightForWidth(w));
}

QSize TextLabel::minimumSizeHint() const {
    QFontMetricsF fm(font());
    // A wrapped text's height comes from its width (heightForWidth): as its least it asks for
    // one line. The height it would take at a sliver's width made every scroll area around it
    // show a scroll bar beside content that fits.
    const int h = int(std::ceil(fm.height()));
    return QSize(m_text.isEmpty() ? 0 : int(std::ceil(fm.horizontalAdvance(QStringLiteral("…")))) + 1, h);
}

TextLabel::Lines TextLabel::layoutLines(double width) const {
    Lines out = layoutLines(font(), width);
    // A wrapped text that may shrink takes the largest size, in steps, at which it reads whole.
    if (m_maxLines > 1 && m_minimumScale < 1.0)
        for (double scale = 0.95; out.elided && scale >= m_minimumScale - 1e-9; scale -= 0.05) {
            QFont smaller = font();
            smaller.setPointSizeF(font().pointSizeF() * scale);
            out = layoutLines(smaller, width);
        }
    return out;
}

TextLabel::Lines TextLabel::layoutLines(const QFont& font, double width) const {
    Lines out;
    out.font = font;
    if (m_text.isEmpty()) return out;
    // A text layout only breaks at Unicode line separators: the text's own line
    // breaks become those, or every line after the first would be lost.
    QString text = m_text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QChar::LineSeparator;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    QFontMetricsF fm(font);
    for (int i = 0; i < ranges.size(); ++i) {
        if (m_maxLines > 0 && i == m_maxLines - 1 && ranges.size() > m_maxLines) {
            // The last allowed line takes the rest of the text and ends in an ellipsis.
            out.lines << fm.elidedText(text.mid(ranges[i].first).simplified(), Qt::ElideRight, width);
            out.elided = true;
            break;
        }
        out.lines << text.mid(ranges[i].first, ranges[i].second).trimmed();
    }
    return out;
}

int TextLabel::heightForWidth(int width) const {
    QFontMetricsF fm(font());
    if (m_maxLines == 1) return int(std::ceil(fm.height()));
    // A layout asks with the width it offers, which may be more than the label takes.
    width = std::min(width, maximumWidth());
    // Layouts ask for the same width many times in one pass; wrapping is costly.
    for (const Height& known : m_heights)
        if (known.width == width) return known.height;
    const Lines laid = layoutLines(width);
    const int lines = std::max<qsizetype>(1, laid.lines.size());
    const int height = int(std::ceil(lines * QFontMetricsF(laid.font).lineSpacing()));
    // The newest first; the older of the two makes way.
    m_heights = {Height{width, height}, m_heights[0]};
    return height;
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(resolvedColor());
    const QRectF area = rect();
    m_elided = false;

    if (m_maxLines != 1) {
        const Lines lines = layoutLines(area.width());
        p.setFont(lines.font);
        QFontMetricsF fm(lines.font);
        m_elided = lines.elided;
        double y = 0;
        for (const QString& line : lines.lines) {
            p.drawText(QRectF(0, y, area.width(), fm.lineSpacing()),
                       int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
            y += fm.lineSpacing();
        }
        return;
    }

    QFont f = font();
    const double needed = measured(f, m_text);
    if (needed > area.width() && m_minimumScale < 1.0 && needed > 0) {
        const double scale = std::max(m_minimumScale, area.width() / needed);
        f.setPointSizeF(f.pointSizeF() * scale);
    }
    p.setFont(f);
    QFontMetricsF fm(f);
    QString shown = m_text;
    if (measured(f, shown) > area.width() + 0.5) {
        shown = fm.elidedText(m_text, Qt::ElideRight, area.width());
        m_elided = true;
    }
    const double progress = m_roll->value();
    const double lineTop = (area.height() - fm.height()) / 2;
    // Where a text of `width` starts on the line, by the alignment.
    const auto lineStart = [&](double width) {
        if (m_alignment & Qt::AlignRight) return area.width() - width;
        if (m_alignment & Qt::AlignHCenter) return (area.width() - width) / 2;
        return 0.0;
    };
    if (m_elided) {
        // Cut text keeps the face's own advances, which its ellipsis was measured with.
        p.drawStaticText(QPointF(lineStart(fm.horizontalAdvance(shown)), lineTop), laidOut(f, shown));
        return;
    }
    if (progress >= 1.0) {
        drawLine(p, QPointF(lineStart(measured(f, shown)), lineTop), f, shown);
        return;
    }

    // Rolling digits: changed characters leave upwards and arrive from below.
    const double rise = area.height() * 0.6;
    QColor color = resolvedColor();
    auto drawWith = [&](const QString& text, double dy, double alpha) {
        QColor c = color;
        c.setAlphaF(color.alphaF() * std::clamp(alpha, 0.0, 1.0));
        p.setPen(c);
        drawLine(p, QPointF(lineStart(measured(f, text)), lineTop + dy), f, text);
    };
    p.setClipRect(area);
    if (m_previous.size() != m_text.size()) {
        drawWith(m_previous, -rise * progress, 1.0 - progress);
        drawWith(m_text, rise * (1.0 - progress), progress);
        return;
    }
    // Same length: only the characters that differ move; the rest stay put.
    const std::vector<double>& offsets = characterOffsets(f);
    const double x0 = lineStart(measured(f, m_text));
    for (int i = 0; i < m_text.size(); ++i) {
        const double x = x0 + offsets[size_t(i)];
        if (m_text[i] == m_previous[i]) {
            p.setPen(color);
            drawLine(p, QPointF(x, lineTop), f, QString(m_text[i]));
            continue;
        }
        QColor c = color;
        c.setAlphaF(color.alphaF() * (1.0 - progress));
        p.setPen(c);
        drawLine(p, QPointF(x, lineTop - rise * progress), f, QString(m_previous[i]));
        c.setAlphaF(color.alphaF() * progress);
        p.setPen(c);
        drawLine(p, QPointF(x, lineTop + rise * (1.0 - progress)), f, QString(m_text[i]));
    }
}

void TextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        forgetHeights();
        m_rollArea = QRect();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace quillmar
