#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"
#include "Core/FeatureStore.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quillmar {

class FeatureModule;
class ShortcutStore;

/// The tools tab's grid: one-shot tools of the enabled features and the
/// modules' panel actions, in category sections of three tiles a row. The list
/// is rebuilt whenever the enabled set or the shortcut bindings change.
class ToolGrid : public QWidget {
    Q_OBJECT
public:
    /// One tile of the grid.
    struct Tool {
        QString id;  ///< unique within the list; tiles are keyed by it
        QString title;
        QString symbol;
        FeatureCategory category = FeatureCategory::everyday;
        std::optional<QString> subtitle;
        /// The global action that does the same; its bound keys show on the tile.
        std::optional<ShortcutAction> shortcut;
        /// Running the tool hides the panel first.
        bool closesPanel = false;
        std::function<void()> perform;
    };

    /// What the fixed tools do; the tab wires them to the services.
    struct FixedTools {
        std::function<void()> pickColor;
        std::function<void()> grabText;
        std::function<void()> openScratchpad;
        std::function<void()> cleanLink;
        std::function<void()> editSnippets;
        std::function<void()> openCleaner;
        std::function<void()> openUninstaller;
        std::function<void()> openHomebrew;
    };

    /// How long a tool that closes the panel waits, so the panel has faded first.
    static constexpr int closingDelayMs = 150;

    ToolGrid(FeatureStore& features, ShortcutStore& shortcuts, std::vector<FeatureModule*> modules,
             FixedTools fixed, std::function<void()> closePanel, QWidget* parent = nullptr);

    /// The tools for an enabled set: the fixed tools and, between "Edit
    /// snippets" and "Cleaner", every enabled module action in module order.
    static std::vector<Tool> tools(const FeatureSet& enabled, const std::vector<FeatureModule*>& modules,
                                   const FixedTools& fixed);
    /// The order of the category sections.
    static const std::vector<FeatureCategory>& sectionOrder();
    /// Runs a tool: one that closes the panel calls `closePanel` at once and
    /// performs on the main thread after `closingDelayMs`, even if the panel
    /// is opened again meanwhile; any other performs at once.
    static void run(const Tool& tool, const std::function<void()>& closePanel);

    /// The tools shown now.
    const std::vector<Tool>& shownTools() const { return m_tools; }
    /// Runs the shown tool with `id` as its tile would.
    void runTool(const QString& id);

private:
    void rebuild();

    FeatureStore& m_features;
    ShortcutStore& m_shortcuts;
    std::vector<FeatureModule*> m_modules;
    FixedTools m_fixed;
    std::function<void()> m_closePanel;
    std::vector<Tool> m_tools;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

}  // namespace quillmar
