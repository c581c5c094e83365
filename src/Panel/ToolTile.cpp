#include "Panel/ToolTile.h"

#include "Core/HotKeyCenter.h"
#include "Core/ShortcutStore.h"
#include "Design/EmptyState.h"
#include "Design/ModuleSurface.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/ToggleCircle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace quillmar {

ToolTile::ToolTile(const ToolGrid::Tool& tool, ShortcutStore& shortcuts, QWidget* parent)
    : PressableButton(0.96, false, 10, parent), m_id(tool.id) {
    setObjectName(QStringLiteral("toolTile.") + tool.id);
    setFixedHeight(tileHeight);
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(helpText(tool));
    setAccessibleName(tool.title);

    m_circle = new ToggleCircle(tool.symbol, false, 28, Theme::accent(), this);
    std::optional<Shortcut> keys;
    if (tool.shortcut) keys = HotKeyCenter::hint(shortcuts, *tool.shortcut);
    m_keyHint = new KeyHint(keys, this);
    m_keyHint->setCompact(true);
    m_keyHint->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_title = new TextLabel(tool.title, Theme::font(11.5, QFont::DemiBold), TextStyle::primary, this);
    m_title->setMaxLines(2);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QWidget* child :
         {static_cast<QWidget*>(m_circle), static_cast<QWidget*>(m_keyHint), static_cast<QWidget*>(m_title)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_column = new QVBoxLayout(this);
    auto* column = m_column;
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_circle, 0, Qt::AlignTop);
    top->addStretch(1);
    top->addWidget(m_keyHint, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addSpacing(kTitleGap);
    column->addStretch(1);
    column->addWidget(m_title);
}

void ToolTile::resizeEvent(QResizeEvent* event) {
    PressableButton::resizeEvent(event);
    // A two-line title with descenders is taller than the card leaves it below the
    // circle: the stack keeps its top and runs on into the bottom padding.
    const int inner = width() - 2 * kPadding;
    const int needed = m_circle->height() + kTitleGap + m_title->heightForWidth(inner);
    const int overflow = std::max(0, needed - (tileHeight - 2 * kPadding));
    const QMargins margins(kPadding, kPadding, kPadding, std::max(0, kPadding - overflow));
    if (m_column->contentsMargins() == margins) return;
    m_column->setContentsMargins(margins);
    m_column->activate();  // laid out with the tile, not a turn later
}

QString ToolTile::helpText(const ToolGrid::Tool& tool) {
    return tool.subtitle ? tool.title + QStringLiteral(". ") + *tool.subtitle : tool.title;
}

void ToolTile::paintLabel(QPainter& painter, const QRectF& rect) {
    ModuleSurface::paint(painter, rect, m_highlighted, 18, Theme::isDark());
}

void ToolTile::enterEvent(QEnterEvent* event) {
    PressableButton::enterEvent(event);
    setHighlight(true);
}

void ToolTile::leaveEvent(QEvent* event) {
    PressableButton::leaveEvent(event);
    setHighlight(false);
}

void ToolTile::setHighlight(bool on) {
    m_highlighted = on;
    m_circle->setOn(on);
    update();
}

}  // namespace quillmar
