#pragma once

#include "Settings/SettingsForm.h"

namespace quillmar {

/// The "Scratchpad" settings page: the feature, the notes, the editor and the quick note.
class ScratchpadSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit ScratchpadSettingsView(QWidget* parent = nullptr);
};

}  // namespace quillmar
