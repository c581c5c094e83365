#include "Platform/Scripting/SimScripting.h"

#include "Platform/SimMachine.h"

namespace quillmar::Platform {

SimScripting::SimScripting(std::shared_ptr<SimMachine> machine) : m_machine(std::move(machine)) {}

bool SimScripting::isAvailable() const { return m_machine->scripting.available; }

QFuture<ScriptResult> SimScripting::runScript(const QString& source, const QStringList& arguments,
                                              double timeoutSeconds) {
    SimScriptingState& state = m_machine->scripting;
    if (!state.available)
        return QtFuture::makeReadyFuture(
            ScriptResult{false, QStringLiteral("Scripting is not available on this system.")});
    state.runs.append({source, arguments, timeoutSeconds});
    return QtFuture::makeReadyFuture(state.answer);
}

}  // namespace quillmar::Platform
