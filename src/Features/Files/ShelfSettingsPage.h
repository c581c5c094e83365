#pragma once

#include "Settings/SettingsForm.h"

#include <vector>

class QComboBox;

namespace quillmar {

class ShelfController;

/// The shelf's settings: what summons it, what happens after a drag out or
/// when it empties, the applications whose drags never summon it, and
/// buttons that show and clear it.
class ShelfSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit ShelfSettingsPage(ShelfController& controller, QWidget* parent = nullptr);
    QComboBox* triggerPicker() const { return m_trigger; }

private:
    /// Rebuilds the excluded applications' rows from the stored list.
    void refreshExcluded();

    ShelfController& m_controller;
    QComboBox* m_trigger;
    FormSection* m_excluded;
    std::vector<QWidget*> m_excludedRows;
};

}  // namespace quillmar
