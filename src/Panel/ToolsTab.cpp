#include "Panel/ToolsTab.h"

#include "App/AppServices.h"
#include "Core/WindowRouter.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Panel/PortsSection.h"
#include "Panel/QuitAppsSection.h"
#include "Panel/RecentColors.h"
#include "Settings/SettingsEnvironment.h"

#include <QVBoxLayout>

namespace quillmar {

ToolsTab::ToolsTab(Parts parts, QWidget* parent) : QWidget(parent), m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("toolsTab"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_grid = new ToolGrid(m_parts.features, m_parts.shortcuts, m_parts.modules, m_parts.fixed,
                          m_parts.closePanel, this);
    m_layout->addWidget(m_grid);
    m_layout->addStretch(1);
    connect(&m_parts.features, &FeatureStore::enabledChanged, this, &ToolsTab::rebuildSections);
    if (m_parts.colorPicker)
        connect(m_parts.colorPicker, &ColorPicker::recentChanged, this, &ToolsTab::rebuildSections);
    rebuildSections();
}

ToolsTab::ToolsTab(AppServices& services, std::function<void()> closePanel, QWidget* parent)
    : ToolsTab(parts(services, std::move(closePanel)), parent) {}

ToolsTab::Parts ToolsTab::parts(AppServices& services, std::function<void()> closePanel) {
    using D = WindowRouter::Destination;
    ToolGrid::FixedTools fixed;
    // The sampler and text recognition are the container's own shortcut actions.
    fixed.pickColor = [&services] { services.perform(ShortcutAction::colorPicker); };
    fixed.grabText = [&services] { services.perform(ShortcutAction::textGrab); };
    fixed.cleanLink = [&services] { services.clipboard.cleanCurrentLink(); };
    fixed.editSnippets = [] {
        SettingsEnvironment::current().openModulePage(QStringLiteral("files.snippets"));
    };
    // A window whose view does not exist yet gets no tile (a tile without an
    // action is left out).
    auto opener = [](D d) -> std::function<void()> {
        if (!WindowRouter::shared().canOpen(d)) return {};
        return [d] { WindowRouter::shared().open(d); };
    };
    fixed.openScratchpad = opener(D::scratchpad);
    fixed.openCleaner = opener(D::cleaner);
    fixed.openUninstaller = opener(D::uninstaller);
    fixed.openHomebrew = opener(D::homebrew);
    Parts parts{services.features,
                services.shortcuts,
                services.modules(),
                std::move(fixed),
                &services.colorPicker,
                &services.ports,
                &services.runningApps,
                {},
                {},
                {},
                closePanel};
    parts.makeRunningApps = [&services, closePanel] {
        return new QuitAppsSection(services.runningApps, &services.frontmost, closePanel);
    };
    return parts;
}

std::vector<ToolsTab::Section> ToolsTab::sections(const FeatureSet& enabled, bool hasRecentColors) {
    std::vector<Section> list;
    if (enabled.contains(FeatureID::windowLayout)) list.push_back(Section::arrange);
    if (enabled.contains(FeatureID::quickToggles)) list.push_back(Section::housekeeping);
    if (enabled.contains(FeatureID::colorPicker) && hasRecentColors) list.push_back(Section::recentColors);
    if (enabled.contains(FeatureID::quitApps)) list.push_back(Section::runningApps);
    if (enabled.contains(FeatureID::ports)) list.push_back(Section::ports);
    return list;
}

QWidget* ToolsTab::make(Section section) {
    switch (section) {
        case Section::arrange: return m_parts.makeArrange ? m_parts.makeArrange() : nullptr;
        case Section::housekeeping: return m_parts.makeHousekeeping ? m_parts.makeHousekeeping() : nullptr;
        case Section::recentColors:
            return m_parts.colorPicker ? RecentColors::module(*m_parts.colorPicker) : nullptr;
        case Section::runningApps: return m_parts.makeRunningApps ? m_parts.makeRunningApps() : nullptr;
        case Section::ports: return m_parts.ports ? new PortsSection(*m_parts.ports) : nullptr;
    }
    return nullptr;
}

void ToolsTab::rebuildSections() {
    const bool hasColors = m_parts.colorPicker && !m_parts.colorPicker->recent().empty();
    const std::vector<Section> wanted = sections(m_parts.features.enabled(), hasColors);
    if (wanted == m_current) return;
    m_current = wanted;
    // Sections that stay keep their widget (and with it their own state);
    // the others are made or dropped.
    std::vector<std::pair<Section, QWidget*>> next;
    for (Section section : wanted) {
        QWidget* widget = nullptr;
        for (auto& [kept, existing] : m_shown)
            if (kept == section) {
                widget = existing;
                existing = nullptr;
            }
        if (!widget) widget = make(section);
        if (widget) next.emplace_back(section, widget);
    }
    for (auto& [section, widget] : m_shown)
        if (widget) {
            widget->hide();
            widget->deleteLater();
        }
    m_shown = std::move(next);
    // Grid first, then the sections in order, then the stretch.
    while (m_layout->count() > 1) delete m_layout->takeAt(1);
    for (auto& [section, widget] : m_shown) {
        widget->setParent(this);
        m_layout->addWidget(widget);
        widget->show();
    }
    m_layout->addStretch(1);
}

}  // namespace quillmar
