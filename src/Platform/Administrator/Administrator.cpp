#include "Platform/Administrator/Administrator.h"

#include "Base/Shell.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quillmar::Platform::Administrator {
namespace {

QString lastLine(const QString& text) {
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty()) return it->trimmed();
    return {};
}

Result ended(Outcome outcome, QString message, int exitCode = -1) {
    Result r;
    r.outcome = outcome;
    r.message = std::move(message);
    r.exitCode = exitCode;
    return r;
}

Result noTool() {
    return ended(Outcome::unavailable, u"This computer has no administrator prompt (pkexec)"_s);
}

}  // namespace

QString promptTool() { return QStandardPaths::findExecutable(u"pkexec"_s); }

Result interpret(const Shell::Result& ran) {
    const QString said = lastLine(ran.error);
    if (ran.timedOut)
        return ended(Outcome::failed, u"The password wasn't given in time, or the command didn't finish"_s);
    if (ran.status == -1)
        return ended(Outcome::failed, said.isEmpty() ? u"The administrator prompt couldn't start"_s : said);
    if (ran.status == 0) return ended(Outcome::done, {}, 0);
    // WORKAROUND: pkexec passes the command's own exit code through, and keeps 126 (the
    // dialog was dismissed) and 127 (not authorised, or an error before the command ran)
    // for itself; only its text tells its errors apart from each other and from a command
    // that happened to end with 127.
    if (ran.status == 126) return ended(Outcome::dismissed, u"The password prompt was dismissed"_s);
    if (ran.status == 127) {
        if (ran.error.contains(u"authentication agent"_s, Qt::CaseInsensitive))
            return ended(Outcome::unavailable, u"Nothing here can ask for the administrator's password"_s);
        if (ran.error.contains(u"Cannot run program"_s, Qt::CaseInsensitive))
            return ended(Outcome::failed, said, 127);
        if (said.isEmpty() || ran.error.contains(u"as another user"_s, Qt::CaseInsensitive))
            return ended(Outcome::notAuthorised, u"Administrator rights were refused"_s);
    }
    return ended(Outcome::failed, said.isEmpty() ? u"It stopped with code %1"_s.arg(ran.status) : said,
                 ran.status);
}

Result run(const QString& program, const QStringList& arguments, double timeoutSeconds) {
    const QString tool = promptTool();
    if (tool.isEmpty()) return noTool();
    return interpret(
        Shell::runBlocking(tool, QStringList{program} + arguments, std::nullopt, timeoutSeconds));
}

QFuture<Result> start(const QString& program, const QStringList& arguments, double timeoutSeconds) {
    const QString tool = promptTool();
    if (tool.isEmpty()) return QtFuture::makeReadyFuture(noTool());
    return Shell::run(tool, QStringList{program} + arguments, std::nullopt, timeoutSeconds)
        .then([](const Shell::Result& ran) { return interpret(ran); });
}

}  // namespace quillmar::Platform::Administrator
