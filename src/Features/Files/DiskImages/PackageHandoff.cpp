#include "Features/Files/DiskImages/PackageHandoff.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quillmar::PackageHandoff {

Plan plan(const QString& path, const std::function<QString(const QString&)>& findProgram,
          const std::function<bool(const QString& mimeType)>& hasDesktopInstaller,
          bool hasAdministratorPrompt) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString suffix = QFileInfo(path).suffix().toLower();
    Plan p;
    if (suffix == u"flatpakref"_s) {
        const QString flatpak = findProgram(u"flatpak"_s);
        if (flatpak.isEmpty()) {
            p.kind = Plan::Kind::unavailable;
            p.reason = u"Flatpak isn't installed, so this package can't be installed"_s;
            return p;
        }
        p.kind = Plan::Kind::run;
        p.program = flatpak;
        p.arguments = {u"install"_s, u"--user"_s, u"--noninteractive"_s, u"--from"_s, absolute};
        return p;
    }
    if (suffix == u"deb"_s) {
        if (hasDesktopInstaller(u"application/vnd.debian.binary-package"_s)) return p;
        const QString aptGet = findProgram(u"apt-get"_s);
        if (!hasAdministratorPrompt || aptGet.isEmpty()) {
            p.kind = Plan::Kind::unavailable;
            p.reason =
                u"No package installer is set up here, and without pkexec the package tool can't ask "
                u"for the administrator's password"_s;
            return p;
        }
        p.kind = Plan::Kind::run;
        p.program = aptGet;
        p.asAdministrator = true;
        // An absolute path is a file to apt-get, never a package name or an option.
        p.arguments = {u"install"_s, u"-y"_s, absolute};
        return p;
    }
    return p;
}

QString failureText(int exitCode, const QByteArray& errorOutput) {
    QString last;
    for (const QByteArray& line : errorOutput.split('\n'))
        if (!line.trimmed().isEmpty()) last = QString::fromUtf8(line.trimmed());
    return last.isEmpty() ? u"The installer stopped with code %1"_s.arg(exitCode) : last;
}

}  // namespace quillmar::PackageHandoff
