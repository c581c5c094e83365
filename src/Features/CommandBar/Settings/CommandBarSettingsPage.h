#pragma once

#include "Features/CommandBar/CommandPreferences.h"
#include "Settings/SettingsForm.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillmar {

class CommandLearningStore;
class FormSection;

/// Edits one user script: title, symbol, language, output and the script text.
class CommandScriptEditor : public QDialog {
    Q_OBJECT
public:
    CommandScriptEditor(const CommandScript& script, bool isNew, QWidget* parent = nullptr);
    /// The script as edited.
    CommandScript script() const;
    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* sourceField() const { return m_source; }
    /// Saving needs a title and a script text.
    bool canSave() const;

private:
    CommandScript m_script;
    QLineEdit* m_title;
    QLineEdit* m_symbol;
    QComboBox* m_language;
    QComboBox* m_output;
    QPlainTextEdit* m_source;
    QWidget* m_save;
};

/// The command bar's settings: search, sources, file search folders, scripts and learning.
class CommandBarSettingsPage : public SettingsForm {
    Q_OBJECT
public:
    CommandBarSettingsPage(CommandPreferences& prefs, CommandLearningStore& learning,
                           QWidget* parent = nullptr);
    /// Opens the editor for a script (new when `index` is out of range).
    void editScript(int index);
    /// Runs editors without a window (tests): the callback answers instead of the user.
    std::function<std::optional<CommandScript>(const CommandScript&, bool isNew)> runEditor;
    std::function<std::optional<QString>()> chooseFolder;
    std::function<bool()> confirmForget;

private:
    void rebuildScopes();
    void rebuildScripts();
    CommandPreferences& m_prefs;
    CommandLearningStore& m_learning;
    FormSection* m_scopes;
    FormSection* m_scripts;
};

}  // namespace quillmar
