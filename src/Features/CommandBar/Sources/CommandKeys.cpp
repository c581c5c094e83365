#include "Features/CommandBar/Sources/CommandKeys.h"

#include "Core/EventTap.h"
#include "Core/HUD.h"
#include "Features/Clipboard/Paster.h"
#include "Platform/Events/Events.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillmar {

uint64_t CommandKeys::eventFlags(uint32_t modifiers) {
    uint64_t flags = 0;
    if (modifiers & ShortcutModifier::control) flags |= Platform::EventFlags::control;
    if (modifiers & ShortcutModifier::option) flags |= Platform::EventFlags::option;
    if (modifiers & ShortcutModifier::shift) flags |= Platform::EventFlags::shift;
    if (modifiers & ShortcutModifier::command) flags |= Platform::EventFlags::command;
    return flags;
}

namespace {

bool postKey(const std::shared_ptr<Platform::Events>& events, const Shortcut& keys, bool down) {
    Platform::EventRef event = events->createKeyboardEvent(uint16_t(keys.keyCode), down);
    if (!event) return false;
    event->flags = CommandKeys::eventFlags(keys.modifiers);
    event->sourceUserData = kSyntheticEventMarker;
    events->post(event, Platform::TapLocation::hid);
    return true;
}

}  // namespace

void CommandKeys::post(const Shortcut& keys) {
    Paster::whenModifiersReleased(Paster::kAttempts, [keys] {
        const std::shared_ptr<Platform::Events> events = Platform::services().events;
        if (!events || !postKey(events, keys, true)) {
            HUD::show(QStringLiteral("Can't press keys"), QStringLiteral("keyboard"),
                      QStringLiteral("This desktop takes no key presses from programs"));
            return;
        }
        QTimer::singleShot(Paster::kKeyUpDelayMs, QCoreApplication::instance(),
                           [events, keys] { postKey(events, keys, false); });
    });
}

}  // namespace quillmar
