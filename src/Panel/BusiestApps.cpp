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

BusiestApps::Row BusiestApps::makeRow(int32_t pid, const ProcessIdentity::Identity& identity) {
    Row made;
    made.name = identity.name;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("busiest.row.%1").arg(pid));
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
        names->addWidget(new TextLabel(*identity.detail, Theme::font(10), TextStyle::tertiary));
    line->addLayout(names, 1);
    made.memory = new TextLabel({}, Theme::rowSubtitle(), TextStyle::tertiary);
    line->addWidget(made.memory);
    made.share =
        new TextLabel({}, Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
    made.share->setObjectName(QStringLiteral("busiest.cpu"));
    made.share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    made.share->setFixedWidth(40);
    made.share->setNumericTransition(true);
    line->addWidget(made.share);
    made.widget = row;
    return made;
}

void BusiestApps::rebuild() {
    // A process that stays in the list keeps its row: only its figures change,
    // so a sample repaints two labels instead of building the list again.
    const auto& entries = m_processes.entries();
    m_placeholder->setVisible(entries.empty());
    std::map<int32_t, Row> kept;
    std::vector<int32_t> order;
    for (const TopProcesses::Entry& entry : entries) {
        const ProcessIdentity::Identity identity = m_identities.resolve(entry.id, entry.name);
        Row row;
        if (auto it = m_rowsByID.find(entry.id); it != m_rowsByID.end() && it->second.name == identity.name) {
            row = it->second;
            m_rowsByID.erase(it);
        } else {
            row = makeRow(entry.id, identity);
        }
        row.memory->setText(Format::bytes(entry.memory, Format::ByteStyle::memory));
        row.share->setText(cpuText(entry.cpu));
        kept[entry.id] = row;
        order.push_back(entry.id);
    }
    for (auto& [id, gone] : m_rowsByID) {
        m_rows->removeWidget(gone.widget);
        gone.widget->hide();
        gone.widget->deleteLater();
    }
    m_rowsByID = std::move(kept);
    if (order == m_order) return;
    m_order = std::move(order);
    while (QLayoutItem* item = m_rows->takeAt(0)) delete item;
    for (int32_t id : m_order) m_rows->addWidget(m_rowsByID[id].widget);
}

}  // namespace quillmar
