#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace quillmar {

class SpringValue;
class TextLabel;

/// A circular gauge with its value in the middle and a caption beneath. The
/// arc starts at the top and runs clockwise; its colour follows the warning
/// and danger thresholds compared with the unclamped fraction.
class RingGauge : public QWidget {
    Q_OBJECT
public:
    RingGauge(const QString& label, double fraction, const QString& valueText,
              std::optional<QString> detail = std::nullopt, double warnAt = 0.7, double dangerAt = 0.9,
              double size = 64, QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    void setValueText(const QString& text);
    void setLabel(const QString& label);
    void setDetail(std::optional<QString> detail);
    void setThresholds(double warnAt, double dangerAt);
    /// The arc colour now.
    QColor levelColor() const { return levelColor(m_fraction, m_warnAt, m_dangerAt); }

    static QColor levelColor(double fraction, double warnAt, double dangerAt);
    /// Where the arc ends (0 to 1 of the circle): never less than 0.001 so an
    /// empty gauge still shows a dot, never more than a full ring.
    static double trimEnd(double fraction);

private:
    class Ring;
    void updateAccessibleName();

    QString m_label;
    double m_fraction;
    QString m_valueText;
    double m_warnAt;
    double m_dangerAt;
    double m_size;
    Ring* m_ring;
    TextLabel* m_value;
    TextLabel* m_labelView;
    TextLabel* m_detail;
    SpringValue* m_shown;
};

}  // namespace quillmar
