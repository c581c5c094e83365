#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

namespace quillmar {

class SpringValue;
class TextLabel;

/// A horizontal bar of coloured segments on a faint capsule track. Fractions
/// are shares of the whole width and are not normalised: a total below 1
/// leaves the rest of the track visible, a total above 1 is cut at the end.
class SegmentedBar : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString id;
        double fraction = 0;
        QColor color;
        bool operator==(const Segment&) const = default;
    };

    explicit SegmentedBar(std::vector<Segment> segments = {}, double height = 8, QWidget* parent = nullptr);

    void setSegments(std::vector<Segment> segments);
    const std::vector<Segment>& segments() const { return m_segments; }

    /// Width of each segment in a bar `width` wide: max(width * min(fraction, 1) - 2, 0),
    /// the 2 paying for the gap that follows every segment.
    static std::vector<double> segmentWidths(const std::vector<double>& fractions, double width);
    static constexpr double kSpacing = 2;

    QSize sizeHint() const override { return QSize(160, int(std::ceil(m_height))); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Segment> m_segments;
    std::vector<double> m_from;
    /// The fractions the bar was last drawn towards.
    std::vector<double> m_drawn;
    double m_height;
    SpringValue* m_progress;
};

/// A legend entry: a coloured dot and label over a formatted value.
class LegendItem : public QWidget {
    Q_OBJECT
public:
    LegendItem(const QColor& color, const QString& label, const QString& value, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const;
    void setLabel(const QString& label);
    void setValue(const QString& value);

private:
    class Dot;
    Dot* m_dot;
    TextLabel* m_label;
    TextLabel* m_value;
};

}  // namespace quillmar
