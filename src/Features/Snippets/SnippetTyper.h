#pragma once

#include "Features/Snippets/SnippetMatcher.h"

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

namespace quillmar {

/// Puts expanded snippets into the focused field of the frontmost program: short
/// single lines as typed text where the desktop can post text, everything else
/// through the clipboard and the paste keystroke, with the clipboard restored.
namespace SnippetTyper {

constexpr int kTypedLimit = 200;  ///< longer texts are pasted
constexpr int kPieceUnits = 20;   ///< UTF-16 units per typed event
constexpr int kMaxCaretSteps = 5000;
constexpr uint16_t kLeftArrow = 123;
constexpr uint16_t kDelete = 51;

/// Pickers: the permission, own-focus and password cases first, then delivery.
void insert(const SnippetVariables::Expansion& expansion);
/// Delivers at once: text, then the caret steps back to the cursor marker.
void deliver(const SnippetVariables::Expansion& expansion, const QString& suffix = {});
/// Splits text into typed pieces of at most `kPieceUnits` units, never splitting a character.
QStringList pieces(const QString& text);
/// Whether `deliver` pastes (line breaks, long text, or no text posting here) instead of typing.
bool pastes(const QString& text);
/// Posts one marked key press (down and up).
void post(uint16_t keyCode, uint64_t flags = 0);
/// Whether one of this program's windows has key focus.
bool quillmarHasKeyFocus();
/// Asks for the focused text caret of the frontmost program (origin bottom left, y up)
/// and calls `done` once with it, or with none when the desktop reports none; pickers
/// open at the pointer then. The question never blocks the event loop.
void caretRect(std::function<void(std::optional<QRectF>)> done);

}  // namespace SnippetTyper
}  // namespace quillmar
