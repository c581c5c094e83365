#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

class QComboBox;
class QPushButton;

namespace quillmar {

class ClipboardStore;
class TextLabel;

/// The settings of the clipboard history, link cleaning and plain paste.
class ClipboardSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit ClipboardSettingsPage(QWidget* parent = nullptr);

    /// "Keep" choices and "Remove items older than" choices (days).
    static const std::vector<qint64>& limits();
    static const std::vector<std::pair<QString, qint64>>& retentions();
    static const std::vector<std::pair<QString, qint64>>& autoClears();
    /// The "In history" value.
    QString historyCount() const;

private:
    void refresh();
    SettingsEnvironment m_env;
    ClipboardStore* m_store = nullptr;
    TextLabel* m_count = nullptr;
    TextLabel* m_cleaned = nullptr;
    QWidget* m_cleanedRow = nullptr;
    QWidget* m_forgetRow = nullptr;
    QWidget* m_permissionRow = nullptr;
    FormSection* m_excluded = nullptr;
};

}  // namespace quillmar
