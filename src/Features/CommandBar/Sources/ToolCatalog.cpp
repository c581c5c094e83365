#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Core/ShortcutAction.h"

#include "Base/Shell.h"
#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Core/WindowRouter.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Features/WindowLayout/WindowManager.h"
#include "Platform/Media/Media.h"
#include "Platform/Platform.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QPointer>
#include <QStandardPaths>

namespace quillmar::CommandToolCatalog {

namespace {

std::function<void(ShortcutAction)>& performer() {
    static std::function<void(ShortcutAction)> perform;
    return perform;
}
QPointer<QuickToggles>& toggles() {
    static QPointer<QuickToggles> t;
    return t;
}
QPointer<ClipboardStore>& clipboard() {
    static QPointer<ClipboardStore> c;
    return c;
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
        case FeatureCategory::windows: return QStringLiteral("Windows and the dock");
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

/// The label compact views (the quick panel's tiles) show instead of the title.
std::optional<QString> shortTitleFor(ShortcutAction a) {
    using A = ShortcutAction;
    switch (a) {
        case A::togglePanel: return QStringLiteral("Quillmar");
        case A::clipboardPicker: return QStringLiteral("Clipboard");
        case A::plainPaste: return QStringLiteral("Plain paste");
        case A::colorPicker: return QStringLiteral("Color picker");
        case A::textGrab: return QStringLiteral("Copy text");
        case A::keepAwake: return QStringLiteral("Keep awake");
        case A::almostMaximize: return QStringLiteral("Almost full");
        case A::nextDisplay: return QStringLiteral("Next display");
        case A::previousDisplay: return QStringLiteral("Previous display");
        case A::captureScreen: return QStringLiteral("Screenshot");
        case A::recordScreen: return QStringLiteral("Record screen");
        case A::commandBar: return QStringLiteral("Command bar");
        case A::quickPanel: return QStringLiteral("Quick panel");
        case A::radialMenu: return QStringLiteral("Radial menu");
        case A::micMute: return QStringLiteral("Mute mic");
        case A::switchOutput: return QStringLiteral("Sound output");
        case A::cameraPreview: return QStringLiteral("Camera");
        case A::shelf: return QStringLiteral("Shelf");
        case A::cleaningMode: return QStringLiteral("Cleaning mode");
        default: return std::nullopt;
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
    // A window layout's tool shows the layout's own picture.
    if (const auto layout = WindowManager::layoutFromRaw(rawValue(a))) return WindowManager::symbol(*layout);
    if (isWindowAction(a)) return QStringLiteral("rectangle.center.inset.filled");
    return feature ? quillmar::symbol(*feature) : QStringLiteral("bolt");
}

CommandTool fixedTool(const QString& id, const QString& title, std::optional<QString> subtitle,
                      const QString& symbol, const QString& group, std::optional<FeatureID> feature,
                      QStringList keywords, std::function<void()> perform) {
    CommandTool tool;
    tool.id = id;
    tool.title = title;
    tool.subtitle = std::move(subtitle);
    tool.symbol = symbol;
    tool.group = group;
    tool.feature = feature;
    tool.keywords = std::move(keywords);
    tool.perform = std::move(perform);
    return tool;
}

/// Runs `act` on the container's toggles, or says they are missing.
std::function<void()> onToggles(void (QuickToggles::*act)()) {
    return [act] {
        if (QuickToggles* t = toggles())
            (t->*act)();
        else
            HUD::show(QStringLiteral("Quick toggles aren't available"),
                      QStringLiteral("exclamationmark.triangle"));
    };
}

void appendToggles(std::vector<CommandTool>& tools) {
    const QString group = QStringLiteral("Quick toggles");
    const FeatureID feature = FeatureID::quickToggles;
    CommandTool dark = fixedTool(
        QStringLiteral("toggle.darkMode"), QStringLiteral("Dark mode"), QStringLiteral("Switch appearance"),
        QStringLiteral("circle.lefthalf.filled"), group, feature,
        {QStringLiteral("appearance"), QStringLiteral("light mode"), QStringLiteral("theme")}, [] {
            QuickToggles* t = toggles();
            if (!t) return onToggles(&QuickToggles::toggleDarkMode)();
            t->toggleDarkMode();
            // Our own appearance alone switched: the toggle's message says so already.
            if (t->isOwnAppearance()) return;
            if (t->isDarkMode())
                HUD::show(QStringLiteral("Dark mode"), QStringLiteral("moon.fill"));
            else
                HUD::show(QStringLiteral("Light mode"), QStringLiteral("sun.max.fill"));
        });
    dark.isOn = [] { return toggles() && toggles()->isDarkMode(); };
    tools.push_back(std::move(dark));
    CommandTool hidden =
        fixedTool(QStringLiteral("toggle.hiddenFiles"), QStringLiteral("Hidden files"),
                  QStringLiteral("Show or hide in the file manager"), QStringLiteral("eye"), group, feature,
                  {QStringLiteral("dotfiles"), QStringLiteral("file manager"), QStringLiteral("invisible")},
                  onToggles(&QuickToggles::toggleHiddenFiles));
    hidden.isOn = [] { return toggles() && toggles()->showsHiddenFiles(); };
    tools.push_back(std::move(hidden));
    CommandTool icons =
        fixedTool(QStringLiteral("toggle.desktopIcons"), QStringLiteral("Desktop icons"),
                  QStringLiteral("Show or hide"), QStringLiteral("menubar.dock.rectangle"), group, feature,
                  {QStringLiteral("clean desktop"), QStringLiteral("presentation")},
                  onToggles(&QuickToggles::toggleDesktopIcons));
    icons.isOn = [] { return toggles() && toggles()->showsDesktopIcons(); };
    tools.push_back(std::move(icons));
    tools.push_back(fixedTool(QStringLiteral("toggle.lockScreen"), QStringLiteral("Lock screen"),
                              std::nullopt, QStringLiteral("lock"), group, feature,
                              {QStringLiteral("lock"), QStringLiteral("away")},
                              onToggles(&QuickToggles::lockScreen)));
    tools.push_back(fixedTool(QStringLiteral("toggle.sleepDisplay"), QStringLiteral("Turn display off"),
                              std::nullopt, QStringLiteral("display"), group, feature,
                              {QStringLiteral("sleep display"), QStringLiteral("screen off")},
                              onToggles(&QuickToggles::sleepDisplay)));
    tools.push_back(fixedTool(
        QStringLiteral("toggle.screenSaver"), QStringLiteral("Start screen saver"), std::nullopt,
        QStringLiteral("sparkles.tv"), group, feature, {QStringLiteral("screensaver")}, [] {
            // The desktop's own screen saver, through the portable launcher; as with
            // any application opened this way, its outcome is not waited for.
            const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-screensaver"));
            if (tool.isEmpty()) {
                HUD::show(QStringLiteral("No screen saver to start"),
                          QStringLiteral("exclamationmark.triangle"),
                          QStringLiteral("xdg-screensaver is not installed"));
                return;
            }
            Shell::run(tool, {QStringLiteral("activate")}, std::nullopt, 10.0, Shell::Leftovers::Keep);
        }));
    tools.push_back(fixedTool(QStringLiteral("toggle.emptyTrash"), QStringLiteral("Empty Trash"),
                              QStringLiteral("Asks first"), QStringLiteral("trash"), group, feature,
                              {QStringLiteral("delete"), QStringLiteral("bin")},
                              onToggles(&QuickToggles::emptyTrash)));
    tools.push_back(fixedTool(QStringLiteral("toggle.eject"), QStringLiteral("Eject all disks"), std::nullopt,
                              QStringLiteral("eject"), group, feature,
                              {QStringLiteral("unmount"), QStringLiteral("usb"), QStringLiteral("drive")},
                              onToggles(&QuickToggles::ejectAll)));
}

void appendMediaKeys(std::vector<CommandTool>& tools) {
    using Command = Media::Command;
    // The desktop's media keys reach the active player over its media-player
    // interface; pressing one here sends the same command there.
    auto press = [](Command command) {
        return [command] {
            Media* media = Platform::services().media.get();
            if (!media || !media->sendCommand(command))
                HUD::show(QStringLiteral("Nothing is playing"), QStringLiteral("music.note"),
                          QStringLiteral("No media player is running"));
        };
    };
    const QString subtitle = QStringLiteral("Media key"), group = QStringLiteral("Media");
    tools.push_back(fixedTool(QStringLiteral("media.playPause"), QStringLiteral("Play or pause"), subtitle,
                              QStringLiteral("playpause.fill"), group, std::nullopt,
                              {QStringLiteral("music"), QStringLiteral("pause"), QStringLiteral("resume"),
                               QStringLiteral("spotify")},
                              press(Command::togglePlayPause)));
    tools.push_back(fixedTool(QStringLiteral("media.next"), QStringLiteral("Next track"), subtitle,
                              QStringLiteral("forward.fill"), group, std::nullopt,
                              {QStringLiteral("music"), QStringLiteral("skip"), QStringLiteral("song")},
                              press(Command::next)));
    tools.push_back(fixedTool(QStringLiteral("media.previous"), QStringLiteral("Previous track"), subtitle,
                              QStringLiteral("backward.fill"), group, std::nullopt,
                              {QStringLiteral("music"), QStringLiteral("back"), QStringLiteral("song")},
                              press(Command::previous)));
}

void appendOpeners(std::vector<CommandTool>& tools) {
    using D = WindowRouter::Destination;
    const QString group = QStringLiteral("Quillmar");
    auto open = [](D destination) { return [destination] { WindowRouter::shared().open(destination); }; };
    tools.push_back(fixedTool(QStringLiteral("open.settings"), QStringLiteral("Quillmar settings"),
                              std::nullopt, QStringLiteral("gearshape"), group, std::nullopt,
                              {QStringLiteral("preferences"), QStringLiteral("options")}, open(D::settings)));
    tools.push_back(fixedTool(QStringLiteral("open.features"), QStringLiteral("Turn features on or off"),
                              std::nullopt, QStringLiteral("square.grid.2x2"), group, std::nullopt,
                              {QStringLiteral("features"), QStringLiteral("install")}, [] {
                                  const SettingsEnvironment& env = SettingsEnvironment::current();
                                  if (env.openSettings)
                                      env.openSettings(SettingsSelection::page(SettingsPage::features));
                                  else
                                      WindowRouter::shared().openSettings();
                              }));
    tools.push_back(fixedTool(QStringLiteral("open.scratchpad"), QStringLiteral("Scratchpad"),
                              QStringLiteral("Quick notes"), QStringLiteral("note.text"), group,
                              FeatureID::scratchpad, {QStringLiteral("notes"), QStringLiteral("notepad")},
                              open(D::scratchpad)));
    tools.push_back(fixedTool(
        QStringLiteral("open.cleaner"), QStringLiteral("Cleaner"),
        QStringLiteral("Caches, logs and leftovers"), QStringLiteral("sparkles"), group, FeatureID::cleaner,
        {QStringLiteral("clean"), QStringLiteral("free space"), QStringLiteral("cache")}, open(D::cleaner)));
    tools.push_back(fixedTool(QStringLiteral("open.uninstaller"), QStringLiteral("Uninstaller"),
                              QStringLiteral("Remove apps completely"), QStringLiteral("trash.square"), group,
                              FeatureID::uninstaller,
                              {QStringLiteral("uninstall"), QStringLiteral("remove app")},
                              open(D::uninstaller)));
    tools.push_back(fixedTool(
        QStringLiteral("open.homebrew"), QStringLiteral("Homebrew"),
        QStringLiteral("Install and update packages"), QStringLiteral("mug"), group, FeatureID::homebrew,
        {QStringLiteral("brew"), QStringLiteral("packages"), QStringLiteral("cask")}, open(D::homebrew)));
    tools.push_back(fixedTool(QStringLiteral("clipboard.cleanLink"),
                              QStringLiteral("Clean link in clipboard"), QStringLiteral("Remove tracking"),
                              QStringLiteral("link"), QStringLiteral("Clipboard, files and links"),
                              FeatureID::cleanLinks,
                              {QStringLiteral("utm"), QStringLiteral("tracking"), QStringLiteral("url")}, [] {
                                  if (ClipboardStore* c = clipboard())
                                      c->cleanCurrentLink();
                                  else
                                      HUD::show(QStringLiteral("Clipboard history isn't available"),
                                                QStringLiteral("exclamationmark.triangle"));
                              }));
}

}  // namespace

void setPerformer(std::function<void(ShortcutAction)> perform) { performer() = std::move(perform); }
void setFeatureCheck(std::function<bool(FeatureID)> isEnabled) { featureCheck() = std::move(isEnabled); }
bool isFeatureOn(FeatureID feature) { return featureCheck()(feature); }
void setQuickToggles(QuickToggles* t) { toggles() = t; }
void setClipboard(ClipboardStore* c) { clipboard() = c; }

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
        tool.shortTitle = shortTitleFor(action);
        tool.perform = [action] {
            if (performer()) performer()(action);
        };
        tools.push_back(std::move(tool));
    }
    appendToggles(tools);
    appendMediaKeys(tools);
    appendOpeners(tools);
    for (FeatureModule* module : FeatureModules::all()) {
        const auto& owned = module->features();
        if (std::find(owned.begin(), owned.end(), FeatureID::commandBar) != owned.end()) continue;
        const std::vector<ModuleSettingsPage> pages = module->settingsPages();
        for (const PanelAction& action : module->panelActions()) {
            CommandTool tool;
            // A window is also looked for by its feature's name, its settings page's and the words
            // its action adds (the heading the window shows).
            tool.keywords = {quillmar::title(action.feature)};
            for (const ModuleSettingsPage& page : pages)
                if (std::find(page.features.begin(), page.features.end(), action.feature) !=
                        page.features.end() &&
                    !tool.keywords.contains(page.title))
                    tool.keywords << page.title;
            for (const QString& word : action.keywords)
                if (!tool.keywords.contains(word)) tool.keywords << word;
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
