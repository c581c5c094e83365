#pragma once

#include "Features/Monitor/Hardware/GPU.h"

#include <QWidget>

#include <optional>

namespace quillmar {

class ExtrasClaim;
class LegendItem;
class MonitorExtras;
class MonitorMeasuringRow;
class MonitorNote;
class Sparkline;
class TextLabel;

/// The monitor tab's graphics card: the graphics processor's load as a large
/// percentage with its parts and memory as a legend, and a short history.
/// While shown it claims the extras sampler's "gpu" metric.
class GPUModuleCard : public QWidget {
    Q_OBJECT
public:
    enum class State { measuring, unavailable, readings };

    /// `extras` defaults to the monitor module's sampler.
    explicit GPUModuleCard(MonitorExtras* extras = nullptr, QWidget* parent = nullptr);

    /// The header's detail: model and "N cores" joined by " · "; none without a description.
    static std::optional<QString> detail(const std::optional<GPUInfo>& info);

    State state() const { return m_state; }
    ExtrasClaim* claim() const { return m_claim; }
    TextLabel* usageLabel() const { return m_usage; }
    TextLabel* detailLabel() const { return m_detail; }
    LegendItem* rendererItem() const { return m_renderer; }
    LegendItem* tilerItem() const { return m_tiler; }
    LegendItem* memoryItem() const { return m_memory; }
    Sparkline* history() const { return m_history; }

private:
    void refresh();

    MonitorExtras& m_extras;
    State m_state = State::measuring;
    ExtrasClaim* m_claim = nullptr;
    TextLabel* m_detail = nullptr;
    MonitorMeasuringRow* m_measuring = nullptr;
    MonitorNote* m_note = nullptr;
    QWidget* m_readings = nullptr;
    TextLabel* m_usage = nullptr;
    LegendItem* m_renderer = nullptr;
    LegendItem* m_tiler = nullptr;
    LegendItem* m_memory = nullptr;
    Sparkline* m_history = nullptr;
};

}  // namespace quillmar
