#include "Design/ModuleSurface.h"

#include "Design/SectionHeader.h"

#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>

namespace quillmar {

ModuleSurface::ModuleSurface(bool highlighted, double radius, QWidget* parent)
    : QWidget(parent), m_highlighted(highlighted), m_radius(radius) {}

void ModuleSurface::setHighlighted(bool on) {
    m_highlighted = on;
    update();
}

void ModuleSurface::setRadius(double radius) {
    m_radius = radius;
    update();
}

double ModuleSurface::fillOpacity(bool dark, bool highlighted) {
    if (dark) return highlighted ? 0.13 : 0.075;
    return highlighted ? 0.95 : 0.72;
}

double ModuleSurface::borderOpacity(bool dark) { return dark ? 0.09 : 0.06; }
double ModuleSurface::shadowOpacity(bool dark) { return dark ? 0.0 : 0.05; }

void ModuleSurface::paint(QPainter& p, const QRectF& card, bool highlighted, double radius, bool dark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double shadow = shadowOpacity(dark);
    const QPainterPath shape = Theme::continuousRect(card, radius);
    if (shadow > 0) {
        // A blur of 3 approximated by three widening layers, one point down,
        // kept outside the card so it does not show through the translucent fill.
        p.save();
        QPainterPath outside;
        outside.addRect(card.adjusted(-4, -4, 4, 5));
        p.setClipPath(outside.subtracted(shape));
        for (int i = 3; i >= 1; --i) {
            const QRectF r = card.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5);
            p.fillPath(Theme::continuousRect(r, radius + i * 0.5), QColor::fromRgbF(0, 0, 0, shadow / 2.2));
        }
        p.restore();
    }
    p.fillPath(shape, QColor::fromRgbF(1, 1, 1, fillOpacity(dark, highlighted)));
    // Inner stroke: the shape inset by half the line width.
    QPen pen(Theme::primary(dark, borderOpacity(dark)), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::continuousRect(card.adjusted(0.25, 0.25, -0.25, -0.25), std::max(0.0, radius - 0.25)));
    p.restore();
}

namespace {

/// Paints a card filling `widget` from its kept image.
void paintModuleCard(PaintedImage& image, QWidget* widget, const QRegion& exposed, bool highlighted,
                     double radius) {
    const bool dark = Theme::isDark();
    image.paint(widget, exposed, {double(dark), double(highlighted), radius}, [&](QPainter& p) {
        ModuleSurface::paint(p, QRectF(widget->rect()).marginsRemoved(ModuleSurface::shadowMargins()),
                             highlighted, radius, dark);
    });
}

}  // namespace

void ModuleSurface::paintEvent(QPaintEvent* event) {
    paintModuleCard(m_surface, this, event->region(), m_highlighted, m_radius);
}

void ModuleSurface::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_surface.clear();
}

Module::Module(double padding, QWidget* content, QWidget* parent) : QWidget(parent), m_padding(padding) {
    auto* box = new QHBoxLayout(this);
    const QMarginsF m = ModuleSurface::shadowMargins();
    box->setContentsMargins(int(std::round(m.left() + padding)), int(std::round(m.top() + padding)),
                            int(std::round(m.right() + padding)), int(std::round(m.bottom() + padding)));
    box->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContent(content);
}

void Module::setContent(QWidget* content) {
    if (content == m_content) return;
    delete m_content;
    m_content = content;
    if (!content) return;
    content->setParent(this);
    layout()->addWidget(content);
    content->show();
}

void Module::paintEvent(QPaintEvent* event) { paintModuleCard(m_surface, this, event->region(), false, 18); }

void Module::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_surface.clear();
}

ModuleHeader::ModuleHeader(const QString& title, std::optional<QString> symbol, QWidget* accessory,
                           QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (symbol) {
        m_symbol = new SymbolView(*symbol, 12, TextStyle::secondary, this);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        row->addSpacing(6);
    }
    m_title = new TextLabel(title, Theme::moduleTitle(), TextStyle::primary, this);
    m_title->setObjectName(QStringLiteral("moduleTitle"));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addStretch(1);
    setAccessory(accessory);
}

void ModuleHeader::setTitle(const QString& title) { m_title->setText(title); }

void ModuleHeader::setAccessory(QWidget* accessory) { placeHeaderAccessory(this, m_accessory, accessory); }

}  // namespace quillmar
