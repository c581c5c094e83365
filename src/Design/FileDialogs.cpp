#include "Design/FileDialogs.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace quillmar::FileDialogs {

namespace {
QString& lastFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString startFolder() {
    const QString last = lastFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void remember(const QString& path) {
    if (!path.isEmpty()) lastFolder() = QFileInfo(path).absolutePath();
}

QString withSuffix(const QString& name, const QString& suffix) {
    // A leading dot alone ("…/.plist") is a hidden name, not an extension.
    const QString base = QFileInfo(name).fileName();
    return base.lastIndexOf(u'.') > 0 ? name : name + u'.' + suffix;
}

QString saveFile(QWidget* parent, const QString& title, const QString& proposedName, const QString& filter,
                 const QString& suffix) {
    QFileDialog dialog(parent, title, startFolder(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = withSuffix(dialog.selectedFiles().first(), suffix);
    remember(path);
    return path;
}

QString openFile(QWidget* parent, const QString& title, const QString& filter) {
    FilesDialog dialog(parent, title, startFolder(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFiles().isEmpty()) return {};
    const QString path = dialog.chosenFiles().first();
    remember(path);
    return path;
}

}  // namespace quillmar::FileDialogs

namespace quillmar {

FilesDialog::FilesDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
    : QFileDialog(parent, title, folder, filter) {
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    // A choice the dialog takes its own way (a name typed in, a desktop's own dialog).
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        m_chosen = files;
        Q_EMIT filesChosen(files);
    });
}

void FilesDialog::accept() {
    // The dialog of Qt's own reads a choice of several files back from its name field, split at
    // quotes: a quote in a name breaks the split, the folder shown joins the choice, and the
    // dialog opens that folder instead of taking the files. The rows picked are the choice.
    const auto* view = findChild<QAbstractItemView*>(u"listView"_s);
    QStringList files;
    if (view && view->selectionModel()) {
        const QString shown = QFileInfo(directory().absolutePath()).absoluteFilePath();
        for (const QModelIndex& row : view->selectionModel()->selectedRows()) {
            const QFileInfo info(row.data(QFileSystemModel::FilePathRole).toString());
            if (info.absoluteFilePath() == shown) continue;
            // A folder is opened and a broken link told about, as the dialog does.
            if (!info.isFile()) return QFileDialog::accept();
            files << info.absoluteFilePath();
        }
    }
    // A name typed whole that names a file here is that file, quotes and all (the dialog
    // splits it at its quotes and finds none).
    if (const auto* field = findChild<QLineEdit*>(u"fileNameEdit"_s); files.isEmpty() && field) {
        const QFileInfo typed(directory(), field->text());
        if (!field->text().isEmpty() && typed.isFile()) files << typed.absoluteFilePath();
    }
    if (files.isEmpty()) return QFileDialog::accept();
    m_chosen = files;
    Q_EMIT filesChosen(files);
    QDialog::accept();
}

}  // namespace quillmar
