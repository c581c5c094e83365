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

#include <algorithm>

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
    m_measuring = new MonitorMeasuringRow(QStringLiteral("Measuring…"));
    column->addWidget(m_measuring);
    m_rowLayout = new QVBoxLayout;
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    column->addLayout(m_rowLayout);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_processes, &TopProcesses::entriesChanged, this, &BusiestApps::rebuild);
    rebuild();
}

QString BusiestApps::cpuText(double cpu) { return QString::asprintf("%.0f%%", cpu * 100); }

int BusiestApps::rowCount() const {
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.pid != 0; }));
}

bool BusiestApps::isMeasuring() const { return !m_measuring->isHidden(); }

void BusiestApps::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_processes.start();
}

void BusiestApps::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_processes.stop();
    // Shown again, the list is as tall as what it shows.
    while (!m_rows.empty() && m_rows.back().pid == 0) {
        delete m_rows.back().widget;
        m_rows.pop_back();
    }
    m_measuring->setVisible(m_rows.empty());
}

BusiestApps::Row BusiestApps::makeRow() {
    Row made;
    auto* row = new QWidget;
    row->setFixedHeight(30);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    made.icon = new AppIconView(QIcon(), 20);
    // An empty row keeps its icon's place, so its texts stay where they are.
    QSizePolicy iconPolicy = made.icon->sizePolicy();
    iconPolicy.setRetainSizeWhenHidden(true);
    made.icon->setSizePolicy(iconPolicy);
    line->addWidget(made.icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    made.name = new TextLabel({}, Theme::rowTitle(), TextStyle::primary);
    made.name->setObjectName(QStringLiteral("busiest.name"));
    names->addWidget(made.name);
    made.detail = new TextLabel({}, Theme::font(10), TextStyle::tertiary);
    made.detail->hide();
    names->addWidget(made.detail);
    line->addLayout(names, 1);
    made.memory = new TextLabel({}, Theme::rowSubtitle(), TextStyle::tertiary);
    line->addWidget(made.memory);
    made.share =
        new TextLabel({}, Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::primary);
    made.share->setObjectName(QStringLiteral("busiest.cpu"));
    made.share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    made.share->setFixedWidth(40);
    line->addWidget(made.share);
    made.widget = row;
    return made;
}

void BusiestApps::rebuild() {
    const auto& entries = m_processes.entries();
    m_measuring->setVisible(entries.empty() && m_rows.empty());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TopProcesses::Entry& entry = entries[i];
        if (i == m_rows.size()) {
            m_rows.push_back(makeRow());
            m_rowLayout->addWidget(m_rows.back().widget);
            m_rows.back().widget->show();
        }
        Row& row = m_rows[i];
        const ProcessIdentity::Identity identity = m_identities.resolve(entry.id, entry.name);
        // The same process rolls its share to the new figure; another one shows its own at once.
        const bool same = row.pid == entry.id && row.shownName == identity.name;
        if (!same) present(row, entry.id, identity);
        row.share->setNumericTransition(same);
        row.memory->setText(Format::bytes(entry.memory, Format::ByteStyle::memory));
        row.share->setText(cpuText(entry.cpu));
    }
    // A process that drops out leaves its row empty rather than hidden: the list
    // keeps its height, and the page under it is neither laid out nor painted
    // again. The empty rows go when the list is hidden.
    for (size_t i = entries.size(); i < m_rows.size(); ++i) {
        if (m_rows[i].pid == 0) continue;
        present(m_rows[i], 0, {});
        m_rows[i].memory->setText({});
        m_rows[i].share->setText({});
    }
}

void BusiestApps::present(Row& row, int32_t pid, const ProcessIdentity::Identity& identity) {
    row.pid = pid;
    row.shownName = identity.name;
    row.widget->setObjectName(pid ? QStringLiteral("busiest.row.%1").arg(pid) : QString());
    row.icon->setIcon(identity.icon);
    row.icon->setVisible(pid != 0);
    row.name->setText(identity.name);
    row.detail->setText(identity.detail.value_or(QString()));
    row.detail->setVisible(identity.detail.has_value());
}

}  // namespace quillmar
