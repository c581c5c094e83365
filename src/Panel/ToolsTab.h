#pragma once

#include "Panel/ToolGrid.h"

#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class AppServices;
class ColorPicker;
class FeatureModule;
class FeatureStore;
class PortsStore;
class RunningApps;
class ShortcutStore;

/// The panel's tools page: the tool grid, then the modules of the tool-like
/// features, each only while its feature is on.
class ToolsTab : public QWidget {
    Q_OBJECT
public:
    /// What the tab is built from.
    struct Parts {
        FeatureStore& features;
        ShortcutStore& shortcuts;
        std::vector<FeatureModule*> modules;
        ToolGrid::FixedTools fixed;
        ColorPicker* colorPicker = nullptr;
        PortsStore* ports = nullptr;
        RunningApps* runningApps = nullptr;
        /// The arrange and housekeeping modules (made by their own views).
        std::function<QWidget*()> makeArrange;
        std::function<QWidget*()> makeHousekeeping;
        std::function<QWidget*()> makeRunningApps;
        std::function<void()> closePanel;
    };

    explicit ToolsTab(Parts parts, QWidget* parent = nullptr);
    ToolsTab(AppServices& services, std::function<void()> closePanel, QWidget* parent = nullptr);

    /// The parts of the application's tab on the container's services. The
    /// arrange and housekeeping modules belong to their own views; whoever
    /// builds the panel sets `makeArrange` and `makeHousekeeping`.
    static Parts parts(AppServices& services, std::function<void()> closePanel);

    /// The sections that may follow the grid, in their order.
    enum class Section { arrange, housekeeping, recentColors, runningApps, ports };
    /// Which sections show for an enabled set and whether any colour was picked.
    static std::vector<Section> sections(const FeatureSet& enabled, bool hasRecentColors);

    ToolGrid* grid() const { return m_grid; }
    /// The section widgets shown now, in order.
    const std::vector<std::pair<Section, QWidget*>>& shownSections() const { return m_shown; }

private:
    void rebuildSections();
    QWidget* make(Section section);

    Parts m_parts;
    ToolGrid* m_grid;
    QVBoxLayout* m_layout;
    std::vector<Section> m_current;
    std::vector<std::pair<Section, QWidget*>> m_shown;
};

}  // namespace quillmar
