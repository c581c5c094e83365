#include "Platform/Platform.h"

#include "Platform/Audio/HostAudio.h"
#include "Platform/Audio/SimAudio.h"
#include "Platform/Camera/HostCamera.h"
#include "Platform/DesktopSession.h"
#include "Platform/DesktopSettings/HostDesktopSettings.h"
#include "Platform/DesktopSettings/SimDesktopSettings.h"
#include "Platform/Displays/HostDisplays.h"
#include "Platform/Displays/SimDisplays.h"
#include "Platform/DragWatch/HostDragWatch.h"
#include "Platform/Hardware/BluetoothPower.h"
#include "Platform/Hardware/HostBluetoothPower.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/SimHardware.h"
#include "Platform/Input/HostInputDevices.h"
#include "Platform/Input/HostInputHardware.h"
#include "Platform/Input/HostKeyMappings.h"
#include "Platform/Input/SimInputHardware.h"
#include "Platform/InputLock/HostInputLock.h"
#include "Platform/LoginItems/HostLoginItems.h"
#include "Platform/LoginItems/SimLoginItems.h"
#include "Platform/Media/HostMedia.h"
#include "Platform/Media/SimMedia.h"
#include "Platform/Network/HostNetwork.h"
#include "Platform/Network/SimNetwork.h"
#include "Platform/Notifications/HostNotifications.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/PowerAssertions/HostPowerAssertions.h"
#include "Platform/PowerAssertions/SimPowerAssertions.h"
#include "Platform/Scripting/HostScripting.h"
#include "Platform/Scripting/SimScripting.h"
#include "Platform/SimMachine.h"
#include "Platform/StatusBar/HostStatusBar.h"
#include "Platform/StatusBar/SimStatusBar.h"

#include "Platform/Accessibility/HostAccessibility.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/DesktopActions/HostDesktopActions.h"
#include "Platform/Events/HostClickMonitor.h"
#include "Platform/Events/HostEvents.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/HotKeys/HostHotKeys.h"
#include "Platform/HotKeys/HostKeyboardGrab.h"
#include "Platform/HotKeys/HostKeyboardHold.h"
#include "Platform/HotKeys/HostSystemSwitcherKeys.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/HotKeys/UnavailableHotKeys.h"
#include "Platform/Housekeeping/HostHousekeeping.h"
#include "Platform/Housekeeping/SimHousekeeping.h"
#include "Platform/Pasteboard/HostPasteboard.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Privacy/HostPrivacy.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/ScreenCapture/HostScreenCapture.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "Platform/TextRecognition/HostTextRecognition.h"
#include "Platform/TextRecognition/SimTextRecognition.h"
#include "Platform/Volumes/HostVolumes.h"
#include "Platform/Wayland/PortalHotKeys.h"
#include "Platform/Wayland/WaylandDesktop.h"
#include "Platform/Wayland/WaylandKeyEvents.h"
#include "Platform/Wayland/WaylandVirtualKeyboard.h"
#include "Platform/WindowServer/HostDragInput.h"
#include "Platform/WindowServer/HostWindowServer.h"
#include "Platform/WindowServer/SimWindowServer.h"
#include "Platform/WindowServer/WaylandWindowServer.h"
#include "Platform/Workspace/HostWorkspace.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "Platform/Workspace/WaylandWorkspace.h"
#include "Platform/X11/XDisplay.h"

#include <QDBusConnection>

namespace quillmar::Platform {
namespace {

Services& active() {
    static Services s = simulatedServices(std::make_shared<SimMachine>());
    return s;
}

/// Our keys go out on the hot keys' own connection where it can take them, so that a keyboard
/// hold makes them, its own requests and the keys it kept one batch no other client's request
/// comes between; elsewhere on a connection of their own.
std::shared_ptr<HostEvents> postingEvents(const std::shared_ptr<HotKeys>& hotKeys) {
    if (const auto host = std::dynamic_pointer_cast<HostHotKeys>(hotKeys)) {
        const std::shared_ptr<HostKeyboardHold> hold = host->keyboardHold();
        std::weak_ptr<HostHotKeys> weak = host;
        if (hold && X11::serialisesCalls(host->display())) {
            if (auto events = HostEvents::openOn(host->display(), hold->displayMutex(), host, [weak] {
                    if (const auto hotKeys = weak.lock()) hotKeys->readPendingSoon();
                })) {
                hold->setPostsOnThisConnection();
                return events;
            }
        }
    }
    return HostEvents::open();
}

}  // namespace

const Services& services() { return active(); }

void install(Services services) { active() = std::move(services); }

Services simulatedServices(std::shared_ptr<SimMachine> machine) {
    Services s;
    s.media = std::make_shared<SimMedia>(machine);
    // Each facility shares ownership of the machine that holds its state.
    s.events = std::shared_ptr<Events>(machine, &machine->events());
    s.hotKeys = std::shared_ptr<HotKeys>(machine, &machine->hotKeys());
    s.accessibility = std::shared_ptr<Accessibility>(machine, &machine->accessibility());
    s.privacy = std::shared_ptr<Privacy>(machine, &machine->privacy());
    s.workspace = std::shared_ptr<Workspace>(machine, &machine->workspace());
    s.pasteboard = std::shared_ptr<Pasteboard>(machine, &machine->pasteboard());
    s.screenCapture = std::shared_ptr<ScreenCapture>(machine, &machine->screenCapture());
    s.colorSampler = std::shared_ptr<ColorSampler>(machine, &machine->colorSampler());
    s.textRecognition = std::shared_ptr<TextRecognition>(machine, &machine->textRecognition());
    s.machine = std::move(machine);
    SimMachine& m = *s.machine;
    // Aliasing pointers: each facility keeps the machine alive and lives on it.
    s.statusBar = std::shared_ptr<StatusBar>(s.machine, m.statusBar.get());
    s.notifications = std::shared_ptr<Notifications>(s.machine, m.notifications.get());
    s.loginItems = std::shared_ptr<LoginItems>(s.machine, m.loginItems.get());
    s.powerAssertions = std::shared_ptr<PowerAssertions>(s.machine, m.powerAssertions.get());
    s.scripting = std::make_shared<SimScripting>(s.machine);
    s.housekeeping = std::shared_ptr<Housekeeping>(s.machine, m.housekeeping.get());
    s.desktopSettings = std::shared_ptr<DesktopSettings>(s.machine, m.desktopSettings.get());
    s.hardware = std::make_shared<SimHardware>(s.machine->hardware);
    s.audio = std::make_shared<SimAudio>(s.machine->audio);
    s.displays = std::make_shared<SimDisplays>(s.machine->displays);
    s.bluetooth = std::make_shared<SimBluetoothPower>();
    s.network = std::make_shared<SimNetwork>(s.machine->network);
    s.windowServer = std::make_shared<SimWindowServer>(s.machine->windows);
    // The simulated event stream reaches window dragging through the shared tap.
    s.dragInput = std::make_shared<NoDragInput>();
    s.inputLock = std::make_shared<SimInputLock>();
    s.keyboardGrab = std::make_shared<NoKeyboardGrab>();
    s.keyboardHold = std::make_shared<NoKeyboardHold>();
    s.clickMonitor = std::make_shared<SimClickMonitor>();
    s.systemSwitcherKeys = std::make_shared<SimSystemSwitcherKeys>();
    s.desktopActions = std::make_shared<SimDesktopActions>();
    s.dragWatch = std::make_shared<SimDragWatch>();
    s.camera = std::make_shared<SimCamera>();
    s.inputEvents = s.events;
    s.pointerDevices = std::make_shared<SimPointerDevices>();
    s.keyMappings = std::make_shared<SimKeyMappings>();
    s.keyboardState = std::make_shared<SimKeyboardState>();
    s.touchDevices = std::make_shared<SimTouchDevices>();
    return s;
}

std::shared_ptr<HotKeys> desktopHotKeys() {
    if (DesktopSession::isWayland()) {
        const QString missing = DesktopSession::hotKeysUnavailableReason();
        if (missing.isEmpty()) return std::make_shared<PortalHotKeys>();
        return std::make_shared<UnavailableHotKeys>(missing);
    }
    return HostHotKeys::open();
}

Services hostServices(std::shared_ptr<SimMachine> machine) {
    // Starts from the simulation and replaces each facility that Linux really has.
    Services s = simulatedServices(std::move(machine));
    s.statusBar = std::make_shared<HostStatusBar>();
    s.notifications = std::make_shared<HostNotifications>();
    s.loginItems = std::make_shared<HostLoginItems>();
    s.powerAssertions = std::make_shared<HostPowerAssertions>();
    s.scripting = std::make_shared<HostScripting>();
    s.media = std::make_shared<HostMedia>();
    // Hot keys are real on an X11 display. A Wayland session delivers keys only to the
    // focused app (its X11 display serves older programs alone): there they come only from a
    // portal that offers global shortcuts.
    if (auto hotKeys = desktopHotKeys()) s.hotKeys = std::move(hotKeys);
    // Posting keys is real on an X11 display too (taps are not, see HostEvents).
    // Under Wayland an X11 display serves only older programs: it is not the desktop.
    // Under Wayland only a compositor that lends a virtual keyboard lets an app press keys in
    // another; elsewhere the events stay ours, and say so to whoever would post.
    if (DesktopSession::isWayland()) {
        if (auto keyboard = WaylandVirtualKeyboard::open())
            s.events = std::make_shared<WaylandKeyEvents>(s.events, std::move(keyboard));
        else
            s.machine->events().setPostingUnavailable(DesktopSession::keyPostingUnavailableReason());
    } else if (auto events = postingEvents(s.hotKeys)) {
        // The keyboard is held on the hot keys' connection; what it kept is typed again
        // through the connection our keys are posted on, behind them.
        if (auto hotKeys = std::dynamic_pointer_cast<HostHotKeys>(s.hotKeys)) {
            const std::shared_ptr<HostKeyboardHold> hold = hotKeys->keyboardHold();
            std::weak_ptr<HostEvents> weak = events;
            hold->setReplay(
                [weak](const std::vector<std::pair<unsigned int, bool>>& keys) {
                    if (const auto events = weak.lock()) events->replayKeys(keys);
                },
                [weak] {
                    if (const auto events = weak.lock()) events->syncPosted();
                });
            hold->setServerBatchHooks(
                [weak] {
                    if (const auto events = weak.lock()) events->serverHeld();
                },
                [weak](bool stillHeld) {
                    if (const auto events = weak.lock()) events->serverLettingGo(stillHeld);
                });
            events->setBeforeKeys([weakHold = std::weak_ptr<HostKeyboardHold>(hold)] {
                if (const auto hold = weakHold.lock()) hold->ownKeysGo();
            });
            events->setAroundText(
                [weakHold = std::weak_ptr<HostKeyboardHold>(hold)] {
                    if (const auto hold = weakHold.lock()) hold->ownTextGoes();
                },
                [weakHold = std::weak_ptr<HostKeyboardHold>(hold)] {
                    if (const auto hold = weakHold.lock()) hold->ownKeysDone();
                });
            s.keyboardHold = hold;
        }
        s.events = std::move(events);
    }
    // Running applications come from the window manager on an X11 display, and from the
    // compositor's window list on a Wayland desktop that offers one. Without it links, files,
    // installed applications and the Trash are the desktop's all the same.
    if (DesktopSession::isWayland()) {
        if (auto workspace = WaylandWorkspace::open()) {
            // The same list is the window server's: the switcher's windows and their requests.
            s.windowServer = std::make_shared<WaylandWindowServer>(workspace);
            s.workspace = std::move(workspace);
        } else
            s.workspace = HostWorkspace::openWithoutWindows();
    } else if (auto workspace = HostWorkspace::open())
        s.workspace = std::move(workspace);
    s.accessibility = std::make_shared<HostAccessibility>();
    s.privacy = std::make_shared<HostPrivacy>();
    s.housekeeping = std::make_shared<HostHousekeeping>();
    s.hardware = std::make_shared<HostHardware>();
    // The desktop's sound server, also one that starts later; until it answers the sound views
    // say why.
    QString noAudio;
    if (auto audio = HostAudio::openWaiting(&noAudio)) {
        s.audio = std::move(audio);
    } else {
        s.machine->audio->unavailable = noAudio;
        s.audio = std::make_shared<SimAudio>(s.machine->audio);
    }
    s.pasteboard = std::make_shared<HostPasteboard>();
    s.displays = std::make_shared<HostDisplays>();
    s.bluetooth = std::make_shared<HostBluetoothPower>();
    s.network = std::make_shared<HostNetwork>();
    s.screenCapture = std::make_shared<HostScreenCapture>();
    // No system colour sampler on Linux: our own overlay over the host's stills.
    s.colorSampler = std::make_shared<HostColorSampler>(s.screenCapture);
    s.textRecognition = std::make_shared<HostTextRecognition>();
    s.desktopSettings = std::make_shared<HostDesktopSettings>();
    s.desktopActions = std::make_shared<HostDesktopActions>(QDBusConnection::sessionBus());
    // Windows are real on an X11 display: the window manager's list, moves and states.
    // A Wayland session lets no app move other apps' windows (its list, where offered, is above).
    // Grabbing the keyboard needs an X11 display; a Wayland session keeps input to itself.
    if (DesktopSession::isWayland())
        s.inputLock = std::make_shared<UnavailableInputLock>(DesktopSession::inputLockUnavailableReason());
    else if (auto lock = HostInputLock::open())
        s.inputLock = std::move(lock);
    if (auto windows = DesktopSession::isWayland() ? nullptr : HostWindowServer::open()) {
        auto accessibility = std::make_shared<HostAccessibility>();
        accessibility->setWindowServer(windows);
        s.accessibility = accessibility;
        s.windowServer = windows;
        // Window captures come from the same window list and X connection.
        std::static_pointer_cast<HostScreenCapture>(s.screenCapture)->setWindowServer(windows);
        if (auto input = HostDragInput::open()) s.dragInput = std::move(input);
        if (auto grab = HostKeyboardGrab::open(std::dynamic_pointer_cast<HostEvents>(s.events)))
            s.keyboardGrab = std::move(grab);
    }
    if (!DesktopSession::isWayland() && !qEnvironmentVariableIsEmpty("DISPLAY"))
        s.systemSwitcherKeys = std::make_shared<HostSystemSwitcherKeys>();
    // The input devices are the kernel's, below any display server; the keyboards'
    // remappings, the pointers' settings and the keyboard's state are the X server's.
    auto mappings = DesktopSession::isWayland() ? nullptr : HostKeyMappings::open();
    s.inputEvents = HostInputDevices::open(mappings);
    if (mappings)
        s.keyMappings = mappings;
    else
        s.keyMappings = std::make_shared<UnavailableKeyMappings>();
    // A Wayland compositor keeps the pointers' settings to itself.
    if (DesktopSession::isWayland())
        s.pointerDevices = std::make_shared<UnavailablePointerDevices>(
            DesktopSession::pointerAccelerationUnavailableReason());
    else if (auto pointers = HostPointerDevices::open())
        s.pointerDevices = std::move(pointers);
    if (auto keyboard = DesktopSession::isWayland() ? nullptr : HostKeyboardState::open())
        s.keyboardState = std::move(keyboard);
    s.touchDevices = std::make_shared<HostTouchDevices>();
    if (DesktopSession::isWayland())
        s.clickMonitor =
            std::make_shared<UnavailableClickMonitor>(DesktopSession::inputWatchUnavailableReason());
    else if (auto clicks = HostClickMonitor::open())
        s.clickMonitor = std::move(clicks);
    // Other programs' drags show on an X11 display; a Wayland session keeps them to itself.
    if (DesktopSession::isWayland())
        s.dragWatch = std::make_shared<UnavailableDragWatch>(DesktopSession::inputWatchUnavailableReason());
    else if (auto drags = HostDragWatch::open())
        s.dragWatch = std::move(drags);
    else
        s.dragWatch = std::make_shared<UnavailableDragWatch>(
            QStringLiteral("This display does not tell which drags are under way."));
    s.camera = std::make_shared<HostCamera>();
    // Disk images through the disk service of the system bus.
    installVolumes([] { return std::make_shared<HostVolumes>(QDBusConnection::systemBus()); });
    return s;
}

}  // namespace quillmar::Platform
