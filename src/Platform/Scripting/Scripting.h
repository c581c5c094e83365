#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

namespace quillmar::Platform {

/// The outcome of one script run.
struct ScriptResult {
    bool ok = false;
    /// Why it failed, in a sentence a user can read; empty on success.
    QString reason;
};

/// Runs automation scripts of the system's scripting language.
///
/// Values from outside travel as arguments (the script's `on run argv`
/// handler receives them) and are never spliced into the source text.
class Scripting {
public:
    virtual ~Scripting() = default;

    /// Whether scripts can run here at all. When false, `runScript` fails at once.
    virtual bool isAvailable() const = 0;

    /// Runs `source` with `arguments`, ending it after `timeoutSeconds`.
    virtual QFuture<ScriptResult> runScript(const QString& source, const QStringList& arguments,
                                            double timeoutSeconds) = 0;
};

}  // namespace quillmar::Platform
