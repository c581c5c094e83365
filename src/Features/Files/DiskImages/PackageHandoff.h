#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace quillmar {

/// Who installs an installer package the user chose: Flatpak's own tool for a
/// ".flatpakref" (into the user's installation), the desktop's package installer
/// for a ".deb" where one is set up, else the package tool run as administrator;
/// anything else opens in its default program.
namespace PackageHandoff {

struct Plan {
    enum class Kind {
        open,         ///< hand the file to the desktop's default program
        run,          ///< run `program` with `arguments` and report how it ended
        unavailable,  ///< nothing here can install it: `reason` says why
    };
    Kind kind = Kind::open;
    QString program;
    QStringList arguments;
    /// `program` runs with administrator rights (the prompt asks for the password).
    bool asAdministrator = false;
    QString reason;
};

/// `findProgram` gives a program's path ("" when absent); `hasDesktopInstaller`
/// says whether an installed desktop entry takes the package's type;
/// `hasAdministratorPrompt` whether a command can be run as administrator here.
Plan plan(const QString& path, const std::function<QString(const QString&)>& findProgram,
          const std::function<bool(const QString& mimeType)>& hasDesktopInstaller,
          bool hasAdministratorPrompt);

/// The sentence for a package tool that ended with `exitCode` and `errorOutput`.
QString failureText(int exitCode, const QByteArray& errorOutput);

}  // namespace PackageHandoff
}  // namespace quillmar
