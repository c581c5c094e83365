#pragma once

#include "Platform/Scripting/Scripting.h"

namespace quillmar::Platform {

/// Runs scripts through the system's script interpreter, when it has one.
/// Linux has none, so there every run fails at once with a clear reason.
class HostScripting : public Scripting {
public:
    static constexpr const char* kInterpreter = "/usr/bin/osascript";

    /// `interpreter` is the executable that takes "-e", the source, then the arguments.
    explicit HostScripting(QString interpreter = QString::fromLatin1(kInterpreter));

    bool isAvailable() const override;
    QFuture<ScriptResult> runScript(const QString& source, const QStringList& arguments,
                                    double timeoutSeconds) override;

private:
    QString m_interpreter;
};

}  // namespace quillmar::Platform
