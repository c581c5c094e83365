#pragma once

#include "Platform/Events/KeyboardHold.h"
#include "Platform/Workspace/Workspace.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmar {

/// The one way text goes into the program the user came from. Every step waits for
/// the one before: the target window is brought forward until it holds the keyboard,
/// the user's modifiers (and ours) are up, then short single lines are typed and
/// everything else is pasted with the chord the target understands, the clipboard
/// coming back once the target has read the paste, or has let it go unread. A delivery
/// that cannot reach the target leaves its text on the clipboard and says so. The keys
/// the user holds while we post are set aside by the events facility.
namespace Paster {

/// A keyboard hold running for a delivery: the user's keys typed meanwhile go after its text.
using Hold = std::shared_ptr<Platform::KeyboardHold::Ticket>;

/// How many looks at the modifier keys every caller allows (about 1.5 s).
constexpr int kAttempts = 100;
constexpr int kLookIntervalMs = 15;
constexpr int kSettleMs = 60;
constexpr int kKeyUpDelayMs = 40;
/// The virtual key codes of V, Insert (where other keyboards have Help), Left, Right and
/// Backspace.
constexpr int kVKey = 9;
constexpr int kInsertKey = 114;
constexpr uint16_t kLeftArrow = 123;
constexpr uint16_t kRightArrow = 124;
constexpr uint16_t kDelete = 51;
/// How long the application brought forward has to take the keyboard before a
/// paste is given up (the clip stays on the clipboard).
constexpr int kFocusWaitMs = 2000;
/// Texts up to this many characters, on one line, are typed; longer ones pasted.
constexpr int kTypedLimit = 200;
/// How long the target has to read a paste before it counts as not taken (a loaded
/// machine's terminal takes seconds to ask).
constexpr int kReadWaitMs = 5000;
/// How long our text stays on the clipboard after the target read it: a program
/// may ask for a second form of it.
constexpr int kRestoreDelayMs = 150;
/// How long a terminal's selection stays ours after it was read.
constexpr int kSelectionHoldMs = 1000;
constexpr int kMaxCaretSteps = 5000;

/// Runs `action` on the main thread once no modifier key is held, or when the
/// attempts run out; always once, and never sooner than `kSettleMs` from now.
void whenModifiersReleased(int attempts, std::function<void()> action);

/// Who hears of the clipboard changes made here, so that the history does not
/// take them for the user's copies (the container sets it).
void setOwnChangeSink(std::function<void(qint64)> sink);

/// Copies text on the user's behalf.
void copyText(const QString& text);

/// Typed text goes in events of at most this many UTF-16 units.
constexpr int kPieceUnits = 20;
/// Splits text into typed pieces of at most `kPieceUnits` units, never splitting a character.
QStringList pieces(const QString& text);

/// Whether `text` is typed (short, one line, and this desktop can type it) rather than pasted.
bool types(const QString& text);

/// Posts one marked key press (down and up).
void post(uint16_t keyCode, uint64_t flags = 0);

/// The window the user came from, as the X server last saw the keyboard outside our
/// windows (with or without a process): where text chosen in our windows goes.
Platform::InputTarget lastTarget();

/// The paste keystroke for `target`: Shift+Insert in terminal emulators (Ctrl+V
/// inserts the next character literally there), the desktop's paste chord elsewhere.
/// Key-down now, key-up `kKeyUpDelayMs` later; both pass a running `hold`.
void postPasteChord(const Platform::InputTarget& target, const Hold& hold = {});

/// Brings `target` forward and runs `ready` once it holds the keyboard and the modifiers
/// are up, else `failed`. An empty target is wherever the keyboard is, unless that is one
/// of our own windows (then `failed`). A `hold` lasts for as long as the wait may.
void whenTargetReady(const Platform::InputTarget& target, std::function<void()> ready,
                     std::function<void()> failed, const Hold& hold = {});

/// Pastes the clipboard content written at change count `written` into `target`, which
/// holds the keyboard: a terminal pastes the primary selection, so `text` (the content as
/// text) is offered as it for the paste, and the selection gets back what it held before
/// once the terminal has read it (unread, the chosen text stays selected); without a text, or without a
/// primary selection, nothing is sent to a terminal. `done` hears, a moment after the read, whether the
/// target read it. A `hold` ends as the target reads (or does not), so that the keys the user
/// typed meanwhile follow the pasted text.
void pasteWritten(const Platform::InputTarget& target, const std::optional<QString>& text, qint64 written,
                  std::function<void(bool)> done, Hold hold = {});

/// What goes into the target.
/// What the user typed after the text was chosen, before it went: it is erased with the
/// trigger and typed again after the text.
struct TypeAhead {
    QString text;
    int characters = 0;  ///< Backspace presses it takes
};

struct Delivery {
    QString text;
    int erase = 0;           ///< Backspace presses first (a snippet's typed trigger)
    int caretStepsBack = 0;  ///< Left presses once the text has arrived
    /// Asked just before erasing, once every key pressed until then has been seen (a snippet
    /// is typed on while its expansion waits for the window): what came after the trigger, or
    /// nullopt when the caret moved away since (nothing is erased or typed then).
    std::function<std::optional<TypeAhead>()> typedSince;
    /// The keyboard held since the text was asked for (a snippet's trigger): it ends once the
    /// text has gone. Without one, the hold of the hot key being handled (if any) is taken.
    Hold hold;
};

/// Delivers into `target`; `done` (optional) hears whether the text arrived. When
/// the target never holds the keyboard, nothing is erased or typed, the text stays on
/// the clipboard and the HUD says "Copied". A paste the target does not read gives
/// the clipboard its earlier contents back and says it could not paste.
void deliver(const Platform::InputTarget& target, const Delivery& delivery,
             std::function<void(bool)> done = {});

/// Pastes what the clipboard holds now into `target` (brought forward first); `text` is
/// the content as text, for terminals. Where the target cannot take it, the content stays
/// on the clipboard and the HUD says "Copied". The keys a `hold` (by default the hot key's) kept
/// are typed after the paste has been read.
void pasteClipboard(const Platform::InputTarget& target, const std::optional<QString>& text, Hold hold = {});

/// Whether this desktop lets us press keys in other programs. Where it does not, every
/// delivery leaves its text on the clipboard and says what to press.
bool canPostKeys();

/// Whether a paste goes in by itself: keys can be posted, and the window-control trust this
/// desktop asks for to post them is given.
bool pastesAutomatically();

/// The notice of a text left on the clipboard for the user to paste.
void showCopied();
/// The notice of a paste the target did not take (the clipboard holds its earlier contents).
void showNotPasted();

}  // namespace Paster
}  // namespace quillmar
