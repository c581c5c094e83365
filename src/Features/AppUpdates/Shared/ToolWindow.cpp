#include "Features/AppUpdates/Shared/ToolWindow.h"

#include "Design/ColumnWindow.h"
#include "Design/SectionHeader.h"
#include "Features/AppUpdates/Shared/AppsUI.h"

#include <QEvent>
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
    m_frame = new ColumnWindow(columnWidth, m_column, pane);
    layout->addWidget(m_frame);
}

void ToolWindow::setColumnWidth(int width) {
    if (m_frame->columnWidth() != width) m_frame->setColumnWidth(width);
}

int ToolWindow::columnWidth() const { return m_frame->columnWidth(); }

void ToolWindow::setFooter(QWidget* footer) { m_footer->addWidget(footer); }

void ToolWindow::refreshTimesWhileShown(std::function<void()> refresh) {
    if (!m_refreshTimes) {
        m_times.setInterval(5000);
        connect(&m_times, &QTimer::timeout, this, [this] { m_refreshTimes(); });
    }
    m_refreshTimes = std::move(refresh);
    if (isVisible()) m_times.start();
}

bool ToolWindow::event(QEvent* event) {
    // Only a shown window ticks: a hidden one wakes nothing.
    if (m_refreshTimes) {
        if (event->type() == QEvent::Show) {
            m_refreshTimes();
            m_times.start();
        } else if (event->type() == QEvent::Hide) {
            m_times.stop();
        }
    }
    return QWidget::event(event);
}

}  // namespace quillmar
