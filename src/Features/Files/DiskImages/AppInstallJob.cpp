#include "Features/Files/DiskImages/AppInstallJob.h"

#include "Base/AtomicFile.h"
#include "Base/Shell.h"
#include "Features/Files/Shelf/ShelfItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace quillmar::AppInstallJob {

namespace {

bool isAppName(const QString& name) { return FileNaming::isSafe(name) && !name.contains(u'\n'); }

/// A value for a desktop entry's Exec key: quoted, with its reserved characters escaped.
QString execQuoted(const QString& path) {
    QString escaped = path;
    for (const QString& c : {u"\\"_s, u"\""_s, u"`"_s, u"$"_s}) escaped.replace(c, u"\\"_s + c);
    escaped.replace(u"%"_s, u"%%"_s);
    // The entry file's own escaping of backslashes comes on top.
    escaped.replace(u"\\"_s, u"\\\\"_s);
    return u"\""_s + escaped + u"\""_s;
}

/// One line of a desktop entry: no line breaks may end it early.
QString entryValue(const QString& value) {
    QString v = value;
    v.replace(u"\\"_s, u"\\\\"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\r"_s, u"\\r"_s);
    return v;
}

/// Writes the desktop entry that starts the installed application; its path, or empty.
QString writeEntry(const Request& r, const QString& installed, const QString& program) {
    if (r.entriesFolder.isEmpty()) return {};
    const QString base = QFileInfo(r.fileName).completeBaseName();
    QString icon;
    if (!r.iconPath.isEmpty() && !r.iconsFolder.isEmpty()) {
        const QString target = r.iconsFolder + u"/quillmar-"_s + base + u'.' + QFileInfo(r.iconPath).suffix();
        QDir().mkpath(r.iconsFolder);
        QFile::remove(target);
        if (QFile::copy(r.iconPath, target)) icon = target;
    }
    QString text = u"[Desktop Entry]\nType=Application\n"_s;
    text += u"Name="_s + entryValue(r.name) + u'\n';
    text += u"Exec="_s + entryValue(execQuoted(program)) + u" %U\n"_s;
    text += u"TryExec="_s + entryValue(program) + u'\n';
    if (!icon.isEmpty()) text += u"Icon="_s + entryValue(icon) + u'\n';
    text += u"X-Quillmar-Installed="_s + entryValue(installed) + u'\n';
    const QString path = r.entriesFolder + u"/quillmar-"_s + base + u".desktop"_s;
    QDir().mkpath(r.entriesFolder);
    return AtomicFile::write(path, text.toUtf8()) ? path : QString();
}

}  // namespace

Result install(const Request& r, const std::function<bool(const QString&)>& recycle) {
    const QString folderName = QFileInfo(r.folder).fileName();
    const QString lower = r.fileName.toLower();
    const bool appImage = lower.endsWith(u".appimage"_s);
    if (!isAppName(r.fileName) || (!appImage && !QFileInfo(r.source).isDir()))
        return u"The app's name isn't safe to install."_s;
    if (!QDir().mkpath(r.folder)) return u"Couldn't open "_s + folderName + u"."_s;
    const QString destination = r.folder + u'/' + r.fileName;
    if (QDir::cleanPath(QFileInfo(destination).absolutePath()) !=
        QDir::cleanPath(QFileInfo(r.folder).absoluteFilePath()))
        return u"The app's name isn't safe to install."_s;

    // On the install folder's own volume, so that the last step is a rename.
    QTemporaryDir staging(r.folder + u"/.quillmar-install-XXXXXX"_s);
    if (!staging.isValid()) return u"You don't have permission to install in "_s + folderName + u"."_s;
    const QString staged = staging.path() + u'/' + r.fileName;
    const Shell::Result copy = Shell::runBlocking(u"/usr/bin/cp"_s, {u"-R"_s, u"--"_s, r.source, staged},
                                                  std::nullopt, std::numeric_limits<double>::infinity());
    if (!copy.succeeded() || !QFileInfo::exists(staged))
        return u"Copying the app didn't finish. Is there enough free space?"_s;
    const QString program = appImage ? staged : staged + u"/AppRun"_s;
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner |
                                       QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    if (!appImage) {
        // A read-only volume's folders come across read-only; the copy must be the user's to change.
        Shell::runBlocking(u"/usr/bin/chmod"_s, {u"-R"_s, u"u+w"_s, u"--"_s, staged}, std::nullopt, 60);
    }

    if (r.replacing && !recycle(*r.replacing)) return u"Couldn't move the old copy to the Trash."_s;
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return r.fileName + u" already exists in "_s + folderName + u"."_s;
    if (::renameat2(AT_FDCWD, QFile::encodeName(staged).constData(), AT_FDCWD,
                    QFile::encodeName(destination).constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EACCES || errno == EPERM)
            return u"You don't have permission to install in "_s + folderName +
                   u". Try your home Applications folder in Settings."_s;
        if (errno == EEXIST) return r.fileName + u" already exists in "_s + folderName + u"."_s;
        return u"Couldn't move the app into "_s + folderName + u"."_s;
    }
    const QString installedProgram = appImage ? destination : destination + u"/AppRun"_s;
    return Success{destination, writeEntry(r, destination, installedProgram)};
}

}  // namespace quillmar::AppInstallJob
