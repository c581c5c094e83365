#include "Design/StatBlock.h"

#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QVBoxLayout>

namespace quillmar {

StatBlock::StatBlock(const QString& label, const QString& value, std::optional<QString> detail,
                     const QFont& valueFont, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_label = new TextLabel(label, Theme::caption(), TextStyle::secondary, this);
    m_value = new TextLabel(value, valueFont == QFont() ? Theme::statNumber() : valueFont, TextStyle::primary,
                            this);
    m_value->setMinimumScale(0.7);
    m_value->setNumericTransition(true);
    m_value->setObjectName(QStringLiteral("statValue"));
    m_detail = new TextLabel(detail.value_or(QString()), Theme::rowSubtitle(), TextStyle::tertiary, this);
    m_detail->setVisible(detail.has_value());
    column->addWidget(m_label);
    column->addWidget(m_value);
    column->addWidget(m_detail);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatBlock::setLabel(const QString& label) { m_label->setText(label); }
void StatBlock::setValue(const QString& value) { m_value->setText(value); }

void StatBlock::setDetail(std::optional<QString> detail) {
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

}  // namespace quillmar
