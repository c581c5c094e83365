#include "Design/SymbolView.h"

#include "Design/Motion.h"
#include "Design/Symbols.h"

#include <QPainter>

namespace quillmar {

SymbolView::SymbolView(const QString& symbol, double pointSize, TextStyle style, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_pointSize(pointSize), m_style(style) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_replace = new SpringValue(1, Motion::quick(), this);
    connect(m_replace, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void SymbolView::setSymbol(const QString& symbol) {
    if (symbol == m_symbol) return;
    m_previous = m_symbol;
    m_symbol = symbol;
    m_replace->replay(isVisible());
    update();
}

void SymbolView::setPointSize(double size) {
    m_pointSize = size;
    updateGeometry();
    update();
}

void SymbolView::setTextStyle(TextStyle style) {
    m_style = style;
    update();
}

void SymbolView::setColor(const QColor& color) {
    m_style = TextStyle::custom;
    m_color = color;
    update();
}

void SymbolView::setBoxSize(double side) {
    m_box = side;
    updateGeometry();
}

QSize SymbolView::sizeHint() const {
    const int side = int(std::ceil(m_box > 0 ? m_box : m_pointSize * 1.25));
    return QSize(side, side);
}

void SymbolView::paintReplacing(QPainter& p, const QRectF& rect, const QString& previous,
                                const QString& symbol, double progress, const QColor& color,
                                double pointSize) {
    if (progress >= 1.0 || previous.isEmpty()) {
        Symbols::paint(p, rect, symbol, color, pointSize);
        return;
    }
    const QPointF c = rect.center();
    auto drawScaled = [&](const QString& name, double scale, double opacity) {
        if (opacity <= 0.01 || scale <= 0.01) return;
        p.save();
        p.setOpacity(p.opacity() * opacity);
        p.translate(c);
        p.scale(scale, scale);
        p.translate(-c);
        Symbols::paint(p, rect, name, color, pointSize);
        p.restore();
    };
    drawScaled(previous, 1.0 - 0.5 * progress, 1.0 - progress);
    drawScaled(symbol, 0.5 + 0.5 * progress, progress);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintReplacing(p, rect(), m_previous, m_symbol, m_replace->value(), resolvedColor(), m_pointSize);
}

}  // namespace quillmar
