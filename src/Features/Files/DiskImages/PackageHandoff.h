#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace quillmar {

/// Who installs an installer package the user chose: Flatpak's own tool for a
/// ".flatpakref" (into the user's installation), the desktop's package installer
/// for a ".deb" where one is set up, else the package tool behind the
/// administrator prompt; anything else opens in its default program.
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
    QString reason;
};

/// `findProgram` gives a program's path ("" when absent); `hasDesktopInstaller`
/// says whether an installed desktop entry takes the package's type.
Plan plan(const QString& path, const std::function<QString(const QString&)>& findProgram,
          const std::function<bool(const QString& mimeType)>& hasDesktopInstaller);

/// The sentence for a package tool that ended with `exitCode` and `errorOutput`.
QString failureText(const QString& program, int exitCode, const QByteArray& errorOutput);

}  // namespace PackageHandoff
}  // namespace quillmar
