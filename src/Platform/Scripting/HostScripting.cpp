#include "Platform/Scripting/HostScripting.h"

#include "Base/Shell.h"

#include <QFileInfo>

namespace quillmar::Platform {

HostScripting::HostScripting(QString interpreter) : m_interpreter(std::move(interpreter)) {}

bool HostScripting::isAvailable() const {
    const QFileInfo info(m_interpreter);
    return info.isFile() && info.isExecutable();
}

QFuture<ScriptResult> HostScripting::runScript(const QString& source, const QStringList& arguments,
                                               double timeoutSeconds) {
    if (!isAvailable())
        return QtFuture::makeReadyFuture(
            ScriptResult{false, QStringLiteral("Scripting is not available on this system.")});
    QStringList commandLine{QStringLiteral("-e"), source};
    commandLine += arguments;
    // Scripts may start programs meant to outlive them.
    return Shell::run(m_interpreter, commandLine, std::nullopt, timeoutSeconds, Shell::Leftovers::Keep)
        .then([](const Shell::Result& run) {
            if (run.succeeded()) return ScriptResult{true, {}};
            if (run.timedOut)
                return ScriptResult{false, QStringLiteral("The script did not finish in time.")};
            const QString detail = run.error.trimmed();
            if (!detail.isEmpty()) return ScriptResult{false, detail};
            return ScriptResult{false, QStringLiteral("The script failed (status %1).").arg(run.status)};
        });
}

}  // namespace quillmar::Platform
