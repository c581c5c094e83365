#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace quillmar {

/// The app's open and save dialogs for its own files (exports, imports, backups): they
/// start in the folder last used for one of them, or the home folder, never in the folder
/// the app was started from, and a saved name without an extension gets the format's.
namespace FileDialogs {

/// Where the next dialog starts: the folder of the last file chosen, while it exists,
/// else the home folder.
QString startFolder();
/// Records the folder of a chosen file for the next dialog.
void remember(const QString& path);

/// `name` with `.suffix` added when it has no extension of its own.
QString withSuffix(const QString& name, const QString& suffix);

/// Asks where to save; `proposedName` fills the name field, `suffix` (no dot) is added to a
/// name typed without one. Empty when cancelled.
QString saveFile(QWidget* parent, const QString& title, const QString& proposedName, const QString& filter,
                 const QString& suffix);
/// Asks for one file to open. Empty when cancelled.
QString openFile(QWidget* parent, const QString& title, const QString& filter);

}  // namespace FileDialogs

/// A file dialog for existing files (several, or one with `setFileMode(ExistingFile)`) that takes
/// the files picked in its list, or a name typed whole, as they are, whatever their names hold.
/// Read the choice from `chosenFiles` or `filesChosen`, not from `selectedFiles`.
class FilesDialog : public QFileDialog {
    Q_OBJECT
public:
    FilesDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
    /// What the person chose; empty until the dialog was accepted.
    const QStringList& chosenFiles() const { return m_chosen; }
    void accept() override;

Q_SIGNALS:
    void filesChosen(const QStringList& files);

private:
    QStringList m_chosen;
};

}  // namespace quillmar
