#include "Design/SectionHeader.h"

#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quillmar {

SectionHeader::SectionHeader(const QString& title, QWidget* accessory, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    m_title = new TextLabel(title, Theme::sectionTitle(), TextStyle::secondary, this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch(1);
    setAccessory(accessory);
}

void SectionHeader::setTitle(const QString& title) { m_title->setText(title); }
QString SectionHeader::title() const { return m_title->text(); }

void SectionHeader::setAccessory(QWidget* accessory) {
    if (m_accessory == accessory) return;
    delete m_accessory;
    m_accessory = accessory;
    if (!accessory) return;
    accessory->setParent(this);
    // Text accessories take the caption style; controls with a font of their own keep it.
    if (auto* label = qobject_cast<TextLabel*>(accessory)) {
        label->setFont(Theme::caption());
        label->setTextStyle(TextStyle::secondary);
    } else if (!accessory->testAttribute(Qt::WA_SetFont)) {
        accessory->setFont(Theme::caption());
    }
    static_cast<QHBoxLayout*>(layout())->addWidget(accessory, 0, Qt::AlignVCenter);
    accessory->show();
}

void SectionHeader::setAccessoryText(const QString& text) {
    if (auto* label = qobject_cast<TextLabel*>(m_accessory)) {
        label->setText(text);
        return;
    }
    setAccessory(new TextLabel(text, Theme::caption(), TextStyle::secondary));
}

Hairline::Hairline(double inset, QWidget* parent) : QWidget(parent), m_inset(inset) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void Hairline::setInset(double inset) {
    m_inset = inset;
    update();
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Half a point is the thinnest line a screen shows: one device pixel on a
    // one-to-one screen, half a logical pixel on a doubled one.
    const double thickness = std::max(0.5, 1.0 / devicePixelRatioF());
    p.fillRect(QRectF(m_inset, 0, std::max(0.0, width() - m_inset), thickness), Theme::separator());
}

}  // namespace quillmar
