#include "Features/Input/Engine/KeyPosting.h"

#include "Base/Shortcut.h"
#include "Core/EventTap.h"
#include "Platform/Input/KeyboardState.h"
#include "Platform/Platform.h"

using namespace Qt::StringLiterals;

namespace quillmar {

void KeyPoster::post(Platform::Events& events, uint16_t keyCode, uint64_t flags,
                     Platform::TapLocation location) {
    for (const bool down : {true, false}) {
        Platform::EventRef e = events.createKeyboardEvent(keyCode, down);
        if (!e) continue;
        e->flags = flags;
        e->sourceUserData = kSyntheticEventMarker;
        events.post(e, location);
    }
}

void CapsLock::toggle() {
    auto& keyboard = *Platform::services().keyboardState;
    if (const auto on = keyboard.capsLock()) keyboard.setCapsLock(!*on);
}

void CapsLock::switchOff() { Platform::services().keyboardState->setCapsLock(false); }

std::optional<std::pair<uint16_t, bool>> InputSources::keyCode(QChar character) {
    auto& keyboard = *Platform::services().keyboardState;
    for (const bool shift : {false, true})
        for (uint16_t code = 0; code < 128; ++code) {
            const auto text = keyboard.translate(code, shift);
            if (text && *text == QString(character)) return std::make_pair(code, shift);
        }
    return std::nullopt;
}

void InputSources::selectNext() {
    auto& keyboard = *Platform::services().keyboardState;
    const auto sources = keyboard.inputSources();
    if (sources.size() < 2) return;
    const auto current = keyboard.currentInputSource();
    int index = -1;
    for (size_t i = 0; i < sources.size() && index < 0; ++i)
        if (current ? sources[i].id == *current : sources[i].id.isEmpty()) index = int(i);
    keyboard.selectInputSource(sources[size_t(index + 1) % sources.size()].id);
}

QString InputSources::label(int keyCode) {
    if (keyCode >= 0)
        if (QString word = KeyNames::forCode(uint32_t(keyCode)); !word.isEmpty()) return word;
    if (keyCode >= 0 && keyCode <= 0xFFFF) {
        const auto text = Platform::services().keyboardState->translate(uint16_t(keyCode), false);
        if (text && !text->trimmed().isEmpty()) return text->toUpper();
    }
    return u"Key "_s + QString::number(keyCode);
}

}  // namespace quillmar
