#pragma once

#include <memory>

namespace quillmar {

class InputPreferences;
class InputActions;
class InputApps;
class SecureInputMonitor;
class SuperKeyController;
class PointerAcceleration;
class FocusFollowsMouse;
class Multitouch;
class InputCoordinator;

/// Owns the shared instances of the input engine, each made on first use over the
/// standard defaults store and the active platform; all go together with that store
/// (see `StoreScoped`).
class InputShared {
public:
    static InputShared& get();
    /// Whether the instances exist (without making them).
    static bool exists();
    /// Whether the input engine (the coordinator) was built, without building it.
    static bool hasCoordinator();
    ~InputShared();

    InputPreferences& preferences();
    InputActions& actions();
    InputApps& apps();
    SecureInputMonitor& secureInput();
    SuperKeyController& superKey();
    PointerAcceleration& acceleration();
    FocusFollowsMouse& focus();
    Multitouch& multitouch();
    InputCoordinator& coordinator();

private:
    InputShared();
    std::unique_ptr<InputPreferences> m_preferences;
    std::unique_ptr<InputActions> m_actions;
    std::unique_ptr<InputApps> m_apps;
    std::unique_ptr<SecureInputMonitor> m_secureInput;
    std::unique_ptr<SuperKeyController> m_superKey;
    std::unique_ptr<PointerAcceleration> m_acceleration;
    std::unique_ptr<FocusFollowsMouse> m_focus;
    std::unique_ptr<Multitouch> m_multitouch;
    std::unique_ptr<InputCoordinator> m_coordinator;
};

}  // namespace quillmar
