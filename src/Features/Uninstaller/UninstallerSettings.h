#pragma once

class QWidget;

namespace quillmar {

/// The uninstaller's sections of its settings page: opening its window, the list's order and
/// how leftovers are found.
QWidget* makeUninstallerSettings();

}  // namespace quillmar
