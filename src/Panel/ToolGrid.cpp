#include "Panel/ToolGrid.h"

#include "Core/FeatureModule.h"
#include "Core/ShortcutStore.h"
#include "Design/EmptyState.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Panel/ToolTile.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmar {

ToolGrid::ToolGrid(FeatureStore& features, ShortcutStore& shortcuts, std::vector<FeatureModule*> modules,
                   FixedTools fixed, std::function<void()> closePanel, QWidget* parent)
    : QWidget(parent),
      m_features(features),
      m_shortcuts(shortcuts),
      m_modules(std::move(modules)),
      m_fixed(std::move(fixed)),
      m_closePanel(std::move(closePanel)),
      m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("toolGrid"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_features, &FeatureStore::enabledChanged, this, &ToolGrid::rebuild);
    connect(&m_shortcuts, &ShortcutStore::bindingsChanged, this, &ToolGrid::rebuild);
    rebuild();
}

std::vector<ToolGrid::Tool> ToolGrid::tools(const FeatureSet& enabled,
                                            const std::vector<FeatureModule*>& modules,
                                            const FixedTools& fixed) {
    std::vector<Tool> list;
    auto add = [&](FeatureID gate, const char* id, const char* title, const char* symbol,
                   FeatureCategory category, std::optional<ShortcutAction> shortcut, bool closes,
                   const std::function<void()>& perform) {
        if (!enabled.contains(gate) || !perform) return;
        list.push_back(Tool{QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(symbol),
                            category, std::nullopt, shortcut, closes, perform});
    };
    using C = FeatureCategory;
    add(FeatureID::colorPicker, "color", "Pick a color", "eyedropper", C::capture,
        ShortcutAction::colorPicker, true, fixed.pickColor);
    add(FeatureID::textGrab, "text", "Copy text from screen", "text.viewfinder", C::capture,
        ShortcutAction::textGrab, true, fixed.grabText);
    add(FeatureID::scratchpad, "scratchpad", "Scratchpad", "note.text", C::everyday, std::nullopt, true,
        fixed.openScratchpad);
    add(FeatureID::cleanLinks, "cleanLink", "Clean copied link", "link", C::clipboard, std::nullopt, false,
        fixed.cleanLink);
    // Listed under Clipboard on purpose, beside the link tool, although the
    // feature itself belongs to the keyboard category.
    add(FeatureID::snippets, "snippets", "Edit snippets", "text.cursor", C::clipboard, std::nullopt, true,
        fixed.editSnippets);
    for (FeatureModule* module : modules) {
        if (!module) continue;
        for (const PanelAction& action : module->panelActions()) {
            if (!enabled.contains(action.feature)) continue;
            list.push_back(Tool{QStringLiteral("module.") + action.id, action.title, action.symbol,
                                category(action.feature), action.subtitle, action.shortcut,
                                action.closesPanel, action.perform});
        }
    }
    add(FeatureID::cleaner, "cleaner", "Cleaner", "sparkles", C::apps, std::nullopt, true, fixed.openCleaner);
    add(FeatureID::uninstaller, "uninstaller", "Uninstaller", "trash", C::apps, std::nullopt, true,
        fixed.openUninstaller);
    add(FeatureID::homebrew, "homebrew", "Homebrew", "mug", C::apps, std::nullopt, true, fixed.openHomebrew);
    return list;
}

const std::vector<FeatureCategory>& ToolGrid::sectionOrder() {
    using C = FeatureCategory;
    static const std::vector<FeatureCategory> s_order = {C::capture, C::everyday, C::clipboard,
                                                         C::sound,   C::windows,  C::input,
                                                         C::monitor, C::display,  C::apps};
    return s_order;
}

void ToolGrid::run(const Tool& tool, const std::function<void()>& closePanel) {
    // There is no haptic performer on this platform, so the tap gives none.
    if (!tool.perform) return;
    if (!tool.closesPanel) {
        tool.perform();
        return;
    }
    if (closePanel) closePanel();
    // Owned by the application, not the grid: the panel may rebuild its tabs
    // before the delay ends, and the tool runs regardless.
    QTimer::singleShot(closingDelayMs, QCoreApplication::instance(), [perform = tool.perform] { perform(); });
}

void ToolGrid::runTool(const QString& id) {
    for (const Tool& tool : m_tools)
        if (tool.id == id) {
            const Tool copy = tool;
            run(copy, m_closePanel);
            return;
        }
}

void ToolGrid::rebuild() {
    m_tools = tools(m_features.enabled(), m_modules, m_fixed);
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    if (m_tools.empty()) {
        auto* empty =
            new EmptyState(QStringLiteral("wrench.and.screwdriver"), QStringLiteral("No tools installed"),
                           QStringLiteral("Turn tools on in Settings → Features."), m_content);
        empty->setObjectName(QStringLiteral("toolGrid.empty"));
        stack->addWidget(empty);
    } else {
        stack->setSpacing(10);
        for (FeatureCategory section : sectionOrder()) {
            std::vector<const Tool*> members;
            for (const Tool& tool : m_tools)
                if (tool.category == section) members.push_back(&tool);
            if (members.empty()) continue;
            auto* block = new QWidget(m_content);
            block->setObjectName(QStringLiteral("toolGrid.section.") + rawValue(section));
            auto* column = new QVBoxLayout(block);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            auto* heading = new TextLabel(title(section), Theme::sectionTitle(), TextStyle::secondary, block);
            heading->setObjectName(QStringLiteral("toolGrid.heading"));
            auto* headingRow = new QHBoxLayout;
            headingRow->setContentsMargins(4, 0, 0, 0);
            headingRow->addWidget(heading);
            column->addLayout(headingRow);
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(8);
            for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
            for (size_t i = 0; i < members.size(); ++i) {
                const Tool& tool = *members[i];
                auto* tile = new ToolTile(tool, m_shortcuts, block);
                const QString id = tool.id;
                tile->setAction([this, id] { runTool(id); });
                grid->addWidget(tile, int(i / 3), int(i % 3));
            }
            // Empty cells of a short last row hold a blank of the tiles' size: a grid
            // leaves no spacing beside empty columns, which would shift this section's
            // columns against the others'.
            for (size_t i = members.size(); i % 3 != 0; ++i) {
                auto* blank = new QWidget(block);
                blank->setObjectName(QStringLiteral("toolGrid.blank"));
                blank->setMinimumWidth(10);
                blank->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                grid->addWidget(blank, int(i / 3), int(i % 3));
            }
            column->addLayout(grid);
            stack->addWidget(block);
        }
    }
    m_layout->addWidget(m_content);
    updateGeometry();
}

}  // namespace quillmar
