#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace quillmar {

class FeatureModule;
class FeatureStore;

/// The drop-down panel's tabs, in rail order. The raw value (the case name) is
/// what "panel.tab" stores.
enum class PanelTab { home, monitor, clipboard, tools };

namespace PanelTabs {

const std::vector<PanelTab>& all();
QString rawValue(PanelTab tab);
std::optional<PanelTab> fromRaw(const QString& raw);
QString title(PanelTab tab);
QString symbol(PanelTab tab);
QString filledSymbol(PanelTab tab);

/// Whether the tab is offered with the given enabled set; the tools tab also
/// counts the panel actions of `modules` whose feature is enabled.
bool isAvailable(PanelTab tab, const FeatureStore& features, const std::vector<FeatureModule*>& modules);
/// The available tabs in rail order; home is always first.
std::vector<PanelTab> available(const FeatureStore& features, const std::vector<FeatureModule*>& modules);
/// The tab a stored "panel.tab" value names, home when it names none.
PanelTab fromStored(const QString& raw);

/// The height the panel wants for a page of `contentHeight`: 328 up to a page of
/// 270, then growing with the page up to 558.
double wantedHeight(double contentHeight);
/// Vertical offset of the rail's selection indicator for the tab at `index`.
double indicatorOffset(int index);

}  // namespace PanelTabs

}  // namespace quillmar
