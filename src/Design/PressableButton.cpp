#include "Design/PressableButton.h"

#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmar {

PressableButton::PressableButton(QWidget* parent) : PressableButton(0.94, false, 10, parent) {}

PressableButton::PressableButton(double scale, bool hoverBackground, double cornerRadius, QWidget* parent)
    : QAbstractButton(parent),
      m_scale(scale),
      m_hoverBackground(hoverBackground),
      m_cornerRadius(cornerRadius) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(Theme::font(12, QFont::Medium));
    m_press = new SpringValue(0, Motion::quick(), this);
    m_hover = new SpringValue(0, Motion::quick(), this);
    connect(m_press, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_hover, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, [this] { m_press->animateTo(1); });
    connect(this, &QAbstractButton::released, this, [this] { m_press->animateTo(0); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

PressableButton::~PressableButton() = default;

void PressableButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

void PressableButton::setLabelFont(const QFont& font) {
    setFont(font);
    updateGeometry();
}

void PressableButton::setOnDarkSurface(bool on, double labelOpacity) {
    m_onDark = on;
    m_darkLabelOpacity = labelOpacity;
    update();
}

QColor PressableButton::labelColor() const {
    if (!m_onDark) return Theme::label();
    QColor c(Qt::white);
    c.setAlphaF(float(m_darkLabelOpacity));
    return c;
}

double PressableButton::currentScale() const { return 1.0 + (m_scale - 1.0) * m_press->value(); }

QSize PressableButton::sizeHint() const {
    QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text());
    const double symbolSize = fm.height();
    if (!m_symbol.isEmpty()) w += symbolSize + (text().isEmpty() ? 0 : 5);
    return QSize(int(std::ceil(w)) + 16, int(std::ceil(fm.height())) + 10);
}

QPainterPath PressableButton::hitShape() const { return Theme::continuousRect(rect(), m_cornerRadius); }

bool PressableButton::hitButton(const QPoint& pos) const {
    return hitShape().contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PressableButton::setHovering(bool on) {
    on = on && isEnabled();  // a disabled button never shows hover
    if (on == m_hovering) return;
    m_hovering = on;
    m_hover->animateTo(on ? 1 : 0);
}

void PressableButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void PressableButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void PressableButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            m_hovering = false;
            m_hover->jumpTo(0);
            m_press->jumpTo(0);
        } else if (underMouse()) {
            setHovering(true);
        }
    }
    QAbstractButton::changeEvent(event);
}

void PressableButton::paintLabel(QPainter& p, const QRectF& rect) {
    QFontMetricsF fm(font());
    const QColor color = labelColor();
    const double symbolSize = m_symbol.isEmpty() ? 0 : fm.height();
    const double gap = (!m_symbol.isEmpty() && !text().isEmpty()) ? 5 : 0;
    const double total = symbolSize + gap + fm.horizontalAdvance(text());
    double x = rect.center().x() - total / 2;
    if (!m_symbol.isEmpty()) {
        Symbols::paint(p, QRectF(x, rect.top(), symbolSize, rect.height()), m_symbol, color,
                       Theme::sizeOf(font()));
        x += symbolSize + gap;
    }
    if (!text().isEmpty()) {
        p.setFont(font());
        p.setPen(color);
        p.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }
}

void PressableButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(contentOpacity());
    const QPointF centre = QRectF(rect()).center();
    const double s = currentScale();
    p.translate(centre);
    p.scale(s, s);
    p.translate(-centre);
    if (m_hoverBackground) {
        // Pressed 0.10, hovered 0.06, otherwise nothing.
        const double opacity = std::max(0.06 * m_hover->value(), 0.10 * m_press->value());
        if (opacity > 0.001) {
            // On a dark surface the dark appearance's ink, whatever the appearance.
            p.fillPath(hitShape(), m_onDark ? Theme::primary(true, opacity) : Theme::primary(opacity));
        }
    }
    paintLabel(p, rect());
}

bool PressableButton::event(QEvent* event) {
    const bool handled = QAbstractButton::event(event);
    // Drawn here, after the face, so buttons that paint their own face show it too.
    if (event->type() == QEvent::Paint && m_keyboardFocus && hasFocus() && isEnabled()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // The shape drawn one pixel inside its edge, so the two-pixel ring stays whole.
        QTransform inset;
        inset.translate(box.center().x(), box.center().y());
        inset.scale((box.width() - 2) / std::max(box.width(), 3.0),
                    (box.height() - 2) / std::max(box.height(), 3.0));
        inset.translate(-box.center().x(), -box.center().y());
        QColor ring = Theme::accent();
        ring.setAlphaF(0.8f);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(inset.map(hitShape()));
    }
    return handled;
}

void PressableButton::focusInEvent(QFocusEvent* event) {
    // The window coming back keeps what the focus came by.
    if (event->reason() != Qt::ActiveWindowFocusReason)
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PressableButton::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason) m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent)
    : PressableButton(0.96, false, 4, parent) {
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + 2, int(std::ceil(fm.height())) + 2);
}

void LinkButton::paintLabel(QPainter& painter, const QRectF& rect) {
    painter.setFont(font());
    painter.setPen(Theme::link());
    painter.drawText(rect, Qt::AlignCenter, text());
}

}  // namespace quillmar
