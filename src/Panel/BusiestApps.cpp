#include "Panel/BusiestApps.h"

#include "Core/Format.h"
#include "Design/AppIconView.h"
#include "Design/ModuleSurface.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/ProcessIdentity.h"
#include "Features/Monitor/TopProcesses.h"
#include "Features/Monitor/Views/MonitorRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillmar {

BusiestApps::BusiestApps(TopProcesses& processes, ProcessIdentity* identities, QWidget* parent)
    : QWidget(parent),
      m_processes(processes),
      m_identities(identities ? *identities : ProcessIdentity::shared()) {
    setObjectName(QStringLiteral("monitor.busiest"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        new ModuleHeader(QStringLiteral("Busiest right now"), QStringLiteral("flame"),
                         new TextLabel(QStringLiteral("CPU"), Theme::caption(), TextStyle::secondary)));
    m_placeholder = new MonitorMeasuringRow(QStringLiteral("Measuring…"));
    column->addWidget(m_placeholder);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    column->addLayout(m_rows);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_processes, &TopProcesses::entriesChanged, this, &BusiestApps::rebuild);
    rebuild();
}

QString BusiestApps::cpuText(double cpu) { return QString::asprintf("%.0f%%", cpu * 100); }

int BusiestApps::rowCount() const { return m_rows->count(); }

bool BusiestApps::isMeasuring() const { return !m_placeholder->isHidden(); }

void BusiestApps::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_processes.start();
}

void BusiestApps::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_processes.stop();
}

void BusiestApps::rebuild() {
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* row = item->widget()) row->deleteLater();
        delete item;
    }
    const auto& entries = m_processes.entries();
    m_placeholder->setVisible(entries.empty());
    QFont detailFont = Theme::font(10);
    QFont memoryFont = Theme::rowSubtitle();
    QFont shareFont = Theme::font(12, QFont::DemiBold, Theme::Design::rounded);
    for (const TopProcesses::Entry& entry : entries) {
        const ProcessIdentity::Identity identity = m_identities.resolve(entry.id, entry.name);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("busiest.row.%1").arg(entry.id));
        row->setFixedHeight(30);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new AppIconView(identity.icon, 20));
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        auto* name = new TextLabel(identity.name, Theme::rowTitle(), TextStyle::primary);
        name->setObjectName(QStringLiteral("busiest.name"));
        names->addWidget(name);
        if (identity.detail)
            names->addWidget(new TextLabel(*identity.detail, detailFont, TextStyle::tertiary));
        line->addLayout(names, 1);
        line->addWidget(new TextLabel(Format::bytes(entry.memory, Format::ByteStyle::memory), memoryFont,
                                      TextStyle::tertiary));
        auto* share = new TextLabel(cpuText(entry.cpu), shareFont, TextStyle::primary);
        share->setObjectName(QStringLiteral("busiest.cpu"));
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        share->setFixedWidth(40);
        share->setNumericTransition(true);
        line->addWidget(share);
        m_rows->addWidget(row);
    }
}

}  // namespace quillmar
