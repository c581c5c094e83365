#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace quillmar {

class ClipboardStore;
class QuickToggles;

/// One of the system's own actions, offered by the command bar's actions source.
struct CommandTool {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QString symbol;
    QString group;
    std::optional<FeatureID> feature;
    std::optional<ShortcutAction> shortcut;
    QStringList keywords;
    std::function<bool()> isOn;
    std::optional<QString> shortTitle;
    std::function<void()> perform;
};

/// Every global shortcut action, the system toggles, the media keys, the window
/// openers, the link cleaner and every module's panel actions, as tools with
/// stable identifiers ("shortcut.", "toggle.", "media.", "open.", "module."
/// prefixes and "clipboard.cleanLink"). Main thread.
namespace CommandToolCatalog {
std::vector<CommandTool> everything();
/// The tools whose feature is on (or that have none), without `excluding`.
std::vector<CommandTool> available(const QSet<QString>& excluding);
std::optional<CommandTool> tool(const QString& id);
/// Runs a tool; when its feature is off or it is unknown, says so in the HUD.
void run(const QString& id);
/// How the global shortcut actions are performed (the application's container sets it).
void setPerformer(std::function<void(ShortcutAction)> perform);
/// The container's quick toggles and clipboard history, which the toggle tools
/// and the link cleaner act on; without them those tools say they are unavailable.
void setQuickToggles(QuickToggles* toggles);
void setClipboard(ClipboardStore* clipboard);
/// Whether a feature is switched on (the feature store unless replaced).
void setFeatureCheck(std::function<bool(FeatureID)> isEnabled);
/// Whether a tool of that feature is offered now (through the check above).
bool isFeatureOn(FeatureID feature);
}  // namespace CommandToolCatalog

}  // namespace quillmar
