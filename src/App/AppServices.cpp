#include "App/AppServices.h"
#include "Core/ShortcutAction.h"

#include "Core/WindowRouter.h"
#include "Design/WindowDrag.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/Shared/AppsWindows.h"

#include "Features/Capture/CaptureSelector.h"
#include "Features/Cleaner/CleanerSettings.h"
#include "Features/Cleaner/CleanerView.h"
#include "Features/CommandBar/CommandModule.h"
#include "Features/CommandBar/Sources/TextInserter.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Features/Homebrew/HomebrewSettings.h"
#include "Features/Homebrew/HomebrewView.h"
#include "Features/Uninstaller/UninstallerSettings.h"
#include "Features/Uninstaller/UninstallerView.h"

#include "App/Modules.h"
#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Features/Capture/CaptureModule.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Clipboard/PlainPaste.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputModule.h"
#include "Features/KeepAwake/KeepAwakeAutomation.h"
#include "Features/KeepAwake/KeepAwakeClosedLid.h"
#include "Features/Mixer/MixerWindow.h"
#include "Features/Monitor/MonitorModule.h"
#include "Features/Ports/PortsWindow.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/SnippetMenuHotKey.h"
#include "Features/TextGrab/TextGrab.h"
#include "Features/WindowLayout/DockPreview.h"
#include "Features/WindowLayout/GreenButton.h"
#include "Features/WindowLayout/WindowDragging.h"
#include "Features/WindowLayout/WindowsModule.h"
#include "Platform/LoginItems/LoginItems.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QFileInfo>
#include <QPointer>

namespace quillmar {

AppServices::AppServices(Dependencies deps)
    : preferences(*deps.preferences),
      features(*deps.features),
      shortcuts(*deps.shortcuts),
      permissions(*deps.permissions),
      frontmost(*deps.frontmost),
      runningApps(nullptr, deps.frontmost),
      colorPicker(deps.preferences->defaults, *deps.preferences),
      ports(AppsPreferences::shared()),
      m_hotKeys(*deps.hotKeys),
      m_modules(std::move(deps.modules)) {
    windows.setPreferences(&preferences);
    inputNeedsRefresh = [] { InputModule::setNeedsRefresh(); };
    InputCoordinator::actionHandler() = [this](ShortcutAction action) { perform(action); };
    keepAwake.keepDisplayAwake = [this] { return preferences.keepDisplayAwake.get(); };
    // Services report short confirmations; the HUD shows them.
    const auto showNotice = [](const QString& title, const QString& symbol, const QString& detail) {
        HUD::show(title, symbol, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
    };
    // Where only the compositor moves windows and it refuses a drag, the window stays: say so.
    WindowDrag::setRefusedHandler([] {
        HUD::show(QStringLiteral("Can't move this window"), QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("This desktop didn't let Quillmar move or resize it."));
    });
    connect(&runningApps, &RunningApps::notice, this, showNotice);
    connect(&colorPicker, &ColorPicker::notice, this, showNotice);
    connect(&colorPicker, &ColorPicker::failed, this, [](const QString& title, const QString& detail) {
        HUD::show(title, QStringLiteral("exclamationmark.triangle"), detail, HUD::Stay::failure);
    });
    connect(&audio, &AudioDevices::notice, this, showNotice);
    // A process names itself: its control and direction marks are written out, as in the list.
    connect(&ports, &PortsStore::notice, this,
            [showNotice](const QString& title, const QString& symbol, const QString& detail) {
                showNotice(PortsView::visible(title), symbol, PortsView::visible(detail));
            });
    // Links and files open in the background; a handler that fails says so here.
    if (const auto& workspace = Platform::services().workspace)
        connect(
            workspace.get(), &Platform::Workspace::openFailed, this, [](const QUrl& url, const QString& why) {
                const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.host();
                HUD::show(name.isEmpty() ? QStringLiteral("Couldn't open it")
                                         : QStringLiteral("Couldn't open ") + name,
                          QStringLiteral("exclamationmark.triangle"), why);
            });
    // The port manager window watches this container's listening ports.
    AppsModule::shared().setPorts(&ports);
    // The disk cleaner follows its feature switch and opens in its own window.
    AppsModule::shared().installTool(FeatureID::cleaner, {[this](bool on) {
                                                              if (on)
                                                                  cleaner.applySchedule(true);
                                                              else
                                                                  cleaner.stop();
                                                          },
                                                          [this] { cleaner.stop(); },
                                                          [this] { return makeCleanerSettings(cleaner); },
                                                          {}});
    WindowRouter::shared().setRootFactory(WindowRouter::Destination::cleaner,
                                          [this]() -> QWidget* { return new CleanerView(cleaner); });
    // The uninstaller stops its measuring and scanning, and closes its window, when switched off.
    AppsModule::shared().installTool(
        FeatureID::uninstaller, {[this](bool on) {
                                     if (on) return;
                                     WindowRouter::shared().close(WindowRouter::Destination::uninstaller);
                                     uninstaller.cancel();
                                 },
                                 [this] { uninstaller.cancel(); },
                                 [] { return makeUninstallerSettings(); },
                                 {}});
    WindowRouter::shared().setRootFactory(WindowRouter::Destination::uninstaller,
                                          [this]() -> QWidget* { return new UninstallerView(uninstaller); });
    // The package manager's queue stops when neither it nor app updates is on, and at the end.
    const auto stopBrew = [this] {
        for (const auto& op : std::vector(homebrew.operations())) homebrew.cancel(op->id);
    };
    AppsModule::shared().installTool(FeatureID::homebrew,
                                     {[this, stopBrew](bool on) {
                                          if (on) return;
                                          WindowRouter::shared().close(WindowRouter::Destination::homebrew);
                                          if (!features.isEnabled(FeatureID::appUpdates)) stopBrew();
                                      },
                                      stopBrew,
                                      [this] { return makeHomebrewSettings(homebrew); },
                                      {}});
    AppsModule::shared().updates().setPackageChannel(homebrewChannel(homebrew));
    WindowRouter::shared().setRootFactory(WindowRouter::Destination::homebrew,
                                          [this]() -> QWidget* { return new HomebrewView(homebrew); });
    // The command bar reaches the clipboard history and the shortcut actions through these.
    CommandModule::setClipboard(&clipboard);
    CommandModule::setSnippets(&snippets);
    CommandToolCatalog::setPerformer([this](ShortcutAction action) { perform(action); });
    CommandToolCatalog::setQuickToggles(&toggles);
    CommandToolCatalog::setClipboard(&clipboard);
    Paster::setOwnChangeSink([this](qint64 count) { clipboard.lastChangeCount = count; });
    // The mixer window shows the system output beside the apps.
    MixerWindowController::shared().attach(&features, &audio);
    // The capture selector's C key copies through the colour picker (format, confirmation, recents).
    CaptureSelector::shared().setColorRecorder(
        [this](const ColorPicker::Sample& sample) { colorPicker.record(sample); });
    // The snippet picker and its own shortcut work on this container's library.
    SnippetMenuController::shared().attach(&snippets, &features);
    clipboardPicker.setSnippets(&snippets);
    SnippetMenuHotKey::shared().attach(
        {Platform::services().hotKeys, &clipboard.filesPreferences(), &shortcuts, &m_hotKeys, &features, [] {
             SnippetMenuController& menu = SnippetMenuController::shared();
             if (menu.isOpen())
                 menu.close();
             else
                 menu.show();
         }});
}

AppServices::~AppServices() {
    InputCoordinator::actionHandler() = nullptr;
    AppsModule::shared().uninstallTool(FeatureID::cleaner);
    WindowRouter::shared().close(WindowRouter::Destination::cleaner);
    WindowRouter::shared().setRootFactory(WindowRouter::Destination::cleaner, {});
    AppsModule::shared().uninstallTool(FeatureID::uninstaller);
    AppsModule::shared().uninstallTool(FeatureID::homebrew);
    AppsModule::shared().updates().setPackageChannel({});
    WindowRouter::shared().close(WindowRouter::Destination::homebrew);
    WindowRouter::shared().setRootFactory(WindowRouter::Destination::homebrew, {});
    WindowRouter::shared().close(WindowRouter::Destination::uninstaller);
    WindowRouter::shared().setRootFactory(WindowRouter::Destination::uninstaller, {});
    if (AppsModule::shared().ports() == &ports) {
        AppsWindows::shared().close(AppsWindows::Destination::ports);
        AppsModule::shared().setPorts(nullptr);
    }
    CommandModule::setClipboard(nullptr);
    CommandModule::setSnippets(nullptr);
    CommandToolCatalog::setPerformer({});
    CommandToolCatalog::setQuickToggles(nullptr);
    CommandToolCatalog::setClipboard(nullptr);
    Paster::setOwnChangeSink({});
    CaptureSelector::shared().setColorRecorder({});
    SnippetMenuHotKey::shared().attach({});
    SnippetMenuController::shared().close();
    SnippetMenuController::shared().attach(nullptr, nullptr);
}

AppServices& AppServices::shared() {
    static AppServices* s = [] {
        auto* services = new AppServices({&Preferences::shared(), &FeatureStore::shared(),
                                          &ShortcutStore::shared(), &Permissions::shared(),
                                          &FrontmostApp::shared(), &HotKeyCenter::shared(), Modules::all()});
        // The window features snap and maximise through the container's window manager.
        WindowDragging::shared().setWindowManager(&services->windows);
        GreenButton::shared().setWindowManager(&services->windows);
        DockPreviewController::setWindowManager(&services->windows);
        for (FeatureModule* module : services->modules()) {
            if (auto* windows = dynamic_cast<WindowsModule*>(module))
                windows->setQuitProtection(&services->quitProtection);
            // Colours picked in the capture selector join the colour picker's record.
            if (auto* capture = dynamic_cast<CaptureModule*>(module)) {
                QPointer<AppServices> weak(services);
                capture->recordColor = [weak](const ColorPicker::Sample& sample) {
                    if (weak) weak->colorPicker.record(sample);
                };
            }
            if (auto* monitor = dynamic_cast<MonitorModule*>(module)) {
                monitor->bind(&services->monitor, &services->alerts, &services->features);
                QPointer<AppServices> weak(services);
                monitor->applyFeatures = [weak] {
                    if (weak) weak->applyFeatures();
                };
                monitor->applyMenuBarReadouts = [weak] {
                    if (weak) weak->applyMenuBarReadouts();
                };
            }
        }
        return services;
    }();
    return *s;
}

void AppServices::start() {
    QPointer<AppServices> self = this;
    features.onChange = [self](FeatureID, bool) {
        if (self) self->applyFeatures();
    };
    shortcuts.setOnChange([self] {
        if (self) self->registerHotKeys();
    });
    m_hotKeys.setHandler([self](ShortcutAction action) {
        if (self) self->perform(action);
    });
    // Automatic link cleaning follows its setting at once.
    connect(&preferences.cleanLinksAutomatically, &SettingSignals::changed, this, [self] {
        if (self) self->applyFeatures();
    });
    applyFeatures();
    applyMenuBarReadouts();
}

void AppServices::applyFeatures() {
    const auto on = [this](FeatureID id) { return features.isEnabled(id); };

    if (on(FeatureID::clipboard)) {
        clipboard.cleanLinks = on(FeatureID::cleanLinks) && preferences.cleanLinksAutomatically.get();
        clipboard.start();
    } else {
        clipboard.stopWatching();
        clipboard.removeAutoClearObservers();
        clipboardPicker.close();
    }
    if (!on(FeatureID::keepAwake) && keepAwake.isActive()) keepAwake.stop();
    KeepAwakeClosedLid::shared().session = &keepAwake;
    KeepAwakeAutomation::shared().setEnabled(on(FeatureID::keepAwake), keepAwake);
    if (!on(FeatureID::timer) && (timer.isRunning() || timer.isPaused())) timer.cancel();
    alerts.setEnabled(on(FeatureID::monitor) && preferences.monitorAlerts.get());
    snippets.setEnabled(on(FeatureID::snippets));
    if (!on(FeatureID::snippets)) SnippetMenuController::shared().close();
    if (!on(FeatureID::sound)) audio.stop();  // switching it on starts nothing here
    if (on(FeatureID::quitProtection) != quitProtection.quitEnabled) {
        quitProtection.quitEnabled = on(FeatureID::quitProtection);
        quitProtection.updateRegistration();
    }
    if (on(FeatureID::mouseScroll) != mouseScroll.isEnabled) {
        mouseScroll.isEnabled = on(FeatureID::mouseScroll);
        if (inputNeedsRefresh) inputNeedsRefresh();
    }
    applyMenuBarReadouts();
    for (FeatureModule* module : m_modules) module->apply(features);
    registerHotKeys();
}

std::vector<std::pair<ShortcutAction, Shortcut>> AppServices::hotKeyList(
    const std::map<ShortcutAction, Shortcut>& bindings, const FeatureStore& features) {
    std::vector<std::pair<ShortcutAction, Shortcut>> list;
    for (ShortcutAction action : ShortcutActions::all()) {
        const auto it = bindings.find(action);
        if (it == bindings.end()) continue;
        const std::optional<FeatureID> gate = feature(action);
        if (action != ShortcutAction::togglePanel && gate && !features.isEnabled(*gate)) continue;
        list.emplace_back(action, it->second);
    }
    return list;
}

void AppServices::suspendHotKeysForRecording(bool recording) {
    m_hotKeys.setSuspended(recording);
    if (recording)
        m_hotKeys.unregisterAll();
    else
        registerHotKeys();
}

void AppServices::registerHotKeys() {
    m_hotKeys.registerHotKeys(hotKeyList(shortcuts.bindings(), features));
    // After the global actions: a combination one of them holds stays theirs.
    if (!m_hotKeys.isSuspended()) SnippetMenuHotKey::shared().applyForFeature();
}

void AppServices::perform(ShortcutAction action) {
    for (FeatureModule* module : m_modules)
        if (module->perform(action)) return;

    switch (action) {
        case ShortcutAction::togglePanel:
            if (togglePanel) togglePanel();
            return;
        case ShortcutAction::clipboardPicker:
            if (clipboardPicker.panel() && clipboardPicker.panel()->isVisible())
                clipboardPicker.close();
            else
                clipboardPicker.show(ClipboardPickerController::Mode::clipboard);
            return;
        case ShortcutAction::plainPaste: PlainPaste::perform(clipboard); return;
        case ShortcutAction::colorPicker: colorPicker.pick(); return;
        case ShortcutAction::textGrab: TextGrab::start(); return;
        case ShortcutAction::keepAwake: {
            const bool wasActive = keepAwake.isActive();
            keepAwake.toggle();
            if (keepAwake.isActive())
                HUD::show(QStringLiteral("Keeping your computer awake"),
                          QStringLiteral("cup.and.heat.waves.fill"));
            else if (wasActive)
                HUD::show(QStringLiteral("Keep awake off"), QStringLiteral("cup.and.saucer"));
            // A refused start has said so itself.
            return;
        }
        case ShortcutAction::restore: report(windows.restore()); return;
        case ShortcutAction::nextDisplay: report(windows.moveToDisplay(true)); return;
        case ShortcutAction::previousDisplay: report(windows.moveToDisplay(false)); return;
        default: break;
    }
    if (auto layout = WindowManager::layoutFromRaw(rawValue(action))) {
        report(windows.apply(*layout));
        return;
    }
    reportUnavailable(action);
}

void AppServices::reportUnavailable(ShortcutAction action) {
    // A shortcut that takes the keys must never do nothing in silence.
    QString why = QStringLiteral("This isn't available on this computer yet");
    if (action == ShortcutAction::micMute)
        why = QStringLiteral("Quillmar can't control the microphone on this computer yet");
    else if (action == ShortcutAction::switchOutput)
        why = QStringLiteral("Quillmar can't switch the sound output on this computer yet");
    HUD::show(title(action), QStringLiteral("exclamationmark.triangle"), why);
}

void AppServices::applyMenuBarReadouts() {
    const bool wanted =
        features.isEnabled(FeatureID::monitor) &&
        (preferences.menuBarCPU.get() || preferences.menuBarMemory.get() || preferences.menuBarNetwork.get());
    if (wanted)
        monitor.claim(QStringLiteral("menubar"));
    else
        monitor.release(QStringLiteral("menubar"));
}

void AppServices::report(std::optional<WindowManager::Failure> failure) {
    if (!failure || *failure == WindowManager::Failure::notMovable) return;
    if (*failure == WindowManager::Failure::noWindow) {
        HUD::show(QStringLiteral("No window to move"), QStringLiteral("macwindow"));
        return;
    }
    HUD::show(QStringLiteral("Allow window control"), QStringLiteral("accessibility"),
              QStringLiteral("Quillmar needs it to move windows"));
    permissions.request(PermissionKind::accessibility);
}

void AppServices::applyLayout(WindowManager::Layout layout) { report(windows.apply(layout)); }

bool AppServices::launchesAtLogin() const {
    return Platform::services().loginItems->status() == Platform::LoginItems::Status::enabled;
}

void AppServices::setLaunchesAtLogin(bool on) {
    auto& items = *Platform::services().loginItems;
    QString error;
    const bool ok = on ? items.registerApp(&error) : items.unregisterApp(&error);
    if (!ok) {
        HUD::show(QStringLiteral("Couldn't change login item"), QStringLiteral("exclamationmark.triangle"),
                  error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    }
}

}  // namespace quillmar
