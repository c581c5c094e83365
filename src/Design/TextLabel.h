#pragma once

#include "Design/Motion.h"
#include "Design/Theme.h"

#include <QHash>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

class SpringValue;

/// Text drawn in one of the theme's foreground styles, resolved when painted
/// so it follows the appearance. One line by default, elided at the end, and
/// optionally shrunk first (down to a minimum scale). With the numeric
/// transition on, changed characters roll upwards to their new value.
class TextLabel : public QWidget {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text = {}, const QFont& font = Theme::rowTitle(),
                       TextStyle style = TextStyle::primary, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    TextStyle textStyle() const { return m_style; }
    void setTextStyle(TextStyle style);
    /// A colour of the caller's own (switches the style to custom).
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    /// Lines before the text is cut with an ellipsis; 0 wraps without limit.
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    /// A single line shrinks down to this fraction of its size before it is elided; a text
    /// of several lines shrinks as far, in steps, before its last line is cut.
    void setMinimumScale(double scale);
    /// Changed characters roll to their new value; switching it on gives the digits
    /// equal cells too.
    void setNumericTransition(bool on);
    /// Lays each digit out in a cell as wide as the face's widest digit, so a
    /// changing figure keeps its width and its other characters keep their places
    /// (the design's face has proportional digits, and this Qt cannot switch on a
    /// face's tabular figures). Nothing changes for a face whose digits already
    /// share one width.
    void setTabularDigits(bool on);
    bool tabularDigits() const { return m_tabular; }
    /// The spring of the numeric transition (calm unless set).
    void setTransitionSpring(Spring spring);
    /// The colour the text is drawn in now.
    QColor resolvedColor() const;
    /// Whether the last paint had to cut the text.
    bool wasElided() const { return m_elided; }
    /// Whether the text, laid out at the label's present width, is cut (also
    /// before it was first painted).
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Lines {
        QStringList lines;
        bool elided = false;
        QFont font;  ///< the face the lines are laid out in: the label's, or smaller
    };
    Lines layoutLines(double width) const;
    Lines layoutLines(const QFont& font, double width) const;
    int advance(const QString& text) const;
    /// The width of `text` in `font`, remembered for the few texts a label
    /// shows at once: a rolling figure is painted every frame, its text
    /// measured only when it changes.
    double measured(const QFont& font, const QString& text) const;
    /// Where each character of the text starts, for rolling digits one by one.
    const std::vector<double>& characterOffsets(const QFont& font) const;
    /// The part of the label a roll from `m_previous` to `m_text` repaints: the
    /// characters that change or move, or the whole label when the texts differ
    /// in length, are cut or shrunk.
    QRect rollingArea() const;
    /// The width of a digit's cell in `font`, or 0 when digits take their own advances.
    double digitCell(const QFont& font) const;
    /// The width of `text` in `font`, digits in their cells.
    double textWidth(const QFont& font, const QString& text) const;
    /// Draws one line of `text` from `origin` (its top left), digits centred in their cells.
    void drawLine(QPainter& painter, const QPointF& origin, const QFont& font, const QString& text) const;
    /// `text` laid out once in `font`; drawing it later shapes nothing.
    const QStaticText& laidOut(const QFont& font, const QString& text) const;

    QString m_text;
    QString m_previous;
    TextStyle m_style;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_maxLines = 1;
    double m_minimumScale = 1.0;
    bool m_numeric = false;
    bool m_tabular = false;
    mutable QFont m_cellFont;
    mutable double m_cell = -1;
    mutable bool m_elided = false;
    /// Heights by width for the last two widths asked: layouts alternate between
    /// the minimum width and the real one, and each wrap is a text layout.
    struct Height {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Height, 2> m_heights;
    void forgetHeights() const { m_heights = {}; }
    SpringValue* m_roll = nullptr;
    /// What each frame of the running roll repaints (empty: the whole label).
    QRect m_rollArea;
    struct Measure {
        QString text;
        QFont font;
        double width = 0;
    };
    mutable std::array<Measure, 3> m_measures;
    mutable size_t m_nextMeasure = 0;
    mutable QString m_offsetsText;
    mutable QFont m_offsetsFont;
    mutable std::vector<double> m_offsets;
    /// Laid-out texts by string for the font in `m_laidOutFont` (the shown
    /// text, the previous one and their characters while digits roll).
    mutable QFont m_laidOutFont;
    mutable QHash<QString, QStaticText> m_laidOut;
};

}  // namespace quillmar
