#include "App/AppDelegate.h"

#include "App/AppServices.h"
#include "App/Integrations.h"
#include "App/MemoryRelease.h"
#include "App/Modules.h"
#include "App/NotificationRouter.h"
#include "App/OnboardingWindow.h"
#include "App/StatusItemController.h"
#include "App/StoreNoticeWindow.h"
#include "Base/KeyRecording.h"
#include "Core/AppPresence.h"
#include "Core/DefaultsStore.h"
#include "Core/FeatureModule.h"
#include "Core/HUD.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/WindowRouter.h"
#include "Features/AppUpdates/Shared/AppsWindows.h"
#include "Features/Island/IslandHub.h"
#include "Features/Mixer/MixerModule.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadViews.h"
#include "Features/Sound/MicrophoneTools.h"
#include "Features/Tools/Agents/AgentWindow.h"
#include "Features/Tools/Backup/SettingsBackupActions.h"
#include "Platform/Notifications/Notifications.h"
#include "Platform/Platform.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"
#include "Settings/SettingsWindow.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace quillmar {

namespace {

/// The selection the settings window shows, kept where the open-settings
/// sequence records it.
SettingsSelection& routedSettingsSelection() {
    static SettingsSelection selection;
    return selection;
}

/// Puts the settings and onboarding views into their windows and gives every
/// settings view the container's stores.
void installWindowViews(AppServices& services) {
    WindowRouter& router = WindowRouter::shared();
    router.setRootFactory(WindowRouter::Destination::settings, [] { return new SettingsWindow(); });
    router.setRootFactory(WindowRouter::Destination::onboarding, [] { return new OnboardingWindow(); });
    QPointer<AppServices> notes = &services;
    router.setRootFactory(WindowRouter::Destination::scratchpad, [notes]() -> QWidget* {
        return notes ? new ScratchpadView(notes->scratchpad) : nullptr;
    });
    QuickNoteController::shared().configure(&services.scratchpad, &services.features, [] {
        WindowRouter::shared().open(WindowRouter::Destination::scratchpad);
    });
    QObject::connect(&router, &WindowRouter::openSettingsRequested, &router,
                     [] { OpenSettingsNotification::shared().post(); });

    SettingsEnvironment env = SettingsEnvironment::current();
    env.features = &services.features;
    env.preferences = &services.preferences;
    env.shortcuts = &services.shortcuts;
    env.permissions = &services.permissions;
    env.clipboard = &services.clipboard;
    env.scratchpad = &services.scratchpad;
    env.snippets = &services.snippets;
    env.keepAwake = &services.keepAwake;
    env.relaunch = [] {
        if (!SettingsBackupActions::relaunch())
            HUD::show(QStringLiteral("Couldn't relaunch Quillmar"),
                      QStringLiteral("exclamationmark.triangle"),
                      QStringLiteral("Quit and open Quillmar again"));
    };
    env.hotKeys = &services.hotKeyCenter();
    env.modules = [] { return Modules::all(); };
    env.openSettings = [](const SettingsSelection& selection) {
        openSettings(
            routedSettingsSelection(), [] { WindowRouter::shared().openSettings(); }, selection);
    };
    env.routedSelection = [] { return routedSettingsSelection(); };
    QPointer<AppServices> container = &services;
    env.launchesAtLogin = [container] { return container && container->launchesAtLogin(); };
    env.setLaunchesAtLogin = [container](bool on) {
        if (container) container->setLaunchesAtLogin(on);
    };
    env.closeOnboarding = [] { WindowRouter::shared().close(WindowRouter::Destination::onboarding); };
    SettingsEnvironment::setShared(env);
}

}  // namespace

QuillmarUpdater& QuillmarUpdater::shared() {
    static QuillmarUpdater s;
    return s;
}

void QuillmarUpdater::checkForUpdates() {
    // Without a controller there is nothing to ask.
    if (!controller) return;
    QMetaObject::invokeMethod(controller, "checkForUpdates");
}

AppDelegate::AppDelegate(AppServices* services) : m_services(services) {
    m_updateCheck.setSingleShot(true);
    m_updateCheck.setInterval(3000);
    connect(&m_updateCheck, &QTimer::timeout, this, [] { QuillmarUpdater::shared().checkForUpdates(); });
    m_onboarding.setSingleShot(true);
    m_onboarding.setInterval(400);
    connect(&m_onboarding, &QTimer::timeout, this,
            [] { WindowRouter::shared().open(WindowRouter::Destination::onboarding); });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
    if (!m_services) m_services = &AppServices::shared();
    AppServices& services = *m_services;
    step("container");

    // What the stores set aside while loading shows at once, and stays above
    // the onboarding that a reset of the settings brings back.
    m_storeNotice = std::make_unique<StoreNoticeWindow>();
    m_storeNotice->keepAbove = [] {
        return WindowRouter::shared().window(WindowRouter::Destination::onboarding);
    };
    connect(&WindowRouter::shared(), &WindowRouter::opened, m_storeNotice.get(),
            [notice = m_storeNotice.get()](WindowRouter::Destination d) {
                if (d == WindowRouter::Destination::onboarding) notice->restack();
            });

    MemoryRelease::install();
    QuillmarUpdater::shared();  // stays without a controller in this build
    step("updater");
    // Only the exact switch counts; given twice it still schedules one check.
    if (arguments.contains(QStringLiteral("--check-for-updates"))) m_updateCheck.start();

    AppPresence::start();
    AppPresence::shared().reactivatePrevious = AppPresence::handBackTo(services.frontmost);
    step("presence");

    services.start();
    step("start");
    // Shortcut recorders take the keyboard while they record.
    AppServices* container = &services;
    KeyRecording::setHooks([container] { container->suspendHotKeysForRecording(true); },
                           [container] { container->suspendHotKeysForRecording(false); });

    m_statusItem = std::make_unique<StatusItemController>(services);
    m_statusItem->openSettings = [] {
        openSettings(
            routedSettingsSelection(), [] { WindowRouter::shared().openSettings(); },
            SettingsSelection::page(SettingsPage::general));
    };
    step("statusItem");

    QPointer<StatusItemController> item = m_statusItem.get();
    services.togglePanel = [item] {
        if (item) item->toggle();
    };
    step("togglePanel");

    IslandHub::shared().attach(&services.timer, &services.keepAwake);
    QPointer<AppServices> performer = &services;
    IslandHub::shared().attachControls(&services.toggles, [performer](ShortcutAction action) {
        if (performer) performer->perform(action);
    });
    MicrophoneTools& microphone = MixerModule::shared().microphone();
    IslandHub::shared().attachMicrophone([mic = QPointer<MicrophoneTools>(&microphone)](bool muted) {
        if (mic) mic->applyMute(muted, true);
    });
    QObject::connect(&microphone, &MicrophoneTools::changed, &IslandHub::shared(),
                     &IslandHub::microphoneChanged);
    Integrations::start();
    step("integrations");

    WindowRouter& router = WindowRouter::shared();
    Preferences* preferences = &services.preferences;
    router.completeOnboarding = [preferences] { preferences->hasCompletedOnboarding.set(true); };
    Permissions* permissions = &services.permissions;
    router.beginPermissionWatch = [permissions] { permissions->beginWatching(); };
    router.endPermissionWatch = [permissions] { permissions->endWatching(); };
    installWindowViews(services);

    NotificationRouter& notifications = NotificationRouter::shared();
    notifications.showPanel = [item] {
        if (item) item->show();
    };
    notifications.openCleaner = [] { WindowRouter::shared().open(WindowRouter::Destination::cleaner); };
    notifications.showAgentWindow = [] { AgentWindowController::shared().show(); };
    notifications.openAppsWindow = [](NotificationRouter::Route route) {
        AppsWindows::shared().open(route == NotificationRouter::Route::appsUpdates
                                       ? AppsWindows::Destination::updates
                                       : AppsWindows::Destination::messaging);
    };
    Platform::services().notifications->setResponseHandler(
        [](const QString& identifier, bool defaultAction, std::function<void()> done) {
            NotificationRouter::shared().didReceive(identifier, defaultAction, std::move(done));
        });
    step("notifications");

    if (!services.preferences.hasCompletedOnboarding.get()) {
        m_onboarding.start();
        step("onboardingScheduled");
    }
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) return true;
    if (m_statusItem) m_statusItem->show();
    return false;
}

QString AppDelegate::reopen() {
    // The one the user would see in front: a modal question, the active window, else any.
    QWidget* front = nullptr;
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (!front && AppPresence::counts(w) && w->isVisible()) front = w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!front && AppPresence::counts(w) && w->isVisible()) front = w;
    if (!applicationShouldHandleReopen(front != nullptr))
        return m_statusItem && m_statusItem->isPanelShown() ? QStringLiteral("its panel was opened")
                                                            : QString();
    // With a window of ours on screen a relaunch brings that forward, not the panel.
    AppPresence::show(front);
    return QStringLiteral("its window \"%1\" was brought to the front").arg(front->windowTitle());
}

void AppDelegate::saveWork() {
    if (!m_services) return;
    AppServices& services = *m_services;
    services.clipboard.flush();
    step("clipboardFlushed");
    if (services.scratchpad.isSavePending()) {
        services.scratchpad.flush();
        step("scratchpadSaved");
    }
    // Before the settings file is written: some modules keep their data in it.
    for (FeatureModule* module : services.modules()) module->saveWork();
    step("modulesSaved");
}

void AppDelegate::applicationWillTerminate() {
    if (!m_services) return;
    AppServices& services = *m_services;
    services.keepAwake.stop();
    step("keepAwakeStopped");
    saveWork();
    for (FeatureModule* module : services.modules()) module->shutdown();
    step("modulesShutDown");
}

}  // namespace quillmar
