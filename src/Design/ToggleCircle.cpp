#include "Design/ToggleCircle.h"

#include "Design/Motion.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

ToggleCircle::ToggleCircle(const QString& symbol, bool isOn, double size, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_on(isOn), m_size(size), m_tint(tint) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_onness = new SpringValue(isOn ? 1 : 0, Motion::quick(), this);
    m_replace = new SpringValue(1, Motion::quick(), this);
    connect(m_onness, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_replace, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void ToggleCircle::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    m_onness->moveTo(on ? 1 : 0, isVisible());
}

void ToggleCircle::setSymbol(const QString& symbol) {
    if (symbol == m_symbol) return;
    m_previous = m_symbol;
    m_symbol = symbol;
    m_replace->replay(isVisible());
}

void ToggleCircle::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

void ToggleCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, m_size, m_size);
    QPainterPath shape;
    shape.addEllipse(circle);
    const double t = m_onness->value();
    const QColor tint = m_tint.isValid() ? m_tint : Theme::accent();
    if (t < 1.0) {
        p.setOpacity(1.0 - t);
        p.fillPath(shape, Theme::primary(0.09));
        SymbolView::paintReplacing(p, circle, m_previous, m_symbol, m_replace->value(), Theme::label(),
                                   symbolSize());
    }
    if (t > 0.0) {
        p.setOpacity(t);
        p.fillPath(shape, Theme::gradient(tint, circle));
        // White on the tint, except on a tint too pale for white to read (the
        // accent of the dark appearance), which takes the dark ink instead.
        const QColor ink = tint.lightnessF() > 0.75 ? Theme::onAccent(true) : QColor(Qt::white);
        SymbolView::paintReplacing(p, circle, m_previous, m_symbol, m_replace->value(), ink, symbolSize());
    }
}

ToggleRowLabel::ToggleRowLabel(const QString& title, const QString& status, const QString& symbol, bool isOn,
                               QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    m_circle = new ToggleCircle(symbol, isOn, 30, QColor(), this);
    row->addWidget(m_circle, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new TextLabel(title, Theme::font(12.5, QFont::DemiBold), TextStyle::primary, this);
    m_status = new TextLabel(status, Theme::font(11), TextStyle::secondary, this);
    m_status->setNumericTransition(true);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
}

void ToggleRowLabel::setTitle(const QString& title) { m_title->setText(title); }
void ToggleRowLabel::setStatus(const QString& status) { m_status->setText(status); }
void ToggleRowLabel::setOn(bool on) { m_circle->setOn(on); }
void ToggleRowLabel::setSymbol(const QString& symbol) { m_circle->setSymbol(symbol); }

}  // namespace quillmar
