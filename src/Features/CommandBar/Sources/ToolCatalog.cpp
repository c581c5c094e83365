#include "Features/CommandBar/Sources/ToolCatalog.h"

#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Core/Modules.h"

namespace quillmar::CommandToolCatalog {

namespace {

std::function<void(ShortcutAction)>& performer() {
    static std::function<void(ShortcutAction)> perform;
    return perform;
}
std::function<bool(FeatureID)>& featureCheck() {
    static std::function<bool(FeatureID)> check = [](FeatureID id) {
        return FeatureStore::shared().isEnabled(id);
    };
    return check;
}

QString groupHeading(FeatureCategory category) {
    switch (category) {
        case FeatureCategory::monitor: return QStringLiteral("Know what your computer is doing");
        case FeatureCategory::everyday: return QStringLiteral("Everyday tools");
        case FeatureCategory::capture: return QStringLiteral("Capture and create");
        case FeatureCategory::sound: return QStringLiteral("Sound");
        case FeatureCategory::windows: return QStringLiteral("Windows and the Dock");
        case FeatureCategory::clipboard: return QStringLiteral("Clipboard, files and links");
        case FeatureCategory::input: return QStringLiteral("Keyboard and mouse");
        case FeatureCategory::display: return QStringLiteral("Energy and display");
        case FeatureCategory::apps: return QStringLiteral("App management");
    }
    return {};
}

bool isWindowAction(ShortcutAction a) {
    return int(a) >= int(ShortcutAction::leftHalf) && int(a) <= int(ShortcutAction::previousDisplay);
}

QStringList keywordsFor(ShortcutAction a) {
    if (isWindowAction(a))
        return {QStringLiteral("window"), QStringLiteral("snap"), QStringLiteral("move window"),
                QStringLiteral("resize")};
    switch (a) {
        case ShortcutAction::clipboardPicker:
            return {QStringLiteral("paste"), QStringLiteral("history"), QStringLiteral("copy")};
        case ShortcutAction::colorPicker:
            return {QStringLiteral("eyedropper"), QStringLiteral("hex"), QStringLiteral("colour")};
        case ShortcutAction::textGrab:
            return {QStringLiteral("ocr"), QStringLiteral("qr"), QStringLiteral("scan text")};
        case ShortcutAction::keepAwake:
            return {QStringLiteral("caffeine"), QStringLiteral("sleep"), QStringLiteral("awake"),
                    QStringLiteral("amphetamine")};
        case ShortcutAction::captureScreen:
            return {QStringLiteral("screenshot"), QStringLiteral("capture"), QStringLiteral("snip")};
        case ShortcutAction::recordScreen:
            return {QStringLiteral("video"), QStringLiteral("screen recording"), QStringLiteral("capture")};
        default: return {};
    }
}

QString symbolFor(ShortcutAction a, std::optional<FeatureID> feature) {
    switch (a) {
        case ShortcutAction::togglePanel: return QStringLiteral("menubar.rectangle");
        case ShortcutAction::clipboardPicker: return QStringLiteral("list.clipboard");
        case ShortcutAction::keepAwake: return QStringLiteral("cup.and.heat.waves");
        case ShortcutAction::leftHalf: return QStringLiteral("rectangle.lefthalf.filled");
        case ShortcutAction::rightHalf: return QStringLiteral("rectangle.righthalf.filled");
        case ShortcutAction::maximize: return QStringLiteral("rectangle.inset.filled");
        case ShortcutAction::restore: return QStringLiteral("arrow.uturn.backward.square");
        case ShortcutAction::commandBar: return QStringLiteral("magnifyingglass");
        default: break;
    }
    if (isWindowAction(a)) return QStringLiteral("rectangle.center.inset.filled");
    return feature ? quillmar::symbol(*feature) : QStringLiteral("bolt");
}

}  // namespace

void setPerformer(std::function<void(ShortcutAction)> perform) { performer() = std::move(perform); }
void setFeatureCheck(std::function<bool(FeatureID)> isEnabled) { featureCheck() = std::move(isEnabled); }

std::vector<CommandTool> everything() {
    std::vector<CommandTool> tools;
    for (ShortcutAction action : ShortcutActions::all()) {
        const std::optional<FeatureID> feature = quillmar::feature(action);
        CommandTool tool;
        tool.id = QStringLiteral("shortcut.") + rawValue(action);
        tool.title = title(action);
        if (action == ShortcutAction::togglePanel)
            tool.subtitle = QStringLiteral("Menu bar panel");
        else if (isWindowAction(action))
            tool.subtitle = QStringLiteral("Window layout");
        else if (feature)
            tool.subtitle = quillmar::title(*feature);
        tool.symbol = symbolFor(action, feature);
        if (!feature)
            tool.group = QStringLiteral("Quillmar");
        else if (isWindowAction(action))
            tool.group = QStringLiteral("Window layout");
        else
            tool.group = groupHeading(quillmar::category(*feature));
        tool.feature = feature;
        tool.shortcut = action;
        tool.keywords = keywordsFor(action);
        tool.perform = [action] {
            if (performer()) performer()(action);
        };
        tools.push_back(std::move(tool));
    }
    for (FeatureModule* module : Modules::all()) {
        const auto& owned = module->features();
        if (std::find(owned.begin(), owned.end(), FeatureID::commandBar) != owned.end()) continue;
        for (const PanelAction& action : module->panelActions()) {
            CommandTool tool;
            tool.id = QStringLiteral("module.") + action.id;
            tool.title = action.title;
            tool.subtitle = action.subtitle;
            tool.symbol = action.symbol;
            tool.group = groupHeading(quillmar::category(action.feature));
            tool.feature = action.feature;
            tool.shortcut = action.shortcut;
            tool.perform = action.perform;
            tools.push_back(std::move(tool));
        }
    }
    return tools;
}

std::vector<CommandTool> available(const QSet<QString>& excluding) {
    std::vector<CommandTool> out;
    for (CommandTool& tool : everything()) {
        if (excluding.contains(tool.id)) continue;
        if (tool.feature && !featureCheck()(*tool.feature)) continue;
        out.push_back(std::move(tool));
    }
    return out;
}

std::optional<CommandTool> tool(const QString& id) {
    for (CommandTool& t : everything())
        if (t.id == id) return std::move(t);
    return std::nullopt;
}

void run(const QString& id) {
    const auto found = tool(id);
    if (!found) {
        HUD::show(QStringLiteral("Action not available"), QStringLiteral("exclamationmark.triangle"));
        return;
    }
    if (found->feature && !featureCheck()(*found->feature)) {
        HUD::show(quillmar::title(*found->feature) + QStringLiteral(" is off"),
                  QStringLiteral("exclamationmark.triangle"), QStringLiteral("Turn it on in Settings"));
        return;
    }
    if (found->perform) found->perform();
}

}  // namespace quillmar::CommandToolCatalog
