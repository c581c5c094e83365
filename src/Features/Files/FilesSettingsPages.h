#pragma once

#include "Settings/SettingsForm.h"

namespace quillmar {

class DiskImageInstaller;
class FinderShortcuts;
class FilesPreferences;

/// The file-manager shortcuts' settings: the feature, what each file manager does
/// itself, the keys Quillmar adds and the rename key.
class FinderShortcutsSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    FinderShortcutsSettingsPage(FinderShortcuts& finder, FilesPreferences& prefs, QWidget* parent = nullptr);
};

/// The disk-image installer's settings and the button that picks an image by hand.
class DiskImageSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    DiskImageSettingsPage(DiskImageInstaller& installer, FilesPreferences& prefs, QWidget* parent = nullptr);
};

}  // namespace quillmar
