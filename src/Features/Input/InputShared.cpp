#include "Features/Input/InputShared.h"

#include "Core/DefaultsStore.h"
#include "Core/StoreScoped.h"
#include "Features/Input/InputCoordinator.h"
#include "Features/Input/InputPreferences.h"
#include "Features/Input/System/FocusFollowsMouse.h"
#include "Features/Input/System/InputActions.h"
#include "Features/Input/System/InputApps.h"
#include "Features/Input/System/Multitouch.h"
#include "Features/Input/System/PointerAcceleration.h"
#include "Features/Input/System/SecureInputMonitor.h"
#include "Features/Input/System/SuperKeyController.h"
#include "Platform/Platform.h"

#include <QPointer>

namespace quillmar {
namespace {

StoreScoped<InputShared>& sharedHolder() {
    static StoreScoped<InputShared> h;
    return h;
}

}  // namespace

InputShared& InputShared::get() {
    return sharedHolder().get([] { return new InputShared(); });
}

bool InputShared::exists() { return sharedHolder().exists(); }

bool InputShared::hasCoordinator() { return exists() && get().m_coordinator; }

InputShared::InputShared() = default;

InputShared::~InputShared() {
    // The coordinator refers to everything else: it goes first.
    m_coordinator.reset();
    m_multitouch.reset();
    m_focus.reset();
    m_acceleration.reset();
    m_superKey.reset();
    m_secureInput.reset();
    m_apps.reset();
    m_actions.reset();
    m_preferences.reset();
}

InputPreferences& InputShared::preferences() {
    if (!m_preferences) m_preferences = std::make_unique<InputPreferences>(DefaultsStore::standard());
    return *m_preferences;
}

InputActions& InputShared::actions() {
    if (!m_actions)
        m_actions = std::make_unique<InputActions>(Platform::services().inputEvents, [](const QString& id) {
            if (InputShared::exists()) InputShared::get().coordinator().performQuillmar(id);
        });
    return *m_actions;
}

InputApps& InputShared::apps() {
    if (!m_apps) m_apps = std::make_unique<InputApps>();
    return *m_apps;
}

SecureInputMonitor& InputShared::secureInput() {
    if (!m_secureInput) m_secureInput = std::make_unique<SecureInputMonitor>();
    return *m_secureInput;
}

SuperKeyController& InputShared::superKey() {
    if (!m_superKey) m_superKey = std::make_unique<SuperKeyController>(DefaultsStore::standard());
    return *m_superKey;
}

PointerAcceleration& InputShared::acceleration() {
    if (!m_acceleration) m_acceleration = std::make_unique<PointerAcceleration>();
    return *m_acceleration;
}

FocusFollowsMouse& InputShared::focus() {
    if (!m_focus) m_focus = std::make_unique<FocusFollowsMouse>(preferences());
    return *m_focus;
}

Multitouch& InputShared::multitouch() {
    if (!m_multitouch) m_multitouch = std::make_unique<Multitouch>(&actions());
    return *m_multitouch;
}

InputCoordinator& InputShared::coordinator() {
    if (!m_coordinator)
        m_coordinator = std::make_unique<InputCoordinator>(
            InputCoordinator::Services{preferences(), apps(), actions(), secureInput(), superKey(),
                                       acceleration(), focus(), multitouch()});
    return *m_coordinator;
}

}  // namespace quillmar
