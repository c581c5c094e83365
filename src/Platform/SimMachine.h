#pragma once

#include <QObject>
#include <memory>

namespace quillmar::Platform {
class SimStatusBar;
class SimNotifications;
class SimLoginItems;
class SimPowerAssertions;
class SimHousekeeping;
class SimDesktopSettings;
class SimEvents;
class SimHotKeys;
class SimAccessibility;
class SimPrivacy;
class SimWorkspace;
class SimPasteboard;
class SimScreenCapture;
class SimColorSampler;
class SimTextRecognition;
}  // namespace quillmar::Platform

#include <memory>

#include "Platform/Audio/SimAudio.h"
#include "Platform/Displays/SimDisplays.h"
#include "Platform/Hardware/SimHardware.h"
#include "Platform/Network/SimNetwork.h"
#include "Platform/Scripting/SimScripting.h"
#include "Platform/WindowServer/SimWindowServer.h"

namespace quillmar {

class SimMediaState;

/// The simulated world that every simulated facility shares: applications,
/// windows, displays, devices, sensors, the pasteboard and the event stream.
/// Tests arrange it and inspect what the application did to it; it can also
/// model a facility that is missing or a permission that is refused.
class SimMachine : public QObject {
    Q_OBJECT
public:
    SimMachine();
    ~SimMachine() override;

    /// Fills the world with a small demo: a few applications and windows, two
    /// displays, audio devices and sensors. Used by `quillmar --simulated`.
    void seedDemo();

    // One member per facility: its part of the simulated world.
    std::unique_ptr<Platform::SimStatusBar> statusBar;
    std::unique_ptr<Platform::SimNotifications> notifications;
    std::unique_ptr<Platform::SimLoginItems> loginItems;
    std::unique_ptr<Platform::SimPowerAssertions> powerAssertions;
    Platform::SimScriptingState scripting;
    std::unique_ptr<Platform::SimHousekeeping> housekeeping;
    std::unique_ptr<Platform::SimDesktopSettings> desktopSettings;
    // One member per facility's part of the world.
    std::shared_ptr<Platform::SimHardwareState> hardware = std::make_shared<Platform::SimHardwareState>();
    std::shared_ptr<Platform::SimAudioState> audio = std::make_shared<Platform::SimAudioState>();
    std::shared_ptr<Platform::SimDisplaysState> displays = std::make_shared<Platform::SimDisplaysState>();
    std::shared_ptr<Platform::SimNetworkState> network = std::make_shared<Platform::SimNetworkState>();
    /// Other applications' windows and the screens they sit on.
    std::shared_ptr<Platform::SimWindowWorld> windows = std::make_shared<Platform::SimWindowWorld>();

    /// Media: the system now-playing session and the music players.
    SimMediaState& media() { return *m_media; }

    // One object per simulated facility: its part of the world.
    Platform::SimEvents& events() { return *m_events; }
    Platform::SimHotKeys& hotKeys() { return *m_hotKeys; }
    Platform::SimAccessibility& accessibility() { return *m_accessibility; }
    Platform::SimPrivacy& privacy() { return *m_privacy; }
    Platform::SimWorkspace& workspace() { return *m_workspace; }
    Platform::SimPasteboard& pasteboard() { return *m_pasteboard; }
    Platform::SimScreenCapture& screenCapture() { return *m_screenCapture; }
    Platform::SimColorSampler& colorSampler() { return *m_colorSampler; }
    Platform::SimTextRecognition& textRecognition() { return *m_textRecognition; }

private:
    std::unique_ptr<SimMediaState> m_media;
    std::unique_ptr<Platform::SimEvents> m_events;
    std::unique_ptr<Platform::SimHotKeys> m_hotKeys;
    std::unique_ptr<Platform::SimAccessibility> m_accessibility;
    std::unique_ptr<Platform::SimPrivacy> m_privacy;
    std::unique_ptr<Platform::SimWorkspace> m_workspace;
    std::unique_ptr<Platform::SimPasteboard> m_pasteboard;
    std::unique_ptr<Platform::SimScreenCapture> m_screenCapture;
    std::unique_ptr<Platform::SimColorSampler> m_colorSampler;
    std::unique_ptr<Platform::SimTextRecognition> m_textRecognition;
};

}  // namespace quillmar
