#include "Features/Snippets/SnippetLibraryRow.h"

#include "Design/Motion.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/Snippets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmar {

SnippetLibraryRow::SnippetLibraryRow(const TextSnippet& snippet, QWidget* parent)
    : QWidget(parent), m_snippet(snippet) {
    setObjectName(QStringLiteral("snippetLibraryRow"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(snippet.trigger + QLatin1Char(' ') + snippet.displayName());
    m_hover = new SpringValue(0, Motion::quick(), this);
    connect(m_hover, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(new TriggerCap(snippet.trigger, 64, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new TextLabel(snippet.displayName(), Theme::rowTitle(), TextStyle::primary, this);
    name->setObjectName(QStringLiteral("snippetName"));
    name->setProperty("elidesOnPurpose", true);  // one line; the editor shows it whole
    texts->addWidget(name);
    const QString preview = Snippets::expansion(snippet.firstLine()).text;
    if (!preview.isEmpty() && preview != snippet.displayName()) {
        m_preview = preview;
        auto* line = new TextLabel(preview, Theme::rowSubtitle(), TextStyle::secondary, this);
        line->setObjectName(QStringLiteral("snippetPreview"));
        line->setProperty("elidesOnPurpose", true);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    if (!snippet.expandsImmediately) row->addWidget(new SnippetBadge(QStringLiteral("After space"), this));
    if (!snippet.showsInMenu) {
        auto* hidden = new SymbolView(QStringLiteral("eye.slash"), 13, TextStyle::tertiary, this);
        hidden->setObjectName(QStringLiteral("hiddenFromMenu"));
        hidden->setToolTip(QStringLiteral("Hidden from the snippet menu"));
        row->addWidget(hidden, 0, Qt::AlignVCenter);
    }
    row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10, TextStyle::tertiary, this), 0,
                   Qt::AlignVCenter);
}

void SnippetLibraryRow::paintEvent(QPaintEvent*) {
    if (m_hover->value() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The row runs to the card's edges; its hover fill stays inside them.
    p.fillPath(Theme::continuousRect(QRectF(rect()).adjusted(-6, 1, 6, -1), 6),
               Theme::primary(0.045 * m_hover->value()));
}

void SnippetLibraryRow::enterEvent(QEnterEvent* event) {
    m_hover->animateTo(1);
    QWidget::enterEvent(event);
}

void SnippetLibraryRow::leaveEvent(QEvent* event) {
    m_hover->animateTo(0);
    QWidget::leaveEvent(event);
}

void SnippetLibraryRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void SnippetLibraryRow::mouseReleaseEvent(QMouseEvent* event) {
    // Only the primary button edits; the secondary one opens the menu.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (onClick) onClick();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SnippetLibraryRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!fillMenu) return;
    QMenu menu(this);
    fillMenu(menu);
    menu.exec(event->globalPos());
}

SnippetBadge::SnippetBadge(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("snippetBadge"));
    setAccessibleName(text);
    setFixedSize(sizeHint());
}

QSize SnippetBadge::sizeHint() const {
    const QFontMetrics fm(Theme::font(9, QFont::DemiBold));
    return QSize(fm.horizontalAdvance(m_text) + 10, 14);
}

void SnippetBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::capsule(rect()), Theme::primary(0.08));
    p.setFont(Theme::font(9, QFont::DemiBold));
    p.setPen(Theme::secondaryLabel());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

}  // namespace quillmar
