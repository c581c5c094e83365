#pragma once

#include <QIcon>

namespace quillmar::MenuBarIcon {

/// The menu-bar icon, drawn for 18 × 18 in the text colour of the bar;
/// `active` is the variant shown while keep awake holds the machine awake.
QIcon image(bool active);

}  // namespace quillmar::MenuBarIcon
