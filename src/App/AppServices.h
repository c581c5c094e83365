#pragma once

#include "Base/Shortcut.h"
#include "Features/Cleaner/Cleaner.h"
#include "Features/Clipboard/ClipboardPickerController.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Features/Homebrew/Homebrew.h"
#include "Features/Input/MouseScroll.h"
#include "Features/KeepAwake/KeepAwake.h"
#include "Features/Monitor/MonitorAlerts.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/TopProcesses.h"
#include "Features/Ports/PortsStore.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Features/QuitApps/QuitProtection.h"
#include "Features/QuitApps/RunningApps.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Sound/AudioDevices.h"
#include "Features/Timer/CountdownTimer.h"
#include "Features/Uninstaller/Uninstaller.h"
#include "Features/WindowLayout/WindowManager.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

class FeatureModule;
class FeatureStore;
class FrontmostApp;
class HotKeyCenter;
class Permissions;
class Preferences;
class ShortcutStore;

/// The one object through which the application reaches its long-lived
/// services. It starts and stops its own services as features are switched,
/// runs global shortcut actions the modules leave, holds the menu-bar
/// readouts' claim on the monitor, and keeps the login item.
class AppServices : public QObject {
    Q_OBJECT
public:
    /// What the container is built on; tests pass fresh stores and fake modules.
    struct Dependencies {
        Preferences* preferences;
        FeatureStore* features;
        ShortcutStore* shortcuts;
        Permissions* permissions;
        FrontmostApp* frontmost;
        HotKeyCenter* hotKeys;
        std::vector<FeatureModule*> modules;
    };

    explicit AppServices(Dependencies deps);
    ~AppServices() override;
    /// The process's container over the shared stores and `Modules::all()`.
    static AppServices& shared();

    // Shared instances the container refers to.
    Preferences& preferences;
    FeatureStore& features;
    ShortcutStore& shortcuts;
    Permissions& permissions;
    FrontmostApp& frontmost;

    // Services the container owns, created in this order.
    SystemMonitor monitor;
    MonitorAlerts alerts{&monitor};
    TopProcesses topProcesses;
    KeepAwake keepAwake;
    QuickToggles toggles;
    AudioDevices audio;
    CountdownTimer timer;
    RunningApps runningApps;
    ClipboardStore clipboard{ClipboardStore::Setup{{}, &preferences, &frontmost, {}}};
    ColorPicker colorPicker;
    ScratchpadStore scratchpad;
    PortsStore ports;
    Cleaner cleaner;
    Uninstaller uninstaller;
    Snippets snippets;
    Homebrew homebrew;
    WindowManager windows;
    QuitProtection quitProtection;
    MouseScroll mouseScroll;
    ClipboardPickerController clipboardPicker{clipboard, features};

    /// Shows or hides the drop-down panel; set once the status item exists.
    std::function<void()> togglePanel;
    /// Asks the input engine to refresh its configuration (merged per turn).
    std::function<void()> inputNeedsRefresh;

    const std::vector<FeatureModule*>& modules() const { return m_modules; }

    /// Subscribes to feature and shortcut changes and applies the features once.
    void start();
    void applyFeatures();
    void registerHotKeys();
    /// The hot keys the container registers, and which the desktop refused.
    HotKeyCenter& hotKeyCenter() { return m_hotKeys; }
    /// While a shortcut recorder records: hot keys suspended and unregistered;
    /// afterwards resumed and registered again.
    void suspendHotKeysForRecording(bool recording);
    /// The hot keys for `bindings`: every bound action in catalogue order, the
    /// panel toggle always, any other only while its gating feature is on.
    static std::vector<std::pair<ShortcutAction, Shortcut>> hotKeyList(
        const std::map<ShortcutAction, Shortcut>& bindings, const FeatureStore& features);
    void perform(ShortcutAction action);
    /// Tells the user, in the HUD, why a shortcut's action did nothing.
    static void reportUnavailable(ShortcutAction action);
    void applyMenuBarReadouts();
    void report(std::optional<WindowManager::Failure> failure);
    void applyLayout(WindowManager::Layout layout);

    bool launchesAtLogin() const;
    void setLaunchesAtLogin(bool on);

private:
    HotKeyCenter& m_hotKeys;
    std::vector<FeatureModule*> m_modules;
};

}  // namespace quillmar
