#include "Design/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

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
    QFileDialog dialog(parent, title, startFolder(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().first();
    remember(path);
    return path;
}

}  // namespace quillmar::FileDialogs
