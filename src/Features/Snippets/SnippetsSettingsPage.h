#pragma once

#include "Features/Snippets/TextSnippet.h"
#include "Settings/SettingsForm.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QCheckBox;
class QLabel;
class QTreeWidget;
class QListWidget;
class QDialogButtonBox;

namespace quillmar {

class Snippets;

/// Edits one snippet; Save stays off while the trigger has a problem.
class SnippetEditorSheet : public QDialog {
    Q_OBJECT
public:
    SnippetEditorSheet(Snippets& store, std::optional<TextSnippet> snippet, QWidget* parent = nullptr);
    /// The edited snippet, as it would be saved.
    TextSnippet result() const;
    QLineEdit* triggerField() const { return m_trigger; }
    QLabel* problemLabel() const { return m_problem; }
    bool canSave() const;

private:
    void validate();

    Snippets& m_store;
    TextSnippet m_original;
    bool m_isNew;
    QLineEdit* m_trigger;
    QLineEdit* m_name;
    QComboBox* m_group;
    QPlainTextEdit* m_text;
    QComboBox* m_when;
    QCheckBox* m_ignoreCase;
    QCheckBox* m_inMenu;
    QLabel* m_problem;
    QLabel* m_preview;
    QDialogButtonBox* m_buttons;
};

/// The snippets settings page: the feature, the library by group, excluded programs,
/// placeholders, import and export.
class SnippetsSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit SnippetsSettingsPage(QWidget* parent = nullptr);
    QTreeWidget* list() const { return m_list; }
    /// Imports a library file (asking about conflicts); returns what happened, in words.
    QString importFile(const QString& path, std::function<bool(int conflicts)> replace);

private:
    void rebuild();
    void rebuildExcluded();
    std::optional<TextSnippet> current() const;
    void edit(std::optional<TextSnippet> snippet);

    Snippets* m_store;
    QLineEdit* m_filter = nullptr;
    QTreeWidget* m_list = nullptr;
    QListWidget* m_excluded = nullptr;
};

}  // namespace quillmar
