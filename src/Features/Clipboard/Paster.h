#pragma once

#include <QString>

#include <functional>

namespace quillmar {

class FrontmostApp;

/// Synthetic pastes into the frontmost application, sent once the user has let
/// go of the modifier keys (so a held shortcut does not turn ⌘V into something else).
namespace Paster {

/// How many looks at the modifier keys every caller allows (about 1.5 s).
constexpr int kAttempts = 100;
constexpr int kLookIntervalMs = 15;
constexpr int kSettleMs = 60;
constexpr int kKeyUpDelayMs = 40;
/// The virtual key code of V.
constexpr int kVKey = 9;
/// How long the application brought forward has to take the keyboard before a
/// paste is given up (the clip stays on the clipboard).
constexpr int kFocusWaitMs = 2000;

/// Runs `action` on the main thread once no modifier key is held, or when the
/// attempts run out; always once, and never sooner than `kSettleMs` from now.
void whenModifiersReleased(int attempts, std::function<void()> action);

/// Posts the paste keystroke: key-down now, key-up `kKeyUpDelayMs` later, both
/// marked as this program's own events.
void postCommandV();

/// How long a paste of our own text keeps it on the clipboard before the
/// previous contents come back.
constexpr int kRestoreDelayMs = 500;

/// Who hears of the clipboard changes made here, so that the history does not
/// take them for the user's copies (the container sets it).
void setOwnChangeSink(std::function<void(qint64)> sink);

/// Copies text on the user's behalf.
void copyText(const QString& text);

/// Pastes `text` now (marked transient, so the history skips it) and puts the
/// previous contents back `kRestoreDelayMs` later, unless something was copied
/// meanwhile; an empty clipboard comes back empty, not holding our text.
void pasteText(const QString& text);

/// Brings the last frontmost other application forward (when `frontmost` knows
/// one that still runs) and pastes into it once it holds the keyboard and the
/// modifiers are up. When it does not take the keyboard in time, or loses it
/// before the keystroke, nothing is typed and the HUD says the clip was copied.
void pasteIntoFrontApp(FrontmostApp* frontmost);

}  // namespace Paster
}  // namespace quillmar
