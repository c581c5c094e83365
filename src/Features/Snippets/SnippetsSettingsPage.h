#pragma once

#include "Features/Snippets/TextSnippet.h"
#include "Settings/SettingsForm.h"

#include <QDialog>
#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QCheckBox;
class QLabel;
class QMenu;
class QVBoxLayout;
class QDialogButtonBox;

namespace quillmar {

class Snippets;
class SnippetLibraryRow;
class TextLabel;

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
    /// Whether the sheet closed because the user confirmed deleting the snippet.
    bool deleted() const { return m_deleted; }
    TextLabel* previewLabel() const { return m_preview; }
    /// Lines of the expansion the preview shows before it ends in an ellipsis.
    static constexpr int kPreviewLines = 8;

private:
    void validate();
    void confirmDelete();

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
    TextLabel* m_preview;
    QDialogButtonBox* m_buttons;
    bool m_deleted = false;
};

/// The snippets settings page: the feature, the library by group, excluded programs,
/// placeholders, import and export.
class SnippetsSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    explicit SnippetsSettingsPage(QWidget* parent = nullptr);
    QLineEdit* filterField() const { return m_filter; }
    /// The snippet rows shown, top to bottom.
    const QList<SnippetLibraryRow*>& rows() const { return m_rows; }
    /// The titles of the group sections shown, top to bottom.
    const QStringList& groupHeaders() const { return m_groupHeaders; }
    /// The snippets of `snippets` that `filter` keeps: those whose trigger, name, group or
    /// text holds it (trimmed), regardless of case.
    static QList<TextSnippet> filtered(const QList<TextSnippet>& snippets, const QString& filter);
    void fillRowMenu(QMenu& menu, const TextSnippet& snippet);
    void fillGroupMenu(QMenu& menu, const QString& group, int count);
    void fillLibraryMenu(QMenu& menu);
    /// What an import did: `imported` with the counts in `detail`, or the alert to show
    /// (none when the question about conflicts was cancelled).
    struct ImportOutcome {
        bool imported = false;
        QString title;
        QString detail;
    };
    /// Imports a library file; `replace` answers what to do with imported snippets whose trigger
    /// is already used with other text: replace them (true), keep ours (false) or stop (none).
    ImportOutcome importFile(const QString& path,
                             const std::function<std::optional<bool>(int conflicts)>& replace);
    static QString conflictQuestion(int conflicts);

private:
    void rebuild();
    void rebuildExcluded();
    void edit(std::optional<TextSnippet> snippet);
    void promptGroup(std::optional<QString> renaming);
    void moveSnippet(const TextSnippet& snippet, const QString& group);
    void confirmDelete(const TextSnippet& snippet);
    void importLibrary();
    void exportLibrary();

    Snippets* m_store;
    QLineEdit* m_filter = nullptr;
    FormSection* m_toolbar = nullptr;
    QWidget* m_groupsHost = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    QMenu* m_libraryMenu = nullptr;
    QList<SnippetLibraryRow*> m_rows;
    QStringList m_groupHeaders;
    FormSection* m_excluded = nullptr;
    /// The excluded apps' rows: each app once, then "Add app…" (or first the empty line).
    std::vector<QWidget*> m_excludedRows;
};

}  // namespace quillmar
