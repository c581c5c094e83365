#pragma once

#include "Platform/Scripting/Scripting.h"

#include <QList>
#include <memory>

namespace quillmar {
class SimMachine;
}

namespace quillmar::Platform {

/// The simulated machine's scripting: every script that was run, and the
/// answer the next ones get.
struct SimScriptingState {
    struct Run {
        QString source;
        QStringList arguments;
        double timeoutSeconds = 0;
    };
    QList<Run> runs;
    /// When false, scripting is missing and runs fail without being recorded.
    bool available = true;
    ScriptResult answer{true, {}};
};

class SimScripting : public Scripting {
public:
    explicit SimScripting(std::shared_ptr<SimMachine> machine);

    bool isAvailable() const override;
    QFuture<ScriptResult> runScript(const QString& source, const QStringList& arguments,
                                    double timeoutSeconds) override;

private:
    std::shared_ptr<SimMachine> m_machine;
};

}  // namespace quillmar::Platform
