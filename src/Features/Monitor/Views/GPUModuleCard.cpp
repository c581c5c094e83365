#include "Features/Monitor/Views/GPUModuleCard.h"

#include "Core/Format.h"
#include "Design/ModuleSurface.h"
#include "Design/SegmentedBar.h"
#include "Design/Sparkline.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Monitor/MonitorExtras.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Monitor/Views/CardSupport.h"
#include "Features/Monitor/Views/MonitorRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <limits>

namespace quillmar {

GPUModuleCard::GPUModuleCard(MonitorExtras* extras, QWidget* parent)
    : QWidget(parent), m_extras(extras ? *extras : MonitorModule::shared().extras()) {
    setObjectName(QStringLiteral("monitor.gpu"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_detail = new TextLabel({}, Theme::caption(), TextStyle::secondary);
    column->addWidget(new ModuleHeader(QStringLiteral("Graphics"), QStringLiteral("cube"), m_detail));

    m_readings = new QWidget;
    auto* readings = new QVBoxLayout(m_readings);
    readings->setContentsMargins(0, 0, 0, 0);
    readings->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_usage = new TextLabel({}, Theme::heroNumber(), TextStyle::primary);
    m_usage->setNumericTransition(true);
    row->addWidget(m_usage, 0, Qt::AlignBottom);
    row->addStretch(1);
    m_renderer = new LegendItem({}, QStringLiteral("Renderer"), {});
    m_tiler = new LegendItem({}, QStringLiteral("Tiler"), {});
    m_memory = new LegendItem({}, QStringLiteral("Memory"), {});
    // The dots follow the appearance; the chart reads the accent when it paints.
    const auto tintDots = [this] {
        m_renderer->setColor(Theme::accent());
        m_tiler->setColor(Theme::secondaryLabel());
        QColor memory = Theme::accent();
        memory.setAlphaF(0.4);
        m_memory->setColor(memory);
    };
    tintDots();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, tintDots);
    for (LegendItem* item : {m_renderer, m_tiler, m_memory}) row->addWidget(item, 0, Qt::AlignBottom);
    readings->addLayout(row);
    m_history = new Sparkline({}, 1.0);
    m_history->setFixedHeight(52);
    readings->addWidget(m_history);
    column->addWidget(m_readings);

    m_note = cardNote(QStringLiteral("GPU statistics aren't available on this computer."),
                      QStringLiteral("info.circle"));
    column->addWidget(m_note);
    m_measuring = new MonitorMeasuringRow(QStringLiteral("Measuring…"));
    column->addWidget(m_measuring);
    outer->addWidget(new Module(12, content, this));

    connect(&m_extras, &MonitorExtras::gpuChanged, this, &GPUModuleCard::refresh);
    refresh();
    m_claim = new ExtrasClaim(this, m_extras, QStringLiteral("gpu"), {ExtraMetric::gpu});
}

std::optional<QString> GPUModuleCard::detail(const std::optional<GPUInfo>& info) {
    if (!info) return std::nullopt;
    QStringList parts;
    if (info->model) parts << *info->model;
    if (info->cores) parts << QString::number(*info->cores) + QStringLiteral(" cores");
    return parts.join(QStringLiteral(" · "));
}

void GPUModuleCard::refresh() {
    const auto text = detail(m_extras.gpuInfo());
    m_detail->setText(text.value_or(QString()));
    m_detail->setVisible(text.has_value());

    const std::optional<double> usage = m_extras.gpuUsage();
    m_state = usage ? State::readings : m_extras.gpuChecked() ? State::unavailable : State::measuring;
    m_readings->setVisible(m_state == State::readings);
    m_note->setVisible(m_state == State::unavailable);
    m_measuring->setVisible(m_state == State::measuring);
    if (!usage) return;
    m_usage->setText(Format::percent(*usage));
    const auto& gpu = m_extras.gpu();
    const bool renderer = gpu && gpu->renderer;
    const bool tiler = gpu && gpu->tiler;
    const bool memory = gpu && gpu->memoryInUse && *gpu->memoryInUse > 0;
    if (renderer) m_renderer->setValue(Format::percent(*gpu->renderer));
    if (tiler) m_tiler->setValue(Format::percent(*gpu->tiler));
    if (memory) {
        const uint64_t bytes =
            std::min<uint64_t>(*gpu->memoryInUse, uint64_t(std::numeric_limits<int64_t>::max()));
        m_memory->setValue(Format::bytes(bytes, Format::ByteStyle::memory));
    }
    m_renderer->setVisible(renderer);
    m_tiler->setVisible(tiler);
    m_memory->setVisible(memory);
    m_history->setValues(m_extras.gpuHistory());
}

}  // namespace quillmar
