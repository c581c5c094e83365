#include "Base/RestoreGuard.h"

#include "Base/AppPaths.h"

#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

// The guard's fixed script. Its arguments are the commands, each preceded by its
// word count. The evaluated text holds only references to the positional
// parameters ("${3}"), never their values, so no argument is ever read as script.
const QString kScript =
    u"read -r line; [ \"$line\" = done ] && exit 0; "
    u"while [ $# -gt 0 ]; do n=$1; shift; c=; i=1; "
    u"while [ $i -le $n ]; do c=\"$c \\\"\\${$i}\\\"\"; i=$((i+1)); done; "
    u"eval \"$c\" </dev/null >/dev/null 2>&1; shift $n; done"_s;

}  // namespace

std::unique_ptr<RestoreGuard> RestoreGuard::start(Commands commands) {
    std::erase_if(commands, [](const QStringList& c) { return c.isEmpty(); });
    QStringList args{u"-c"_s, kScript, u"quillmar-guard"_s};
    for (const QStringList& command : commands) args << QString::number(command.size()) << command;
    std::unique_ptr<RestoreGuard> guard(new RestoreGuard);
    guard->m_commands = std::move(commands);
    guard->m_process = std::make_unique<QProcess>();
    guard->m_process->setProgram(u"/bin/sh"_s);
    guard->m_process->setArguments(args);
    guard->m_process->setStandardOutputFile(QProcess::nullDevice());
    guard->m_process->setStandardErrorFile(QProcess::nullDevice());
    // Its own session: a signal to this process's group (Ctrl+C in a terminal)
    // must not take the guard along before it restores.
    guard->m_process->setChildProcessModifier([] { ::setsid(); });
    guard->m_process->start();
    if (!guard->m_process->waitForStarted(2000)) return nullptr;
    return guard;
}

RestoreGuard::~RestoreGuard() { dismiss(); }

QString RestoreGuard::restoreTool() { return AppPaths::helperProgram(u"quillmar-restore"_s); }

qint64 RestoreGuard::processId() const {
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

void RestoreGuard::dismiss() {
    if (!m_process) return;
    if (m_process->state() == QProcess::Running) {
        m_process->write("done\n");
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(1000)) m_process->kill();
        m_process->waitForFinished(1000);
    }
    m_process.reset();
}

}  // namespace quillmar
