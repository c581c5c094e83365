#include "Features/Island/IslandModule.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/IslandSettingsPages.h"
#include "Features/Island/Mirror/MirrorCamera.h"
#include "Features/Island/Mirror/MirrorWindow.h"
#include "Features/Island/Services/IslandFileTray.h"
#include "Features/Island/Window/IslandController.h"
#include "Platform/DesktopSession.h"
#include "Settings/SettingsEnvironment.h"

#include <QGuiApplication>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quillmar {

IslandModule& IslandModule::shared() {
    static IslandModule module;
    return module;
}

IslandModule::IslandModule() = default;
IslandModule::~IslandModule() = default;

IslandController& IslandModule::controller() {
    dropReplacedController();
    if (!m_controller) {
        IslandController::Context c;
        c.settings = &IslandSettings::shared();
        c.features = &FeatureStore::shared();
        c.hub = &IslandHub::shared();
        c.hapticsEnabled = [] { return Preferences::shared().hapticsEnabled.get(); };
        // Closing the camera page lets the camera go at once, before its page is taken down.
        c.stopCamera = [this] {
            if (m_islandCamera) m_islandCamera->stop();
        };
        m_controller = std::make_unique<IslandController>(c);
    }
    return *m_controller;
}

MirrorCamera& IslandModule::islandCamera() {
    if (!m_islandCamera) m_islandCamera = std::make_unique<MirrorCamera>();
    return *m_islandCamera;
}

MirrorWindowController& IslandModule::mirrorWindow() {
    if (!m_mirrorWindow)
        m_mirrorWindow =
            std::make_unique<MirrorWindowController>(MirrorSettings::shared(), DefaultsStore::standard());
    return *m_mirrorWindow;
}

void IslandModule::showMirrorWindow() {
    if (FeatureStore::shared().isEnabled(FeatureID::cameraPreview)) mirrorWindow().show();
}

const std::vector<FeatureID>& IslandModule::features() const {
    static const std::vector<FeatureID> list{FeatureID::island, FeatureID::cameraPreview};
    return list;
}

void IslandModule::dropReplacedController() {
    // The shared hub follows the standard store; islands built over a hub that was replaced
    // read settings that are gone, so they go too and the island starts again over the new one.
    if (!m_controller || m_controller->context().hub == &IslandHub::shared()) return;
    m_controller->stop();
    m_controller.reset();
    m_islandOn = false;
}

void IslandModule::apply(FeatureStore& store) {
    dropReplacedController();
    const bool wanted = store.isEnabled(FeatureID::island);
    if (wanted && !m_islandOn) {
        m_islandOn = true;
        // Every settings change except the last page rebuilds the islands at once.
        IslandSettings::shared().onChange = [this] {
            if (!m_islandOn) return;
            IslandHub::shared().configure(true);
            controller().rebuild();
        };
        startController();
    } else if (!wanted && m_islandOn) {
        m_islandOn = false;
        ++m_startRequest;
        IslandSettings::shared().onChange = nullptr;
        controller().stop();
        if (m_islandCamera) m_islandCamera->stop();
    }
    IslandHub::shared().configure(m_islandOn);
    if (!store.isEnabled(FeatureID::cameraPreview) && m_mirrorWindow) m_mirrorWindow->close();
}

bool IslandModule::perform(ShortcutAction action) {
    if (action != ShortcutAction::cameraPreview) return false;
    if (FeatureStore::shared().isEnabled(FeatureID::cameraPreview)) {
        if (m_mirrorWindow && m_mirrorWindow->isOpen())
            m_mirrorWindow->close();
        else
            mirrorWindow().show();
    }
    return true;
}

std::vector<ModuleSettingsPage> IslandModule::settingsPages() const {
    return {
        ModuleSettingsPage{u"island"_s,
                           u"Island"_s,
                           u"rectangle.topthird.inset.filled"_s,
                           {FeatureID::island},
                           [] {
                               return static_cast<QWidget*>(
                                   new IslandSettingsView(IslandSettings::shared(), IslandHub::shared(),
                                                          SettingsEnvironment::current().features));
                           }},
        ModuleSettingsPage{u"cameraPreview"_s,
                           u"Camera preview"_s,
                           u"web.camera"_s,
                           {FeatureID::cameraPreview},
                           [] {
                               return static_cast<QWidget*>(new MirrorSettingsView(
                                   MirrorSettings::shared(), SettingsEnvironment::current().features));
                           }},
    };
}

std::vector<PanelAction> IslandModule::panelActions() const {
    std::vector<PanelAction> actions;
    IslandModule* self = const_cast<IslandModule*>(this);
    actions.push_back({u"island.cameraMirror"_s, u"Camera mirror"_s, u"Check how you look before a call"_s,
                       u"web.camera"_s, FeatureID::cameraPreview, ShortcutAction::cameraPreview, true,
                       [self] { self->showMirrorWindow(); }});
    if (!m_islandOn || !m_controller || m_controller->windows().empty()) return actions;
    actions.push_back(PanelAction{u"island.open"_s, u"Open the island"_s,
                                  u"Music, calendar, files and more"_s, u"rectangle.topthird.inset.filled"_s,
                                  FeatureID::island, std::nullopt, true, [self] {
                                      if (self->m_islandOn) self->controller().open(std::nullopt);
                                  }});
    const auto count = IslandHub::shared().tray().items().size();
    if (count > 0)
        actions.push_back(PanelAction{u"island.tray"_s, u"Files in the island"_s,
                                      count == 1 ? u"1 file held"_s : u"%1 files held"_s.arg(count),
                                      u"tray.full"_s, FeatureID::island, std::nullopt, true, [self] {
                                          if (self->m_islandOn) self->controller().open(IslandSection::tray);
                                      }});
    return actions;
}

void IslandModule::startController() {
    const unsigned request = ++m_startRequest;
    // At the launch on X11 the island's windows are built on the event loop's first turn, so
    // that the status item is not kept waiting for them: there the island is a dock across the
    // top edge (or a window the window manager leaves alone) that takes neither a place among
    // the windows nor the keyboard. A Wayland compositor (XWayland's windows too) places it
    // like any window, in the order windows come: there it is built at once, ahead of them.
    if (QGuiApplication::platformName() == u"xcb"_s && !Platform::DesktopSession::isWayland() &&
        QThread::currentThread()->loopLevel() == 0) {
        QTimer::singleShot(0, QCoreApplication::instance(), [this, request] {
            if (request == m_startRequest && m_islandOn) controller().start();
        });
        return;
    }
    controller().start();
}

void IslandModule::shutdown() {
    ++m_startRequest;
    if (m_mirrorWindow) m_mirrorWindow->close();
    if (m_controller) m_controller->stop();
    if (m_islandCamera) m_islandCamera->stop();
    IslandHub::shared().configure(false);
}

void IslandModule::setScreenRecording(std::optional<QDateTime> startedAt, std::function<void()> stop,
                                      std::optional<QDateTime> heldAt, bool paused) {
    if (startedAt)
        IslandHub::shared().setRecording(IslandRecording{*startedAt, std::move(stop), heldAt, paused});
    else
        IslandHub::shared().setRecording(std::nullopt);
}

}  // namespace quillmar
