#pragma once

#include <memory>

namespace quillmar {
class Media;
class SimMachine;
}  // namespace quillmar
namespace quillmar::Platform {
class Events;
class HotKeys;
class Accessibility;
class Privacy;
class Workspace;
class Hardware;
class Audio;
class Displays;
class BluetoothPower;
}  // namespace quillmar::Platform

namespace quillmar::Platform {
class StatusBar;
class Notifications;
class LoginItems;
class PowerAssertions;
class Housekeeping;
class Pasteboard;
class Network;
class ScreenCapture;
class ColorSampler;
class TextRecognition;
class DesktopSettings;
class WindowServer;
class DragInput;
class InputLock;
class KeyboardGrab;
class KeyboardHold;
class ClickMonitor;
class SystemSwitcherKeys;
class DesktopActions;
class DragWatch;
class Camera;
class PointerDevices;
class KeyMappings;
class KeyboardState;
class TouchDevices;
}  // namespace quillmar::Platform

/// Stand-ins for the operating-system facilities that features call.
///
/// Each facility is an abstract interface in its own folder, with a simulation
/// (`Sim<Facility>`, working on the shared `SimMachine` world) and, where Linux
/// has the same thing, a host implementation (`Host<Facility>`). Features reach
/// the active set through `Platform::services()` and ask each facility what it
/// can do instead of testing for a platform themselves.
namespace quillmar::Platform {

class Scripting;

/// The active facilities. Every member is always set.
struct Services {
    // Facilities are added here as features come to need them.
    std::shared_ptr<StatusBar> statusBar;
    std::shared_ptr<Notifications> notifications;
    std::shared_ptr<LoginItems> loginItems;
    std::shared_ptr<PowerAssertions> powerAssertions;
    std::shared_ptr<SimMachine> machine;   ///< the simulated world, when one is in use
    std::shared_ptr<Scripting> scripting;  ///< automation scripts
    std::shared_ptr<Media> media;          ///< now playing and media commands
    std::shared_ptr<Events> events;
    std::shared_ptr<HotKeys> hotKeys;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<Privacy> privacy;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Housekeeping> housekeeping;
    std::shared_ptr<Hardware> hardware;         ///< processors, memory, network, power, processes
    std::shared_ptr<Audio> audio;               ///< audio devices, defaults, volume
    std::shared_ptr<Pasteboard> pasteboard;     ///< the general pasteboard (clipboard)
    std::shared_ptr<Displays> displays;         ///< display list, brightness, DDC/CI, gamma, keyboard light
    std::shared_ptr<BluetoothPower> bluetooth;  ///< the Bluetooth controller's power, sleep and wake
    std::shared_ptr<Network> network;           ///< addresses, routes, Wi-Fi and path changes

    std::shared_ptr<ScreenCapture> screenCapture;      ///< displays and their stills
    std::shared_ptr<ColorSampler> colorSampler;        ///< picks one pixel's colour from the screen
    std::shared_ptr<TextRecognition> textRecognition;  ///< text and codes in images
    std::shared_ptr<DesktopSettings>
        desktopSettings;                         ///< colour scheme, hidden files, desktop icons, animations
    std::shared_ptr<WindowServer> windowServer;  ///< window list, screens, Spaces
    std::shared_ptr<DragInput> dragInput;        ///< pointer events for window dragging
    std::shared_ptr<InputLock> inputLock;        ///< keyboard and pointer grabs for cleaning
    std::shared_ptr<KeyboardGrab> keyboardGrab;  ///< keyboard sessions opened by a key chord
    std::shared_ptr<KeyboardHold> keyboardHold;  ///< the keyboard held while an action of ours runs
    std::shared_ptr<ClickMonitor> clickMonitor;  ///< mouse presses anywhere, observed
    std::shared_ptr<SystemSwitcherKeys> systemSwitcherKeys;  ///< the desktop's own switcher shortcuts
    std::shared_ptr<DesktopActions> desktopActions;  ///< the desktop's overviews and window-manager shortcuts
    std::shared_ptr<DragWatch> dragWatch;  ///< drags of any program and the mouse events around them
    std::shared_ptr<Camera> camera;        ///< cameras and capture streams
    /// The input devices' own event stream, which the input engine filters and rewrites
    /// before any program sees it (the shared `events` where one stream serves both).
    std::shared_ptr<Events> inputEvents;
    std::shared_ptr<PointerDevices> pointerDevices;  ///< pointing devices and their acceleration
    std::shared_ptr<KeyMappings> keyMappings;        ///< the keyboards' key remappings
    std::shared_ptr<KeyboardState> keyboardState;    ///< Caps Lock, input sources, secure input
    std::shared_ptr<TouchDevices> touchDevices;      ///< trackpads' contact frames
};

/// The active set. Before `install` it is a simulated set on an empty machine,
/// so nothing ever runs without facilities.
const Services& services();

/// Makes `services` the active set (the loader at start-up, tests per test).
void install(Services services);

/// Host facilities where Linux has them, simulated ones on `machine` elsewhere.
Services hostServices(std::shared_ptr<SimMachine> machine);

/// The desktop's own global shortcuts: a portal's on Wayland (or none, with its reason),
/// the X server's grabs on X11; null where the X server refuses them.
std::shared_ptr<HotKeys> desktopHotKeys();

/// Every facility simulated on `machine`.
Services simulatedServices(std::shared_ptr<SimMachine> machine);

}  // namespace quillmar::Platform
