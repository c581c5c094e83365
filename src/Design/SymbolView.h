#pragma once

#include "Design/Theme.h"

#include <QWidget>

namespace quillmar {

class SpringValue;

/// One named symbol at a text size, tinted with a theme style or a colour.
/// Changing the name plays a short replace transition (the old symbol shrinks
/// and fades while the new one grows in).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, double pointSize, TextStyle style = TextStyle::primary,
               QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setPointSize(double size);
    void setTextStyle(TextStyle style);
    void setColor(const QColor& color);
    /// A fixed square for the symbol; by default it is sized from the point size.
    void setBoxSize(double side);
    QColor resolvedColor() const { return Theme::style(m_style, m_color); }

    QSize sizeHint() const override;

    /// Draws `symbol` with the replace transition at `progress` (1 = settled) from `previous`.
    static void paintReplacing(QPainter& painter, const QRectF& rect, const QString& previous,
                               const QString& symbol, double progress, const QColor& color, double pointSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_previous;
    double m_pointSize;
    double m_box = 0;
    TextStyle m_style;
    QColor m_color;
    SpringValue* m_replace = nullptr;
};

}  // namespace quillmar
