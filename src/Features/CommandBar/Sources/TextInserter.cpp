#include "Features/CommandBar/Sources/TextInserter.h"

#include "Base/Shell.h"
#include "Core/HUD.h"
#include "Features/Clipboard/Paster.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

namespace quillmar {

void CommandTyping::copy(const QString& text) { Paster::copyText(text); }

void CommandTyping::insert(const Platform::InputTarget& target, const QString& text) {
    Paster::deliver(target.isEmpty() ? Paster::lastTarget() : target, {text});
}

void CommandScriptRunner::run(const CommandScript& script) {
    QString shell;
    QStringList arguments;
    if (script.language == CommandScript::Language::shell) {
        shell = QStandardPaths::findExecutable(QStringLiteral("bash"));
        if (shell.isEmpty()) shell = QStringLiteral("/bin/sh");
        arguments = {QStringLiteral("-l"), QStringLiteral("-c"), script.source};
    } else {
        HUD::show(script.title, QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("AppleScript cannot run on this system"));
        return;
    }
    const QString title = script.title;
    const QString symbol = script.symbol;
    const CommandScript::Output output = script.output;
    // A user's script may start programs meant to outlive it.
    Shell::run(shell, arguments, std::nullopt, kTimeoutSeconds, Shell::Leftovers::Keep)
        .then(QCoreApplication::instance(), [title, symbol, output](const Shell::Result& result) {
            const QString text = result.output.trimmed();
            if (!result.succeeded()) {
                const QString reason = result.timedOut
                                           ? QStringLiteral("Timed out")
                                           : result.error.trimmed().section(u'\n', 0, 0).left(120);
                HUD::show(title, QStringLiteral("exclamationmark.triangle"),
                          reason.isEmpty() ? QStringLiteral("The script failed") : reason);
                return;
            }
            switch (output) {
                case CommandScript::Output::hud:
                    HUD::show(title, symbol,
                              text.isEmpty() ? std::nullopt : std::optional(text.section(u'\n', 0, 0)));
                    break;
                case CommandScript::Output::copy:
                    CommandTyping::copy(text);
                    HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"), text.left(60));
                    break;
                case CommandScript::Output::paste:
                    if (!text.isEmpty()) CommandTyping::insert(Paster::lastTarget(), text);
                    break;
                case CommandScript::Output::none: break;
            }
        });
}

}  // namespace quillmar
