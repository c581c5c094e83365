#include "Design/ModuleSlider.h"

#include "Design/Motion.h"
#include "Design/SymbolView.h"
#include "Design/Theme.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace quillmar {

namespace {

// Presents the slider to assistive technology as a standard slider over 0 to 1.
// Assistive adjustments write the value but do not end an edit.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(ModuleSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override {
        if (slider()->isEnabled()) slider()->writeFromAssistant(value.toDouble());
    }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    ModuleSlider* slider() const { return static_cast<ModuleSlider*>(widget()); }
};

QAccessibleInterface* sliderAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quillmar::ModuleSlider") && object && object->isWidgetType())
        return new SliderAccessible(static_cast<ModuleSlider*>(object));
    return nullptr;
}

}  // namespace

ModuleSlider::ModuleSlider(double value, std::function<QString(double)> symbol, bool isEnabled,
                           std::function<void()> onEditingEnded, double height, QWidget* parent)
    : QWidget(parent),
      m_value(value),
      m_symbol(std::move(symbol)),
      m_onEditingEnded(std::move(onEditingEnded)),
      m_height(height) {
    // Before anything asks for (and caches) the slider's accessible interface.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sliderAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setEnabled(isEnabled);
    setFixedHeight(int(std::ceil(height)) + 2 * kVerticalMargin);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_dragScale = new SpringValue(1, Motion::quick(), this);
    m_replace = new SpringValue(1, Motion::quick(), this);
    connect(m_dragScale, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_replace, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    m_shownSymbol = currentSymbol();
}

QSize ModuleSlider::sizeHint() const { return QSize(200, int(std::ceil(m_height)) + 2 * kVerticalMargin); }

QString ModuleSlider::currentSymbol() const { return m_symbol ? m_symbol(m_value) : QString(); }

void ModuleSlider::setSymbolProvider(std::function<QString(double)> symbol) {
    m_symbol = std::move(symbol);
    setValue(m_value);
}

void ModuleSlider::setValue(double value) {
    m_value = value;
    const QString symbol = currentSymbol();
    if (symbol != m_shownSymbol) {
        m_previousSymbol = m_shownSymbol;
        m_shownSymbol = symbol;
        m_replace->replay(isVisible());
    }
    update();
}

double ModuleSlider::valueAt(double x, double width, double height) {
    double v = x - height / 2;
    if (width - height >= 1) v /= (width - height);
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}

double ModuleSlider::fillWidth(double value, double width, double height) {
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    return height + (width - height) * v;
}

QRectF ModuleSlider::trackRect() const { return QRectF(0, kVerticalMargin, width(), m_height); }

void ModuleSlider::dragTo(double x) {
    if (!m_dragging) {
        m_dragging = true;
        m_dragScale->animateTo(1.08);
    }
    const double v = valueAt(x, width(), m_height);
    setValue(v);
    if (m_onValueChanged) m_onValueChanged(v);
    Q_EMIT valueEdited(v);
}

void ModuleSlider::writeFromAssistant(double value) {
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    setValue(v);
    if (m_onValueChanged) m_onValueChanged(v);
    Q_EMIT valueEdited(v);
}

void ModuleSlider::endDrag() {
    if (!m_dragging) return;
    m_dragging = false;
    m_dragScale->animateTo(1.0);
    if (m_onEditingEnded) m_onEditingEnded();
}

void ModuleSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(event);
    if (!Theme::capsule(trackRect()).contains(event->position())) return QWidget::mousePressEvent(event);
    dragTo(event->position().x());
}

void ModuleSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) dragTo(event->position().x());
}

void ModuleSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) endDrag();
}

void ModuleSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) endDrag();
    QWidget::changeEvent(event);
}

void ModuleSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF track = trackRect();
    // The drag stretches the slider vertically about its centre.
    const double sy = m_dragScale->value();
    p.translate(track.center());
    p.scale(1.0, sy);
    p.translate(-track.center());
    const bool dark = Theme::isDark();
    p.fillPath(Theme::capsule(track), Theme::primary(dark ? 0.14 : 0.08));
    const QRectF fill(track.left(), track.top(), fillWidth(m_value, track.width(), m_height), m_height);
    for (int i = 2; i >= 1; --i) {
        const QRectF r = fill.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5);
        p.fillPath(Theme::capsule(r), QColor::fromRgbF(0, 0, 0, 0.12 / 2.5));
    }
    p.fillPath(Theme::capsule(fill), Theme::accent());
    QColor symbolColor = Theme::onAccent();
    symbolColor.setAlphaF(0.8);
    SymbolView::paintReplacing(p, QRectF(track.left(), track.top(), m_height, m_height), m_previousSymbol,
                               m_shownSymbol, m_replace->value(), symbolColor, 11.5);
}

}  // namespace quillmar
