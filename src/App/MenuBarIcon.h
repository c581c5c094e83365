#pragma once

#include <QColor>
#include <QIcon>

namespace quillmar::MenuBarIcon {

/// The menu-bar icon, drawn for 18 × 18 in `ink`, the text colour of the bar;
/// `active` is the variant shown while keep awake holds the machine awake.
QIcon image(bool active, const QColor& ink = QColor(245, 245, 247));

}  // namespace quillmar::MenuBarIcon
