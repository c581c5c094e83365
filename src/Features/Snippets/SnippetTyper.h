#pragma once

#include "Features/Clipboard/Paster.h"
#include "Features/Snippets/SnippetMatcher.h"

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

namespace quillmar {

/// Puts expanded snippets into the focused field of the frontmost program, through
/// the one delivery every inserter uses (typed or pasted, see `Paster::deliver`).
namespace SnippetTyper {

constexpr uint16_t kLeftArrow = Paster::kLeftArrow;
constexpr uint16_t kDelete = Paster::kDelete;

/// Pickers: the permission, own-focus and password cases first, then delivery into
/// `target`, the program the picker was opened over.
void insert(const Platform::InputTarget& target, const SnippetVariables::Expansion& expansion);
/// Delivers into `target` after erasing `erase` typed characters: the text and
/// `suffix`, then the caret steps back to the cursor marker. `typedSince` tells what was
/// typed after the trigger meanwhile, `hold` the keyboard held since (see `Paster::Delivery`).
void deliver(const Platform::InputTarget& target, const SnippetVariables::Expansion& expansion, int erase = 0,
             const QString& suffix = {}, std::function<void(bool)> done = {},
             std::function<std::optional<Paster::TypeAhead>()> typedSince = {}, Paster::Hold hold = {});
/// Whether one of this program's windows has key focus.
bool quillmarHasKeyFocus();
/// Asks for the focused text caret of the frontmost program (origin bottom left, y up)
/// and calls `done` once with it, or with none when the desktop reports none; pickers
/// open at the pointer then. The question never blocks the event loop.
void caretRect(std::function<void(std::optional<QRectF>)> done);

}  // namespace SnippetTyper
}  // namespace quillmar
