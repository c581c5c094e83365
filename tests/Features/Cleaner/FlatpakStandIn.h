#pragma once

#include "support/QuillmarTest.h"

#include <QFile>
#include <QString>

namespace quillmar::test {

/// A stand-in for the Flatpak tool, which the test machines don't have. It answers
/// `flatpak list --runtime --columns=ref,size` and `flatpak uninstall --unused` as Flatpak prints
/// them when its output is not a terminal, from the table `runtimes` beside it: one runtime a
/// line, tab-separated: installation ("user" or "system"), ref, size as Flatpak prints it, and
/// "used", "unused" or "pinned". Asked without -y, the removal shows its rows and reads the
/// answer; with -y it drops the installation's unused runtimes from the table. Every call's
/// arguments go to `calls`, one a line, a call ending with "--". While a file `refuse` is there,
/// the removal fails with its text.
inline QString writeFlatpakRuntimesStandIn(const QString& folder, const QString& runtimes) {
    test::writeText(folder + QStringLiteral("/runtimes"), runtimes);
    const QString path = folder + QStringLiteral("/flatpak");
    test::writeText(
        path,
        QStringLiteral(
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "printf '%s\\n' \"$@\" -- >> \"$here/calls\"\n"
            "scope=user; yes=no\n"
            "for a in \"$@\"; do case \"$a\" in --system) scope=system;; -y|--assumeyes) yes=yes;; esac; "
            "done\n"
            "rows() { awk -F '\\t' -v s=\"$scope\" -v k=\"$1\" '$1 == s && $4 == k' \"$here/runtimes\"; }\n"
            "case \"$1\" in\n"
            "list) awk -F '\\t' -v s=\"$scope\" '$1 == s { printf \"%s\\t%s\\n\", $2, $3 }' "
            "\"$here/runtimes\"; exit 0;;\n"
            "uninstall)\n"
            "  if [ -z \"$(rows pinned)\" ] && [ -z \"$(rows unused)\" ]; then echo 'Nothing unused to "
            "uninstall'; exit 0; fi\n"
            "  if [ -n \"$(rows pinned)\" ]; then\n"
            "    echo \"These runtimes in installation '$scope' are pinned and won't be removed; see "
            "flatpak-pin(1):\"\n"
            "    rows pinned | awk -F '\\t' '{ print \"  runtime/\" $2 }'\n"
            "  fi\n"
            "  if [ -z \"$(rows unused)\" ]; then echo 'Nothing unused to uninstall'; exit 0; fi\n"
            "  if [ $yes = no ]; then\n"
            "    printf '\\n\\tID\\tBranch\\tOp\\n'\n"
            "    rows unused | awk -F '\\t' '{ split($2, p, \"/\"); printf \"%2d.\\t%s\\t%s\\tr\\n\", NR, "
            "p[1], p[3] }'\n"
            "    printf '\\nProceed with these changes to the %s installation? [Y/n]: ' \"$scope\"\n"
            "    read answer; [ \"$answer\" = y ] || [ \"$answer\" = Y ] || exit 1\n"
            "  fi\n"
            "  if [ -f \"$here/refuse\" ]; then echo \"error: $(cat \"$here/refuse\")\" >&2; exit 1; fi\n"
            "  rows unused | awk -F '\\t' '{ split($2, p, \"/\"); printf \"Uninstalling %s\\n\", p[1] }'\n"
            "  awk -F '\\t' -v s=\"$scope\" '!($1 == s && $4 == \"unused\")' \"$here/runtimes\" > "
            "\"$here/runtimes.new\" && mv \"$here/runtimes.new\" \"$here/runtimes\"\n"
            "  echo 'Uninstall complete.'; exit 0;;\n"
            "esac\n"
            "echo \"error: unknown command $1\" >&2; exit 1\n"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace quillmar::test
