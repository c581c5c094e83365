#pragma once

class QMenu;

namespace quillmar {

/// The shortcut column of a menu as the design draws it: each action's keys right-aligned at the
/// item's trailing padding, in the secondary colour (the accent's ink on the highlighted item).
/// The style sheet's menus start the keys right after the longest title and run them to the
/// menu's very edge. The actions keep their shortcuts; only their drawing moves.
namespace MenuShortcuts {
void install(QMenu* menu);
}  // namespace MenuShortcuts

}  // namespace quillmar
