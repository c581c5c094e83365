#include "Features/AppUpdates/Shared/ToolWindow.h"

#include "Design/ColumnWindow.h"
#include "Design/SectionHeader.h"
#include "Features/AppUpdates/Shared/AppsUI.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmar {

ToolWindow::ToolWindow(int columnWidth, const QString& title, std::optional<QString> detail, int rowsTop,
                       QWidget* parent)
    : QWidget(parent) {
    m_column = new QWidget;
    auto* c = new QVBoxLayout(m_column);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    m_title = new ColumnTitle(title, std::move(detail));
    c->addWidget(m_title);
    m_rows = addRowList(c, rowsTop);
    c->addWidget(new Hairline(0));
    auto* footer = new QWidget;
    m_footer = new QVBoxLayout(footer);
    m_footer->setContentsMargins(8, 8, 8, 8);
    c->addWidget(footer);

    auto* pane = new QWidget;
    m_pane = new QVBoxLayout(pane);
    m_pane->setContentsMargins(0, 0, 0, 0);
    m_pane->setSpacing(0);
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("headerButtons"));
    m_buttons = new QHBoxLayout(buttons);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_buttons->setSpacing(8);
    m_header = new PaneHeader(QString(), std::nullopt, nullptr, buttons);
    m_pane->addWidget(m_header);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    pane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(new ColumnWindow(columnWidth, m_column, pane));
}

void ToolWindow::setFooter(QWidget* footer) { m_footer->addWidget(footer); }

}  // namespace quillmar
