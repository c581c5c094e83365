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
/// The focused text caret of the frontmost program (origin bottom left, y up), when
/// the desktop reports one; pickers open at the pointer otherwise.
std::optional<QRectF> caretRect();

}  // namespace SnippetTyper
}  // namespace quillmar
