#include "Features/Files/DiskImages/AppInstallJob.h"

#include "Base/AtomicFile.h"
#include "Base/Shell.h"
#include "Features/Files/Shelf/ShelfItem.h"
#include "Platform/Hardware/Hardware.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace quillmar::AppInstallJob {

namespace {

bool isAppName(const QString& name) { return FileNaming::isSafe(name) && !name.contains(u'\n'); }

/// One argument of a desktop entry's Exec key, before the entry's string escaping:
/// quoted, with the characters that are special inside quotes escaped, and "%" doubled
/// so that it is never read as a field code.
QString execQuoted(const QString& path) {
    QString escaped;
    for (const QChar c : path) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$') escaped += u'\\';
        if (c == u'%') escaped += u'%';
        escaped += c;
    }
    return u"\""_s + escaped + u"\""_s;
}

/// A string value of a desktop entry: backslashes, line breaks and tabs escaped,
/// and a leading space kept as "\s" (leading white space is otherwise dropped).
QString entryValue(const QString& value) {
    QString v;
    for (const QChar c : value) {
        if (c == u'\\')
            v += u"\\\\"_s;
        else if (c == u'\n')
            v += u"\\n"_s;
        else if (c == u'\r')
            v += u"\\r"_s;
        else if (c == u'\t')
            v += u"\\t"_s;
        else if (c == u' ' && v.isEmpty())
            v += u"\\s"_s;
        else
            v += c;
    }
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
    // GLib checks that Exec's first word names a program before it expands "%%", so a
    // program whose path holds "%" would never load there: such a program is started by
    // the shell with its path as an argument, never as part of the script.
    const QString script = u"exec \"$0\" \"$@\""_s;
    const bool throughShell = program.contains(u'%');
    const QStringList expected =
        throughShell ? QStringList{u"/bin/sh"_s, u"-c"_s, script, program} : QStringList{program};
    QStringList words;
    for (const QString& word : expected)
        words << (word.startsWith(u'/') && word != program ? word : execQuoted(word));
    text += u"Exec="_s + entryValue(words.join(u' ')) + u" %U\n"_s;
    text += u"TryExec="_s + entryValue(program) + u'\n';
    if (!icon.isEmpty()) text += u"Icon="_s + entryValue(icon) + u'\n';
    text += u"X-Quillmar-Installed="_s + entryValue(installed) + u'\n';
    const QString path = r.entriesFolder + u"/quillmar-"_s + base + u".desktop"_s;
    QDir().mkpath(r.entriesFolder);
    if (!AtomicFile::write(path, text.toUtf8())) return {};
    // Read back as a launcher reads it: an entry that would start anything but this
    // program is not left in the menu.
    const auto entry = Platform::DesktopEntries::read(path);
    if (!entry || Platform::DesktopEntries::launchArguments(*entry) != expected || entry->name != r.name) {
        QFile::remove(path);
        return {};
    }
    return path;
}

}  // namespace

std::vector<qint64> runningCopies(Platform::Hardware& hardware, const QString& path) {
    // The executable or an argument lies there, or an AppImage names it as its own.
    std::vector<qint64> pids;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto inside = [&](const QString& p) { return p == clean || p.startsWith(clean + u'/'); };
    const qint64 self = ::getpid();
    for (const int32_t pid : hardware.ownProcesses()) {
        if (pid == self) continue;
        bool match = inside(hardware.executablePath(pid).value_or(QString()));
        if (!match)
            for (const QString& arg : hardware.arguments(pid))
                if (!arg.isEmpty() && inside(arg)) match = true;
        if (!match) match = hardware.environmentValue(pid, u"APPIMAGE"_s) == clean;
        if (match) pids.push_back(pid);
    }
    return pids;
}

Result install(const Request& r, const std::function<bool(const QString&, const QString&)>& recycle) {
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

    const QByteArray stagedName = QFile::encodeName(staged);
    const QByteArray destinationName = QFile::encodeName(destination);
    const auto moveFailure = [&](int error) -> QString {
        if (error == EACCES || error == EPERM)
            return u"You don't have permission to install in "_s + folderName +
                   u". Try your home Applications folder in Settings."_s;
        if (error == EEXIST) return r.fileName + u" already exists in "_s + folderName + u"."_s;
        return u"Couldn't move the app into "_s + folderName + u"."_s;
    };
    const bool replaces = r.replacing && QDir::cleanPath(*r.replacing) == QDir::cleanPath(destination) &&
                          (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink());
    if (replaces) {
        // The old copy stays in place until the new one is, and only then leaves for the
        // Trash (named where it was, to be put back there).
        const auto replaced = Platform::FileReplacement::replace(
            staged, destination, [&](const QString& path, const QString& restoresTo, QString*) {
                return recycle(path, restoresTo);
            });
        switch (replaced.outcome) {
            case Platform::FileReplacement::Outcome::replaced: break;
            case Platform::FileReplacement::Outcome::notExchanged: return moveFailure(replaced.errorNumber);
            case Platform::FileReplacement::Outcome::stranded:
                // Never removed: the staging folder is kept with the old copy in it.
                staging.setAutoRemove(false);
                return u"The old copy couldn't be put back; it is in "_s + QFileInfo(staged).absolutePath() +
                       u"."_s;
            default: return u"Couldn't move the old copy to the Trash."_s;  // and it is back in place
        }
    } else {
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
            return r.fileName + u" already exists in "_s + folderName + u"."_s;
        if (::renameat2(AT_FDCWD, stagedName.constData(), AT_FDCWD, destinationName.constData(),
                        RENAME_NOREPLACE) != 0)
            return moveFailure(errno);
    }
    const QString installedProgram = appImage ? destination : destination + u"/AppRun"_s;
    return Success{destination, writeEntry(r, destination, installedProgram)};
}

}  // namespace quillmar::AppInstallJob
