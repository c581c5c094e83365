#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"
#include "Platform/DesktopSession.h"
#include "Settings/SettingsAppEntry.h"
#include "Settings/SettingsSelection.h"

#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QWidget;

namespace quillmar {

/// What feature areas lend the settings window without the window depending on
/// them; the composition root fills it in at start.
struct SettingsContributions {
    /// Inspector content of features that no module page covers.
    std::map<FeatureID, std::function<QWidget*()>> featureContent;
    /// A small picture before a shortcut's title (a window layout shows where it
    /// puts the window); null, or returning null, for none.
    std::function<QWidget*(ShortcutAction, QWidget* parent)> shortcutGlyph;
    /// Restarts the application; false when it could not.
    std::function<bool()> relaunch;
    /// Makes every feature's settings known to the store (their owners make them on first
    /// use), so that a backup is judged, read and written with all of them.
    std::function<void()> knowEverySetting;

    static SettingsContributions& shared();
};

class ClipboardStore;
class ScratchpadStore;
class Snippets;
class KeepAwake;
class FeatureModule;
class FeatureStore;
class HotKeyCenter;
class Permissions;
class Preferences;
class ShortcutStore;
class ShortcutRecorder;
enum class ShortcutAction;

/// The haptic patterns the settings surfaces play.
enum class HapticPattern { generic, levelChange };

/// What settings views read from their surroundings: the shared stores, the
/// module registry and the few application calls they make. The application
/// builds one from its service container; tests build one over fresh stores.
///
/// Views capture the environment that is current when they are built, so a
/// module page built inside the settings window sees the window's stores and
/// its feature focus without having to be handed them.
struct SettingsEnvironment {
    FeatureStore* features = nullptr;
    Preferences* preferences = nullptr;
    ShortcutStore* shortcuts = nullptr;
    Permissions* permissions = nullptr;
    /// The clipboard history, for its settings page.
    ClipboardStore* clipboard = nullptr;
    /// The scratchpad's notes, for its settings page.
    ScratchpadStore* scratchpad = nullptr;
    /// The snippet library, for its settings page.
    Snippets* snippets = nullptr;
    /// The keep-awake session, for its settings page.
    KeepAwake* keepAwake = nullptr;
    /// The registered hot keys, to tell which shortcuts the desktop refused.
    HotKeyCenter* hotKeys = nullptr;
    /// The feature modules in registry order.
    std::function<std::vector<FeatureModule*>()> modules;
    /// The open-settings sequence: record the selection, open or raise the
    /// window, tell an open window to apply it.
    std::function<void(const SettingsSelection&)> openSettings;
    /// The window router's current settings selection (what a new or
    /// notified settings window shows).
    std::function<SettingsSelection()> routedSelection;
    /// Login-item registration: current status and the change (which reports
    /// its own failure).
    std::function<bool()> launchesAtLogin;
    std::function<void(bool)> setLaunchesAtLogin;
    /// Plays a haptic pattern; absent where the hardware has none.
    std::function<void(HapticPattern)> haptic;
    /// Closes the onboarding window through the window router.
    std::function<void()> closeOnboarding;
    /// Quits and starts the application again (after a new screen grant).
    std::function<void()> relaunch;
    /// Whether this process may capture the screen now, asked without a prompt.
    std::function<bool()> screenCapturePreflight;
    /// What cannot work on this desktop and why; unset asks the session itself.
    std::function<std::vector<Platform::DesktopSession::Limitation>()> desktopLimitations;
    /// The feature a settings inspector focuses on; module pages show only
    /// that feature's sections and hide its own switch row.
    std::optional<FeatureID> settingsFocus;

    /// The environment views built now should use: the innermost scope's, else
    /// the shared one.
    static const SettingsEnvironment& current();
    /// The application's environment; set once at start-up.
    static void setShared(const SettingsEnvironment& env);
    static bool hasShared();

    /// Makes `env` current while it lives.
    class Scope {
    public:
        explicit Scope(const SettingsEnvironment& env);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    /// Module settings pages in registry and page order, for navigation.
    std::vector<ModulePageInfo> modulePages() const;
    /// Why `feature` cannot work on this desktop, from its owning module; empty when it can.
    QString unavailableReason(FeatureID feature) const;
    /// Whether `feature`'s settings stay on view while it cannot work, from its owning module.
    bool showsPageWhileUnavailable(FeatureID feature) const;
    /// Plays `pattern` when the user's haptics preference allows it.
    void playHaptic(HapticPattern pattern) const;
    /// Opens the settings window at a module's page ("apps.cleaner"), also when it is open elsewhere.
    void openModulePage(const QString& page) const;
};

/// The settings content of a feature: the built-in colour picker and window
/// layout pages, else the first page of its owning module that lists it.
/// Returns a builder, or none when the feature has nothing to set up.
std::optional<std::function<QWidget*()>> settingsContent(FeatureID feature, const SettingsEnvironment& env);

/// A shortcut recorder for `action` that reads and writes the environment's shortcut store.
ShortcutRecorder* shortcutRecorder(const SettingsEnvironment& env, ShortcutAction action);

}  // namespace quillmar
