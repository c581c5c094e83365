#include "Features/WindowLayout/WindowsModule.h"

#include "Core/FeatureStore.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Features/QuitApps/ProtectionSettingsView.h"
#include "Features/QuitApps/QuitOnClose.h"
#include "Features/QuitApps/QuitProtection.h"
#include "Features/WindowLayout/DockClicks.h"
#include "Features/WindowLayout/DockPreview.h"
#include "Features/WindowLayout/DockSupport.h"
#include "Features/WindowLayout/GreenButton.h"
#include "Features/WindowLayout/SnapOverlay.h"
#include "Features/WindowLayout/SwitcherController.h"
#include "Features/WindowLayout/SystemSwitcherTakeover.h"
#include "Features/WindowLayout/WindowDragging.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Features/WindowLayout/WindowsSettingsPages.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quillmar {

const std::vector<FeatureID>& WindowsModule::features() const {
    static const std::vector<FeatureID> list{
        FeatureID::appSwitcher,    FeatureID::dockPreview,     FeatureID::dockClicks,
        FeatureID::maximizeButton, FeatureID::dragSnap,        FeatureID::fixedSpaces,
        FeatureID::quitOnClose,    FeatureID::closeProtection, FeatureID::quitProtection};
    return list;
}

void WindowsModule::apply(FeatureStore& store) {
    // The Space order has no engine here: it says why instead (unavailableReason).
    // The Dock features run whenever they are on; without a dock whose icons can be
    // read they find nothing under the pointer, and their reason says so.
    DockSupport::refreshAvailability();
    // A task bar that starts, quits or becomes readable changes what the settings say.
    static QMetaObject::Connection announcing;
    if (!announcing)
        announcing =
            QObject::connect(&DockAvailability::shared(), &DockAvailability::changed, &store, [&store] {
                store.announceAvailability(FeatureID::dockPreview);
                store.announceAvailability(FeatureID::dockClicks);
            });
    DockPreviewController::shared().setEnabled(store.isEnabled(FeatureID::dockPreview));
    DockClicks::shared().setEnabled(store.isEnabled(FeatureID::dockClicks));

    // Created first, so that keys left taken by an earlier run are given back.
    SwitcherController::shared().takeover();
    SwitcherController::shared().setEnabled(store.isEnabled(FeatureID::appSwitcher));
    // Where no zoom-button click can be seen, the presses are left alone rather than held.
    GreenButton::shared().setEnabled(store.isEnabled(FeatureID::maximizeButton) &&
                                     GreenButton::unavailableReason().isEmpty());
    QuitOnClose::shared().setEnabled(store.isEnabled(FeatureID::quitOnClose));
    if (store.isEnabled(FeatureID::dragSnap)) {
        const WindowsPreferences& prefs = WindowsPreferences::shared();
        WindowDragging::shared().configure(prefs.snapEdges.get(),
                                           prefs.dragMove.get() || prefs.dragResize.get());
    } else {
        WindowDragging::shared().configure(false, false);
    }
    if (QuitProtection* q = m_quitProtection) {
        if (q->quitEnabled != store.isEnabled(FeatureID::quitProtection)) {
            q->quitEnabled = store.isEnabled(FeatureID::quitProtection);
            q->updateRegistration();
        }
        if (q->closeEnabled != store.isEnabled(FeatureID::closeProtection)) {
            q->closeEnabled = store.isEnabled(FeatureID::closeProtection);
            q->updateRegistration();
        }
    }
}

void WindowsModule::setQuitProtection(QuitProtection* protection) {
    m_quitProtection = protection;
    auto& switcher = SwitcherController::shared();
    QPointer<QuitProtection> guard(protection);
    switcher.hooks().guards = [guard](bool quit, const std::optional<QString>& bundleID) {
        return guard && guard->guards(quit ? GuardedShortcut::quit : GuardedShortcut::close, bundleID);
    };
    switcher.hooks().cancelGuards = [guard] {
        if (guard) guard->cancelPending();
    };
    if (protection)
        protection->hooks().switcherActive = [] { return SwitcherController::shared().sessionActive(); };
}

QString WindowsModule::unavailableReason(FeatureID feature) const {
    switch (feature) {
        case FeatureID::dockPreview:
        case FeatureID::dockClicks: return DockSupport::iconsUnavailableReason();
        case FeatureID::fixedSpaces: return DockSupport::spaceOrderReason();
        case FeatureID::maximizeButton: return GreenButton::unavailableReason();
        // The switcher lists what the desktop lists; where it lists no windows, it says why.
        case FeatureID::appSwitcher:
            return Platform::services().workspace->applicationListUnavailableReason();
        default: return {};
    }
}

bool WindowsModule::perform(ShortcutAction) {
    // The layouts are the container's; this module takes no shortcut action.
    return false;
}

std::vector<ModuleSettingsPage> WindowsModule::settingsPages() const {
    return {
        ModuleSettingsPage{u"windows.switcher"_s,
                           u"App switcher"_s,
                           u"rectangle.on.rectangle"_s,
                           {FeatureID::appSwitcher},
                           [] { return static_cast<QWidget*>(new SwitcherSettingsView); }},
        ModuleSettingsPage{u"windows.dock"_s,
                           u"Dock and desktops"_s,
                           u"dock.rectangle"_s,
                           {FeatureID::dockPreview, FeatureID::dockClicks, FeatureID::fixedSpaces},
                           [] { return static_cast<QWidget*>(new DockSettingsView); }},
        ModuleSettingsPage{u"windows.snapping"_s,
                           u"Window snapping"_s,
                           u"rectangle.split.2x2"_s,
                           {FeatureID::dragSnap, FeatureID::maximizeButton},
                           [] { return static_cast<QWidget*>(new SnappingSettingsView); }},
        ModuleSettingsPage{u"windows.protection"_s,
                           u"Quit and close protection"_s,
                           u"hand.raised"_s,
                           {FeatureID::quitProtection, FeatureID::closeProtection},
                           [] { return static_cast<QWidget*>(new ProtectionSettingsView); }},
        ModuleSettingsPage{u"windows.quitOnClose"_s,
                           u"Quit on close"_s,
                           u"xmark.square"_s,
                           {FeatureID::quitOnClose},
                           [] { return static_cast<QWidget*>(new QuitOnCloseSettingsView); }},
    };
}

std::vector<PanelAction> WindowsModule::panelActions() const {
    std::vector<PanelAction> actions;
    PanelAction switcher;
    switcher.id = u"windows.switcher"_s;
    switcher.title = u"Switch windows"_s;
    switcher.symbol = u"rectangle.on.rectangle"_s;
    switcher.feature = FeatureID::appSwitcher;
    switcher.perform = [] {
        auto& switcher = SwitcherController::shared();
        if (switcher.isEnabled() && !switcher.sessionActive()) switcher.begin(false, true);
    };
    actions.push_back(std::move(switcher));
    const Platform::AppRef app = FrontmostApp::shared().last();
    if (app && !Platform::services().workspace->isDesktopShell(app) && !app->bundleIdentifier().isEmpty()) {
        const QString id = app->bundleIdentifier();
        const QString name = app->localizedName().isEmpty() ? u"App"_s : app->localizedName();
        const bool listed = WindowsPreferences::shared().quitOnCloseApps.get().contains(id);
        PanelAction action;
        action.id = u"windows.quitOnClose"_s;
        action.title = listed ? u"Keep "_s + name + u" open"_s : u"Quit "_s + name + u" on close"_s;
        action.symbol = listed ? u"xmark.square.fill"_s : u"xmark.square"_s;
        action.feature = FeatureID::quitOnClose;
        action.closesPanel = false;
        action.perform = [id, name] {
            auto& setting = WindowsPreferences::shared().quitOnCloseApps;
            QStringList list = setting.get();
            if (list.contains(id)) {
                list.removeAll(id);
                setting.set(list);
                QuitOnClose::shared().sync();
                HUD::show(name + u" stays open"_s, u"xmark.square"_s,
                          u"Closing its last window won't quit it"_s);
            } else {
                list.append(id);
                setting.set(list);
                QuitOnClose::shared().sync();
                HUD::show(name + u" quits on close"_s, u"xmark.square.fill"_s,
                          u"When you close its last window"_s);
            }
        };
        actions.push_back(std::move(action));
    }
    return actions;
}

void WindowsModule::shutdown() {
    DockPreviewController::shared().hide();
    SnapOverlay::shared().hide();
    if (SwitcherController::shared().sessionActive()) SwitcherController::shared().end();
    SwitcherController::shared().takeover().update(false);
}

}  // namespace quillmar
