#pragma once

#include "Base/Shortcut.h"
#include "Core/FeatureID.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quillmar {

class FeatureStore;

/// A page that a module adds to the settings window.
struct ModuleSettingsPage {
    /// Unique among all modules' pages.
    QString id;
    QString title;
    QString symbol;
    /// The features the page configures.
    std::vector<FeatureID> features;
    /// Builds the page's view; the settings window takes ownership of it.
    std::function<QWidget*()> content;
};

/// An action that a module offers in the panel's tools tab and the command bar.
struct PanelAction {
    /// Unique among one module's actions.
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QString symbol;
    /// The feature that must be on for the action to be offered.
    FeatureID feature;
    /// The global shortcut action that does the same thing, if there is one.
    std::optional<ShortcutAction> shortcut;
    /// Whether running the action closes the drop-down panel.
    bool closesPanel = false;
    std::function<void()> perform;
    /// Other words a person looks the action up by, such as the heading its window shows.
    QStringList keywords = {};
};

/// One feature area: owns a group of features, follows the enabled set, may
/// take global shortcut actions, and contributes settings pages and panel
/// actions. Modules live for the whole process; every call is on the main thread.
class FeatureModule {
public:
    virtual ~FeatureModule() = default;

    /// The features this module owns; constant for the module's life.
    virtual const std::vector<FeatureID>& features() const = 0;
    /// Brings the module's own services in line with the enabled set.
    virtual void apply(FeatureStore& store) = 0;
    /// Handles a global shortcut action; true when the module took it.
    virtual bool perform(ShortcutAction action) = 0;
    virtual std::vector<ModuleSettingsPage> settingsPages() const = 0;
    /// Most modules offer nothing in the panel.
    virtual std::vector<PanelAction> panelActions() const { return {}; }
    /// Why one of this module's features cannot work on this desktop; empty when it can.
    /// Such a feature is shown off with the reason and cannot be switched on.
    virtual QString unavailableReason(FeatureID) const { return {}; }
    /// Whether such a feature's settings stay on view (its page says why and greys what
    /// cannot work) rather than giving way to a note.
    virtual bool showsPageWhileUnavailable(FeatureID) const { return false; }
    /// Writes at once what the module holds unsaved, with no window or display needed: at
    /// termination before `shutdown`, and when the display went away under the process.
    virtual void saveWork() {}
    /// Releases what the module holds; called once when the application terminates.
    virtual void shutdown() = 0;

protected:
    FeatureModule() = default;
    FeatureModule(const FeatureModule&) = delete;
    FeatureModule& operator=(const FeatureModule&) = delete;
};

/// The application's modules, in the order in which they are asked everywhere:
/// apply after each change of the enabled set, perform for a shortcut action
/// until one takes it, and shutdown at termination. The composition root installs
/// the list at start; until then it is empty.
namespace FeatureModules {

using Provider = const std::vector<FeatureModule*>& (*)();
void install(Provider provider);
const std::vector<FeatureModule*>& all();

/// The first module of `all()` (or of `list`) that owns `feature`, or null.
FeatureModule* module(FeatureID owning);
FeatureModule* module(const std::vector<FeatureModule*>& list, FeatureID owning);

/// Offers `action` to each module of `all()` (or of `list`) in order until one
/// takes it; returns that module, or null when every module declined.
FeatureModule* perform(ShortcutAction action);
FeatureModule* perform(const std::vector<FeatureModule*>& list, ShortcutAction action);

}  // namespace FeatureModules

}  // namespace quillmar
