// Delivering the chosen result: learning the choice, closing the bar, then opening,
// raising, typing, copying or running what the result stands for.

#include "Features/CommandBar/Bar/CommandBarController.h"

#include "Core/DeliveryGate.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/Paster.h"
#include "Features/CommandBar/Bar/CommandBarText.h"
#include "Features/CommandBar/Bar/CommandBarView.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Sources/TextInserter.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Features/Snippets/SnippetTyper.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDBusInterface>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

// Folders whose desktop entries the system installed; entries elsewhere are not run.
bool isTrustedApplicationEntry(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QString base = QFileInfo(dir).canonicalFilePath();
        if (!base.isEmpty() && canonical.startsWith(base + u'/')) return true;
    }
    return false;
}

void reveal(const QString& path) {
    QDBusInterface manager(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                           u"org.freedesktop.FileManager1"_s);
    if (manager.isValid()) {
        const QDBusMessage reply =
            manager.call(u"ShowItems"_s, QStringList{QUrl::fromLocalFile(path).toString()}, QString());
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    if (auto workspace = Platform::services().workspace)
        workspace->openURL(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void copyAnswer(const QString& text, const QString& message, const QString& symbol,
                std::optional<QString> detail) {
    CommandTyping::copy(text);
    HUD::show(message, symbol, detail);
}

}  // namespace

void CommandBarController::run(const CommandResult& result, bool alternate) {
    const CommandPayload& payload = result.candidate.payload;
    if (payload.kind == CommandPayload::Kind::setQuery) {
        model.setScope(CommandScope::all);
        model.setQuery(payload.text);
        if (m_view) m_view->searchField()->setFocus();
        return;
    }
    if (result.candidate.learns) {
        // The learning key is the text the ranker looks habits up with (no leading ":").
        m_context.learning.book.record(result.candidate.id, searchText(), QDateTime::currentDateTimeUtc());
        m_context.learning.scheduleSave();
    }
    std::optional<CommandWindow> window;
    if (payload.kind == CommandPayload::Kind::window) window = windows.window(payload.text);
    close();
    const int delay = payload.kind == CommandPayload::Kind::tool ? 180 : 60;
    QPointer<CommandBarController> self = this;
    // The choice is on its way to the window the bar was opened over: the bar's hot key
    // pressed meanwhile opens the bar again only after it (see `DeliveryGate`).
    QTimer::singleShot(
        delay, this,
        [self, payload, alternate, window, target = m_target, pass = DeliveryGate::enter()]() mutable {
            if (self) {
                if (self->performHook)
                    self->performHook(payload, alternate);
                else
                    self->perform(payload, alternate, window, target);
            }
            pass.reset();
        });
}

std::optional<QString> CommandBarController::paneEntry(const QString& id) const {
    for (const CommandSettingsPane& pane : apps.panes)
        if (pane.id == id) return pane.path;
    return std::nullopt;
}

void CommandBarController::perform(const CommandPayload& payload, bool alternate,
                                   const std::optional<CommandWindow>& window,
                                   const Platform::InputTarget& target) {
    using K = CommandPayload::Kind;
    const auto workspace = Platform::services().workspace;
    switch (payload.kind) {
        case K::app:
            if (alternate)
                reveal(payload.text);
            else
                CommandActivation::open(payload.text);
            return;
        case K::settingsPane:
            if (auto path = paneEntry(payload.text)) CommandActivation::open(*path);
            return;
        case K::window:
            if (window)
                CommandWindowIndex::raise(*window);
            else
                HUD::show(u"Window closed"_s, u"macwindow"_s);
            return;
        case K::file: {
            const QFileInfo info(payload.text);
            if (!info.exists()) {
                HUD::show(u"File not found"_s, u"questionmark.folder"_s,
                          u"It may have been moved or deleted"_s);
                return;
            }
            const bool entry = info.suffix() == u"desktop";
            if (entry && isTrustedApplicationEntry(payload.text) && !alternate) {
                CommandActivation::open(payload.text);
                return;
            }
            // Programs and launcher entries found by name are shown, never started.
            if (alternate || entry || (info.isFile() && info.isExecutable())) {
                reveal(payload.text);
                return;
            }
            if (workspace) workspace->openURL(QUrl::fromLocalFile(payload.text));
            return;
        }
        case K::clip:
            if (m_context.clipboard)
                if (auto item = m_context.clipboard->item(payload.uuid))
                    m_context.clipboard->use(*item, !alternate);
            return;
        case K::snippet:
            if (!m_context.snippets) return;
            for (const TextSnippet& s : m_context.snippets->snippets())
                if (s.id == payload.uuid) {
                    const SnippetVariables::Expansion expansion = Snippets::expansion(s.text);
                    if (alternate)
                        copyAnswer(expansion.text, u"Copied"_s, u"doc.on.doc"_s, std::nullopt);
                    else
                        SnippetTyper::deliver(target.isEmpty() ? Paster::lastTarget() : target, expansion);
                    return;
                }
            return;
        case K::menu:
            // The menus may have changed since the bar read them.
            if (const auto item = menus.item(payload.text))
                CommandMenuIndex::press(*item);
            else
                HUD::show(u"Menu changed"_s, u"filemenu.and.selection"_s);
            return;
        case K::tool: CommandToolCatalog::run(payload.text); return;
        case K::answer:
            if (alternate)
                CommandTyping::insert(target, payload.text);
            else
                copyAnswer(payload.text, u"Copied"_s, u"doc.on.doc"_s,
                           CommandBarText::firstCharacters(payload.text, 60));
            return;
        case K::emoji:
            if (alternate)
                copyAnswer(payload.text, u"Copied "_s + payload.text, u"face.smiling"_s, std::nullopt);
            else
                CommandTyping::insert(target, payload.text);
            return;
        case K::script:
            for (const CommandScript& s : m_context.prefs.scripts())
                if (s.id == payload.uuid) {
                    CommandScriptRunner::run(s);
                    return;
                }
            return;
        case K::web:
            if (auto url = CommandSearchEngines::url(m_context.prefs.searchEngine(), payload.text))
                if (workspace) workspace->openOutsideURL(*url);
            return;
        case K::url:
            if (workspace) workspace->openOutsideURL(QUrl(payload.text, QUrl::StrictMode));
            return;
        case K::typeText: CommandTyping::insert(target, payload.text); return;
        case K::setQuery: return;
        case K::requestAccessibility:
            if (const auto& ax = Platform::services().accessibility) ax->isProcessTrustedWithPrompt(true);
            return;
    }
}

}  // namespace quillmar
