#include "Features/Monitor/Views/MonitorRows.h"

#include <QLayout>

#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Features/Monitor/Views/CardSupport.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

namespace quillmar {

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}
namespace {

QFont valueFont(QFont::Weight weight) {
    QFont font = Theme::font(12, weight, Theme::Design::rounded);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

}  // namespace

MonitorDetailRow::MonitorDetailRow(const QString& label, const QString& value, bool copyable, QWidget* parent)
    : QWidget(parent), m_value(value) {
    setMinimumHeight(22);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new TextLabel(label, Theme::rowSubtitle(), TextStyle::secondary));
    row->addStretch(1);
    row->addSpacing(0);
    m_valueLabel = new TextLabel(value, valueFont(QFont::Medium));
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_valueLabel->setObjectName(QStringLiteral("detailValue"));
    row->addWidget(m_valueLabel, 0);
    if (copyable) {
        m_copy = new PressableButton(0.9, true, 6);
        m_copy->setObjectName(QStringLiteral("copyDetail"));
        m_copy->setFixedSize(20, 20);
        m_copy->setToolTip(QStringLiteral("Copy"));
        auto* inner = new QHBoxLayout(m_copy);
        inner->setContentsMargins(0, 0, 0, 0);
        m_copySymbol = new SymbolView(QStringLiteral("doc.on.doc"), 10, TextStyle::secondary);
        m_copySymbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(m_copySymbol, 0, Qt::AlignCenter);
        m_copy->setAction([this] { copyValue(); });
        row->addWidget(m_copy);
    }
}

void MonitorDetailRow::setValue(const QString& value) {
    m_value = value;
    m_valueLabel->setText(value);
}

void MonitorDetailRow::copyValue() {
    Platform::services().pasteboard->setString(m_value);
    setCopied(true);
    // Each click schedules its own reset; the last one to fire ends the check mark.
    ++m_pendingResets;
    QPointer<MonitorDetailRow> self(this);
    QTimer::singleShot(kCopiedMs, this, [self] {
        if (!self) return;
        if (--self->m_pendingResets == 0) self->setCopied(false);
    });
}

void MonitorDetailRow::setCopied(bool copied) {
    m_copied = copied;
    if (!m_copySymbol) return;
    m_copySymbol->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copySymbol->setTextStyle(copied ? TextStyle::accent : TextStyle::secondary);
}

MonitorInfoCell::MonitorInfoCell(const QString& label, const QString& value, std::optional<QColor> tint,
                                 QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(new TextLabel(label, Theme::font(10.5), TextStyle::secondary));
    m_value = new TextLabel(value, valueFont(QFont::DemiBold));
    m_value->setMinimumScale(0.8);
    m_value->setNumericTransition(true);
    column->addWidget(m_value);
    setTint(tint);
}

void MonitorInfoCell::setValue(const QString& value) { m_value->setText(value); }

void MonitorInfoCell::setTint(std::optional<QColor> tint) {
    if (tint)
        m_value->setColor(*tint);
    else
        m_value->setTextStyle(TextStyle::primary);
}

MonitorNote::MonitorNote(const QString& text, const QString& symbol, std::optional<QColor> tint,
                         QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (!symbol.isEmpty()) {
        auto* icon = new SymbolView(symbol, 10.5, tint ? TextStyle::custom : TextStyle::secondary);
        if (tint) icon->setColor(*tint);
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    m_text = new TextLabel(text, Theme::rowSubtitle(), TextStyle::secondary);
    m_text->setMaxLines(0);
    if (tint) m_text->setColor(*tint);
    row->addWidget(m_text, 1);
}

void MonitorNote::setText(const QString& text) { m_text->setText(text); }

MonitorMeasuringRow::MonitorMeasuringRow(const QString& text, QWidget* parent) : QWidget(parent) {
    setFixedHeight(26);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new ActivitySpinner(12));
    row->addWidget(new TextLabel(text, Theme::rowSubtitle(), TextStyle::secondary));
    row->addStretch(1);
}

ActivitySpinner::ActivitySpinner(int side, QWidget* parent) : Spinner(side, parent) {
    new ScrollSight(this, [this](bool inSight) { setInSight(inSight); });
}

}  // namespace quillmar
