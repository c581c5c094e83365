#include "Features/CommandBar/Sources/TextInserter.h"

#include "Core/HUD.h"
#include "Core/Shell.h"
#include "Features/Clipboard/Paster.h"
#include "Features/CommandBar/Settings/CommandPreferences.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

namespace quillmar {

namespace {
std::function<void(qint64)>& changeCountSink() {
    static std::function<void(qint64)> sink;
    return sink;
}

void write(Platform::Pasteboard& pasteboard, const QString& text) {
    pasteboard.clearContents();
    pasteboard.writeItems({{{Platform::Pasteboard::stringType, text.toUtf8()}}});
    if (changeCountSink()) changeCountSink()(pasteboard.changeCount());
}
}  // namespace

void CommandTyping::setChangeCountSink(std::function<void(qint64)> sink) {
    changeCountSink() = std::move(sink);
}

void CommandTyping::copy(const QString& text) {
    const auto pasteboard = Platform::services().pasteboard;
    if (pasteboard) write(*pasteboard, text);
}

void CommandTyping::insert(const QString& text) {
    const auto pasteboard = Platform::services().pasteboard;
    if (!pasteboard) return;
    const std::vector<Platform::PasteboardItem> saved = pasteboard->items();
    write(*pasteboard, text);
    Paster::whenModifiersReleased(Paster::kAttempts, [pasteboard, saved] {
        Paster::postCommandV();
        QTimer::singleShot(kRestoreDelayMs, QCoreApplication::instance(), [pasteboard, saved] {
            // An empty snapshot is restored as an empty clipboard, not left holding our text.
            pasteboard->clearContents();
            if (!saved.empty()) pasteboard->writeItems(saved);
            if (changeCountSink()) changeCountSink()(pasteboard->changeCount());
        });
    });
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
    Shell::run(shell, arguments, std::nullopt, kTimeoutSeconds)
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
                    if (!text.isEmpty()) CommandTyping::insert(text);
                    break;
                case CommandScript::Output::none: break;
            }
        });
}

}  // namespace quillmar
