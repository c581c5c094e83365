#include "Platform/Workspace/FileReplacement.h"

#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <cerrno>
#include <cstring>

namespace quillmar::Platform::FileReplacement {

namespace {

/// Swaps the names of the two items in one step; errno, or 0 when they swapped.
int exchange(const QString& a, const QString& b) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE) == 0)
        return 0;
    return errno;
}

QString describe(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

Result replace(const QString& replacement, const QString& target, const Recycle& recycle,
               const std::function<bool()>& takeOver) {
    Result result;
    if (const int error = exchange(replacement, target)) {
        result.errorNumber = error;
        result.error = describe(error);
        return result;
    }
    // From here the old item lies at `replacement`: it is never deleted, only put back or
    // handed to the Trash.
    QString why;
    if (!takeOver || takeOver()) {
        if (recycle && recycle(replacement, target, &why)) {
            result.outcome = Outcome::replaced;
            return result;
        }
        result.outcome = Outcome::trashRefused;
        result.error = why.isEmpty() ? QStringLiteral("the Trash refused it") : why;
    } else {
        result.outcome = Outcome::declined;
    }
    if (const int error = exchange(replacement, target)) {
        result.outcome = Outcome::stranded;
        result.errorNumber = error;
        result.error = describe(error);
    }
    return result;
}

}  // namespace quillmar::Platform::FileReplacement
