#include "Design/ColumnRow.h"

#include "Design/ColumnWindow.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace quillmar {

namespace ColumnRowBackground {

Look look(bool isSelected, bool hovering) {
    if (isSelected) return Look::selected;
    return hovering ? Look::hovered : Look::plain;
}

void paint(QPainter& p, const QRectF& rect, bool isSelected, double hover, bool dark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Theme::continuousRect(rect, 9);
    if (isSelected) {
        const double shadow = dark ? 0.25 : 0.06;
        QPainterPath outside;
        outside.addRect(rect.adjusted(-4, -4, 4, 5));
        p.save();
        p.setClipPath(outside.subtracted(shape));
        for (int i = 3; i >= 1; --i) {
            const QRectF r = rect.translated(0, 1).adjusted(-i * 0.45, -i * 0.45, i * 0.45, i * 0.45);
            p.fillPath(Theme::continuousRect(r, 9 + i * 0.45), QColor::fromRgbF(0, 0, 0, shadow / 2.2));
        }
        p.restore();
        p.fillPath(shape, WindowTone::selection(dark));
        p.setPen(QPen(Theme::primary(dark, dark ? 0.08 : 0.06), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Theme::continuousRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 8.75));
    } else if (hover > 0.001) {
        p.fillPath(shape, Theme::primary(dark, 0.045 * hover));
    }
    p.restore();
}

}  // namespace ColumnRowBackground

IconTile::IconTile(const QString& symbol, bool isOn, double size, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_on(isOn), m_size(size) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    m_onness = new SpringValue(isOn ? 1 : 0, Motion::quick(), this);
    connect(m_onness, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void IconTile::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    m_onness->moveTo(on ? 1 : 0, isVisible());
}

void IconTile::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void IconTile::paint(QPainter& p, const QRectF& rect, const QString& symbol, double onness) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Theme::continuousRect(rect, rect.width() * 0.28);
    const double size = rect.width();
    if (onness < 1.0) {
        p.setOpacity(1.0 - onness);
        p.fillPath(shape, Theme::primary(0.07));
        Symbols::paint(p, rect, symbol, Theme::secondaryLabel(), size * 0.46);
    }
    if (onness > 0.0) {
        p.setOpacity(onness);
        p.fillPath(shape, Theme::accent());
        Symbols::paint(p, rect, symbol, Theme::onAccent(), size * 0.46);
    }
    p.restore();
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_symbol, m_onness->value());
}

namespace {

// The row is one accessible button, selected when it is, with one action, "Show".
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(ColumnRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {QStringLiteral("Show")}; }
    void doAction(const QString& name) override {
        if (name == QLatin1String("Show")) row()->activate();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ColumnRow* row() const { return static_cast<ColumnRow*>(widget()); }
};

QAccessibleInterface* rowAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quillmar::ColumnRow") && object && object->isWidgetType())
        return new RowAccessible(static_cast<ColumnRow*>(object));
    return nullptr;
}

class ImageView : public QWidget {
public:
    ImageView(const QPixmap& pixmap, QWidget* parent) : QWidget(parent), m_pixmap(pixmap) {
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), m_pixmap);
    }

private:
    QPixmap m_pixmap;
};

/// The dot with the room around it: a row without a badge gives that room to its title.
class BadgeDot : public QWidget {
public:
    static constexpr int kBefore = 10, kAfter = 6;
    explicit BadgeDot(QWidget* parent) : QWidget(parent) { setFixedSize(kBefore + 6 + kAfter, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::orange());
        p.drawEllipse(QRectF(kBefore, 0, 6, 6));
    }
};
}  // namespace

ColumnRow::ColumnRow(const QString& title, const QString& symbol, bool isSelected, std::optional<bool> isOn,
                     bool badge, std::optional<QPixmap> image, std::function<void()> select,
                     QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_selected(isSelected), m_on(isOn), m_select(std::move(select)) {
    // Before anything asks for (and caches) the row's accessible interface.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    m_hover = new SpringValue(0, Motion::quick(), this);
    connect(m_hover, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 10, 0);
    row->setSpacing(0);
    if (image) {
        m_image = new ImageView(*image, this);
        row->addWidget(m_image, 0, Qt::AlignVCenter);
    } else {
        m_tile = new IconTile(symbol, effectiveOn(), 26, this);
        row->addWidget(m_tile, 0, Qt::AlignVCenter);
    }
    row->addSpacing(10);
    m_title = new TextLabel(title, Theme::font(13, QFont::Medium), TextStyle::primary, this);
    // A title too long for the column wraps to a second line within the row's
    // height rather than losing its end; only a third line is cut.
    m_title->setMaxLines(2);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    m_badge = new BadgeDot(this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_badge->setVisible(badge);
    row->addStretch(1);
    if (trailing) {
        trailing->setParent(this);
        row->addSpacing(10);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    refresh();
}

void ColumnRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    refresh();
}

void ColumnRow::setOn(std::optional<bool> on) {
    m_on = on;
    refresh();
}

void ColumnRow::setBadge(bool badge) { m_badge->setVisible(badge); }

void ColumnRow::setTitle(const QString& title) {
    m_title->setText(title);
    setAccessibleName(title);
}

void ColumnRow::activate() {
    if (m_select) m_select();
}

void ColumnRow::refresh() {
    if (m_tile) m_tile->setOn(effectiveOn());
    m_title->setTextStyle(titleDimmed() ? TextStyle::secondary : TextStyle::primary);
    update();
}

void ColumnRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ColumnRowBackground::paint(p, QRectF(rect()).adjusted(0, 0.5, 0, -1.5), m_selected, m_hover->value(),
                               Theme::isDark());
}

void ColumnRow::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void ColumnRow::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ColumnRow::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    m_hover->animateTo(hovering ? 1 : 0);
}

void ColumnRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_followsScrolling) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                connect(bar, &QScrollBar::valueChanged, this, &ColumnRow::followPointer);
            m_followsScrolling = true;
            return;
        }
}

void ColumnRow::followPointer() {
    if (!isVisible()) return;
    const QPoint pointer = QCursor::pos();
    QWidget* under = QApplication::widgetAt(pointer);
    setHovering(under && (under == this || isAncestorOf(under)));
}

void ColumnRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void ColumnRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

MiniSwitch::MiniSwitch(bool isOn, QWidget* parent) : QAbstractButton(parent) {
    m_knob = new SpringValue(isOn ? 1 : 0, Motion::quick(), this);
    connect(m_knob, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    setCheckable(true);
    setChecked(isOn);
    setFixedSize(26, 15);
    setFocusPolicy(Qt::TabFocus);
}

void MiniSwitch::checkStateSet() { m_knob->moveTo(isChecked() ? 1 : 0, isVisible()); }

void MiniSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    checkStateSet();
}

void MiniSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const bool dark = Theme::isDark();
    const double t = m_knob->value();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Theme::capsule(track);
    p.fillPath(shape, Theme::switchTrack(dark));
    if (t > 0) {
        p.save();
        p.setOpacity(p.opacity() * t);
        p.fillPath(shape, Theme::accent());
        p.restore();
    }
    const double d = track.height() - 2;
    const QRectF knob(track.left() + 1 + (track.width() - 2 - d) * t, track.top() + 1, d, d);
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.12), 0.5));
    // On the light ink the knob is white; on the pale ink of the dark appearance it takes the dark on-ink.
    QColor knobColor = Qt::white;
    if (dark && t > 0.5) knobColor = Theme::onAccent();
    p.setBrush(knobColor);
    p.drawEllipse(knob);
}

ColumnSwitch::ColumnSwitch(const QString& title, bool isOn, std::function<void(bool)> onToggled,
                           QWidget* parent)
    : QWidget(parent), m_onToggled(std::move(onToggled)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_title = new TextLabel(title, Theme::font(12), TextStyle::primary, this);
    m_switch = new MiniSwitch(isOn, this);
    m_switch->setAccessibleName(title);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_onToggled) m_onToggled(on);
        Q_EMIT toggled(on);
    });
}

bool ColumnSwitch::isOn() const { return m_switch->isChecked(); }

void ColumnSwitch::setOn(bool on) {
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(on);
}

void ColumnSwitch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        m_title->setTextStyle(isEnabled() ? TextStyle::primary : TextStyle::tertiary);
    QWidget::changeEvent(event);
}

}  // namespace quillmar
