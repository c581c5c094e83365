#include "Design/ModuleButtons.h"

#include "Design/Motion.h"
#include "Design/SymbolView.h"
#include "Design/Theme.h"

#include <QPainter>

namespace quillmar {

ChipButton::ChipButton(const QString& title, bool isProminent, std::function<void()> action, QWidget* parent)
    : PressableButton(0.94, false, 10, parent), m_prominent(isProminent) {
    setText(title);
    setFont(Theme::font(11.5, QFont::DemiBold, Theme::Design::rounded));
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAction(std::move(action));
    setAccessibleName(title);
}

void ChipButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
}

void ChipButton::setProminent(bool on) {
    m_prominent = on;
    update();
}

QSize ChipButton::sizeHint() const {
    return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 20)), 24);
}

QPainterPath ChipButton::hitShape() const { return Theme::capsule(rect()); }

void ChipButton::paintLabel(QPainter& p, const QRectF& rect) {
    const QPainterPath shape = Theme::capsule(rect);
    if (m_prominent)
        p.fillPath(shape, Theme::gradient(Theme::accent(), rect));
    else
        p.fillPath(shape, Theme::primary(0.08));
    p.setFont(font());
    p.setPen(m_prominent ? Theme::onAccent() : Theme::label());
    p.drawText(rect, Qt::AlignCenter, text());
}

CircleIconButton::CircleIconButton(const QString& symbol, const QString& help, bool isProminent, double size,
                                   std::function<void()> action, QWidget* parent)
    : PressableButton(0.9, false, 10, parent), m_prominent(isProminent), m_size(size) {
    PressableButton::setSymbol(symbol);
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setAction(std::move(action));
    m_replace = new SpringValue(1, Motion::quick(), this);
    connect(m_replace, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void CircleIconButton::setSymbol(const QString& symbol) {
    if (symbol == this->symbol()) return;
    m_previous = this->symbol();
    PressableButton::setSymbol(symbol);
    m_replace->replay(isVisible());
}

void CircleIconButton::setProminent(bool on) {
    m_prominent = on;
    update();
}

QPainterPath CircleIconButton::hitShape() const {
    QPainterPath p;
    p.addEllipse(QRectF(0, 0, m_size, m_size));
    return p;
}

void CircleIconButton::paintLabel(QPainter& p, const QRectF&) {
    const QRectF circle(0, 0, m_size, m_size);
    QPainterPath shape;
    shape.addEllipse(circle);
    if (m_prominent)
        p.fillPath(shape, Theme::gradient(Theme::accent(), circle));
    else
        p.fillPath(shape, Theme::primary(0.09));
    SymbolView::paintReplacing(p, circle, m_previous, symbol(), m_replace->value(),
                               m_prominent ? Theme::onAccent() : Theme::label(), m_size * 0.4);
}

}  // namespace quillmar
