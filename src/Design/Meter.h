#pragma once

#include <QColor>
#include <QWidget>

namespace quillmar {

class SpringValue;

/// A capsule bar filled to a fraction, red at or above `dangerAt`, orange at or
/// above `warnAt`, otherwise the accent. The fill is never narrower than the
/// bar is tall, so an empty meter still shows a dot.
class Meter : public QWidget {
    Q_OBJECT
public:
    Meter(double fraction, double warnAt, double dangerAt, double height = 6, QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    void setThresholds(double warnAt, double dangerAt);
    /// The fill colour for the stored fraction, in the current appearance.
    QColor fillColor() const;

    /// Fill width for `fraction` of a bar `width` wide and `height` tall.
    static double fillWidth(double fraction, double width, double height);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    double m_warnAt;
    double m_dangerAt;
    double m_height;
    SpringValue* m_shown;
};

}  // namespace quillmar
