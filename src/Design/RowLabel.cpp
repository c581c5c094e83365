#include "Design/RowLabel.h"

#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

IconBadge::IconBadge(const QString& symbol, std::optional<QColor> tint, double size, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_tint(std::move(tint)), m_size(size) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
}

void IconBadge::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void IconBadge::setTint(std::optional<QColor> tint) {
    m_tint = std::move(tint);
    update();
}

QColor IconBadge::fillColor() const {
    if (!m_tint) return Theme::primary(0.07);
    QColor c = *m_tint;
    c.setAlphaF(0.14);
    return c;
}

QColor IconBadge::symbolColor() const {
    if (!m_tint) return Theme::primary(0.8);
    return *m_tint;
}

void IconBadge::paint(QPainter& p, const QRectF& rect, const QString& symbol,
                      const std::optional<QColor>& tint) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint ? *tint : Theme::primary(0.07);
    if (tint) fill.setAlphaF(0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(rect);
    Symbols::paint(p, rect, symbol, tint ? *tint : Theme::primary(0.8), rect.width() * 0.48);
    p.restore();
}

void IconBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_symbol, m_tint);
}

RowLabel::RowLabel(std::optional<QString> symbol, const QString& title, std::optional<QString> subtitle,
                   std::optional<QColor> tint, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(0);
    setMinimumHeight(34);
    if (symbol) {
        m_badge = new IconBadge(*symbol, tint, 26, this);
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
        row->addSpacing(12);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title = new TextLabel(title, Theme::rowTitle(), TextStyle::primary, this);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_subtitle =
        new TextLabel(subtitle.value_or(QString()), Theme::rowSubtitle(), TextStyle::secondary, this);
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    m_subtitle->setVisible(subtitle.has_value());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    setTrailing(trailing);
}

void RowLabel::setTitle(const QString& title) { m_title->setText(title); }

void RowLabel::setSubtitle(std::optional<QString> subtitle) {
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
}

void RowLabel::setTrailing(QWidget* trailing) {
    if (m_trailing == trailing) return;
    delete m_trailing;
    m_trailing = trailing;
    if (!trailing) return;
    trailing->setParent(this);
    static_cast<QHBoxLayout*>(layout())->addWidget(trailing, 0, Qt::AlignVCenter);
    trailing->show();
}

}  // namespace quillmar
