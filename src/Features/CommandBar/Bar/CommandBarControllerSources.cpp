// Gathering the command bar's results: the candidates of every source, the instant
// answers, the web search and the actions on the selected text.

#include "Features/CommandBar/Bar/CommandBarController.h"

#include "Base/WaitingWork.h"
#include "Core/FeatureStore.h"
#include "Core/Format.h"
#include "Core/HotKeyCenter.h"
#include "Core/ShortcutStore.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Features/CommandBar/Bar/CommandBarText.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/Calculator.h"
#include "Features/CommandBar/Engine/CommandRanker.h"
#include "Features/CommandBar/Engine/EmojiIndex.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Features/CommandBar/Engine/TimeZoneConversion.h"
#include "Features/CommandBar/Engine/UnitConversion.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <map>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

bool emojiLoading = false;

CommandCandidate candidate(QString id, CommandSource source, QString title, std::optional<QString> subtitle,
                           CommandIcon icon, CommandPayload payload, QString kind) {
    CommandCandidate c;
    c.id = std::move(id);
    c.source = source;
    c.title = std::move(title);
    c.subtitle = std::move(subtitle);
    c.icon = std::move(icon);
    c.payload = std::move(payload);
    c.kind = std::move(kind);
    return c;
}

QString homeAbbreviated(const QString& folder) {
    const QString home = QDir::homePath();
    // Only the home folder itself or a path inside it ("/home/ann2" is not inside "/home/ann").
    if (folder == home) return u"~"_s;
    if (folder.startsWith(home + u'/')) return u"~"_s + folder.mid(home.size());
    return folder;
}

}  // namespace

std::optional<CommandSelection> CommandSelection::make(const QString& text, bool editable) {
    if (text.trimmed().isEmpty() || text.size() > kMaxCharacters) return std::nullopt;
    CommandSelection s;
    s.text = text;
    s.isEditable = editable;
    const QString oneLine = CommandBarText::lines(text).join(u' ').simplified();
    s.preview = CommandBarText::graphemeCount(oneLine) > 44
                    ? CommandBarText::firstCharacters(oneLine, 43) + u"…"_s
                    : oneLine;
    s.wordCount = int(text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts).size());
    return s;
}

std::vector<CommandCandidate>& CommandBarController::emojiCandidates() {
    static std::vector<CommandCandidate> list;
    return list;
}

void CommandBarController::prewarmEmoji(std::function<void()> then) {
    if (!emojiCandidates().empty() || emojiLoading) return;
    emojiLoading = true;
    QtConcurrent::run(&waitingWork(), [] {
        std::vector<CommandCandidate> list;
        const auto& all = CommandEmojiIndex::all();
        auto strip = [](QString s) { return s.remove(QChar(0xFE0F)); };
        QSet<QString> taken;
        std::vector<const CommandEmojiEntry*> ordered;
        for (const QString& popular : CommandEmojiIndex::popular()) {
            const QString key = strip(popular);
            for (const CommandEmojiEntry& e : all)
                if (strip(e.emoji) == key) {
                    if (!taken.contains(e.emoji)) ordered.push_back(&e);
                    taken.insert(e.emoji);
                    break;
                }
        }
        for (const CommandEmojiEntry& e : all)
            if (!taken.contains(e.emoji)) ordered.push_back(&e);
        for (const CommandEmojiEntry* e : ordered) {
            QString title = e->name;
            if (!title.isEmpty()) title[0] = title[0].toUpper();
            auto c = candidate(
                u"emoji:"_s + e->emoji, CommandSource::emoji, title,
                e->keywords.isEmpty() ? std::nullopt : std::optional(e->keywords.mid(0, 4).join(u", "_s)),
                CommandIcon::emoji(e->emoji), CommandPayload::make(CommandPayload::Kind::emoji, e->emoji),
                u"Emoji"_s);
            c.keywords = e->keywords;
            c.learns = true;
            list.push_back(std::move(c));
        }
        return list;
    }).then(qApp, [then = std::move(then)](std::vector<CommandCandidate> list) {
        emojiCandidates() = std::move(list);
        emojiLoading = false;
        if (then) then();
    });
}

std::vector<CommandScope> CommandBarController::availableScopes() const {
    const CommandPreferences& p = m_context.prefs;
    std::vector<CommandScope> out;
    for (CommandScope s : CommandScopes::allCases()) {
        bool offered = false;
        switch (s) {
            case CommandScope::all: offered = true; break;
            case CommandScope::apps:
                offered = p.isOn(CommandSource::apps) || p.isOn(CommandSource::settings);
                break;
            case CommandScope::files: offered = p.isOn(CommandSource::files); break;
            case CommandScope::windows: offered = p.isOn(CommandSource::windows); break;
            case CommandScope::menus: offered = p.isOn(CommandSource::menus); break;
            case CommandScope::clipboard:
                offered =
                    p.isOn(CommandSource::clipboard) && m_context.features.isEnabled(FeatureID::clipboard);
                break;
            case CommandScope::snippets:
                offered = p.isOn(CommandSource::snippets) &&
                          m_context.features.isEnabled(FeatureID::snippets) && m_context.snippets &&
                          !m_context.snippets->snippets().isEmpty();
                break;
            case CommandScope::actions: offered = p.isOn(CommandSource::actions); break;
            case CommandScope::emoji: offered = p.isOn(CommandSource::emoji); break;
            case CommandScope::scripts:
                offered = p.isOn(CommandSource::scripts) && !p.scripts().empty();
                break;
        }
        if (offered) out.push_back(s);
    }
    return out;
}

void CommandBarController::rebuildMenus() {
    ++m_steadyVersion;
    m_menuCandidates.clear();
    using State = CommandMenuIndex::State;
    const bool on = m_context.prefs.isOn(CommandSource::menus);
    QString message;
    switch (menus.state) {
        case State::idle: message = model.frontAppName() ? QString() : u"No app in front"_s; break;
        case State::loading: message = u"Reading menus…"_s; break;
        case State::noPermission: message = u"Allow window control to search menus"_s; break;
        case State::unavailable: message = u"No menus to search"_s; break;
        case State::ready: message = menus.items.empty() ? u"No menus to search"_s : QString(); break;
    }
    model.setMenuMessage(on ? message : QString());
    model.setReadingMenus(on && menus.state == State::loading);
    if (!on || !menus.app) return;
    const QString appKey = menus.app->bundleIdentifier().isEmpty()
                               ? QString::number(menus.app->processIdentifier())
                               : menus.app->bundleIdentifier();
    for (const CommandMenuItem& item : menus.items) {
        const QString path = item.path.join(u" › "_s);
        auto c = candidate(u"menu:"_s + appKey + u'|' + path + u'|' + item.title, CommandSource::menus,
                           item.title, path, CommandIcon::process(menus.app->processIdentifier()),
                           CommandPayload::make(CommandPayload::Kind::menu, item.key), u"Menu"_s);
        c.keywords = {(QStringList{item.title} + item.path).join(u' ')};
        c.shortcut = item.shortcut;
        c.isActive = item.isChecked;
        c.learns = true;
        m_menuCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildApps() {
    QSet<QString> running;
    if (auto workspace = Platform::services().workspace)
        for (const Platform::AppRef& app : workspace->runningApplications())
            if (app && !app->isTerminated() && app->activationPolicy() == Platform::ActivationPolicy::regular)
                running.insert(app->bundleIdentifier());
    ++m_steadyVersion;
    m_appCandidates.clear();
    for (const CommandInstalledApp& app : apps.apps) {
        const QString key = app.bundleID.value_or(app.path);
        auto c = candidate(u"app:"_s + key, CommandSource::apps, CommandMatcher::clean(app.name),
                           std::nullopt, CommandIcon::path(app.icon.isEmpty() ? app.path : app.icon),
                           CommandPayload::make(CommandPayload::Kind::app, app.path), u"Application"_s);
        c.keywords = app.altNames;
        c.isActive = running.contains(key);
        c.boost = c.isActive ? 0.03 : 0;
        c.learns = true;
        m_appCandidates.push_back(std::move(c));
    }
    rebuildPanes();
}

void CommandBarController::rebuildPanes() {
    ++m_steadyVersion;
    m_paneCandidates.clear();
    for (const CommandSettingsPane& pane : apps.panes) {
        auto c = candidate(u"pane:"_s + pane.id, CommandSource::settings, pane.name, u"Settings"_s,
                           CommandIcon::path(pane.icon),
                           CommandPayload::make(CommandPayload::Kind::settingsPane, pane.id), u"Settings"_s);
        c.keywords = pane.keywords;
        c.learns = true;
        m_paneCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildWindows() {
    ++m_steadyVersion;
    m_windowCandidates.clear();
    for (const CommandWindow& w : windows.windows) {
        auto c =
            candidate(u"window:"_s + w.key, CommandSource::windows, w.title,
                      w.isMinimized ? w.appName + u" · Minimized"_s : w.appName, CommandIcon::process(w.pid),
                      CommandPayload::make(CommandPayload::Kind::window, w.key), u"Window"_s);
        c.keywords = {w.appName};
        m_windowCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildFiles() {
    m_fileCandidates.clear();
    for (const CommandFileHit& hit : files.hits) {
        auto c = candidate(u"file:"_s + hit.path, CommandSource::files, hit.name,
                           homeAbbreviated(QFileInfo(hit.path).absolutePath()), CommandIcon::path(hit.path),
                           CommandPayload::make(CommandPayload::Kind::file, hit.path),
                           hit.isFolder ? u"Folder"_s : u"File"_s);
        c.date = hit.lastUsed;
        m_fileCandidates.push_back(std::move(c));
    }
}

void CommandBarController::rebuildOpeningCandidates() {
    ++m_steadyVersion;
    m_openingCandidates.clear();
    std::vector<CommandTool> tools = CommandToolCatalog::available({u"shortcut.commandBar"_s});
    // A module's action that does what a shortcut action does is the one entry of that command:
    // it carries the live title ("Stop recording" while recording), the shortcut and, as a
    // keyword, the shortcut action's own title.
    std::map<ShortcutAction, CommandTool*> standIns;
    for (CommandTool& tool : tools)
        if (tool.shortcut && tool.id.startsWith(u"module."_s)) standIns.emplace(*tool.shortcut, &tool);
    std::erase_if(tools, [&standIns](const CommandTool& tool) {
        if (!tool.shortcut || !tool.id.startsWith(u"shortcut."_s)) return false;
        const auto it = standIns.find(*tool.shortcut);
        if (it == standIns.end()) return false;
        if (it->second->title != tool.title) it->second->keywords.append(tool.title);
        return true;
    });
    for (const CommandTool& tool : tools) {
        const std::optional<bool> on = tool.isOn ? std::optional(tool.isOn()) : std::nullopt;
        auto c = candidate(u"tool:"_s + tool.id, CommandSource::actions, tool.title,
                           tool.subtitle.value_or(tool.group), CommandIcon::symbol(tool.symbol),
                           CommandPayload::make(CommandPayload::Kind::tool, tool.id),
                           on ? (*on ? u"On"_s : u"Off"_s) : u"Quillmar"_s);
        if (tool.shortTitle) c.keywords.append(*tool.shortTitle);
        c.keywords.append(tool.group);
        c.keywords.append(tool.keywords);
        if (tool.shortcut)
            if (auto bound = HotKeyCenter::hint(m_context.shortcuts, *tool.shortcut))
                c.shortcut = bound->display();
        c.isActive = on.value_or(false);
        c.learns = true;
        m_openingCandidates.push_back(std::move(c));
    }
    if (m_context.clipboard && m_context.features.isEnabled(FeatureID::clipboard)) {
        const auto& items = m_context.clipboard->items();
        for (size_t i = 0; i < items.size() && i < 150; ++i) {
            const ClipItem& item = items[i];
            QString title = CommandBarText::firstCharacters(item.title(), 160);
            if (title.isEmpty()) title = u"Empty"_s;
            const QString when = Format::relative(item.date.toLocalTime());
            const QString subtitle = item.sourceName ? *item.sourceName + u" · "_s + when : when;
            static const char* kinds[] = {"Text", "Link", "Image", "Files"};
            auto c = candidate(u"clip:"_s + item.id.toString(QUuid::WithoutBraces).toUpper(),
                               CommandSource::clipboard, title, subtitle, CommandIcon::clipItem(item.id),
                               CommandPayload::withID(CommandPayload::Kind::clip, item.id),
                               item.isPinned ? u"Pinned"_s : QString::fromLatin1(kinds[int(item.kind)]));
            QStringList words;
            if (item.sourceName) words.append(*item.sourceName);
            if (item.filePaths) words.append(*item.filePaths);
            if (!words.isEmpty()) c.keywords = {words.join(u' ')};
            c.date = item.date;
            m_openingCandidates.push_back(std::move(c));
        }
    }
    if (m_context.features.isEnabled(FeatureID::snippets) && m_context.snippets)
        for (const TextSnippet& snippet : m_context.snippets->snippets()) {
            const QStringList parts = CommandBarText::lines(snippet.text);
            QString title;
            for (const QString& line : parts)
                if (!line.trimmed().isEmpty()) {
                    title = CommandBarText::firstCharacters(line, 120);
                    break;
                }
            if (title.isEmpty()) title = snippet.trigger;
            auto c = candidate(
                u"snippet:"_s + snippet.id.toString(QUuid::WithoutBraces).toUpper(), CommandSource::snippets,
                title, u"Type "_s + snippet.trigger, CommandIcon::symbol(u"text.cursor"_s),
                CommandPayload::withID(CommandPayload::Kind::snippet, snippet.id), u"Snippet"_s);
            c.keywords = {snippet.trigger};
            c.learns = true;
            m_openingCandidates.push_back(std::move(c));
        }
    for (const CommandScript& script : m_context.prefs.scripts()) {
        auto c = candidate(u"script:"_s + script.id.toString(QUuid::WithoutBraces).toUpper(),
                           CommandSource::scripts, script.title, CommandScript::label(script.language),
                           CommandIcon::symbol(script.symbol),
                           CommandPayload::withID(CommandPayload::Kind::script, script.id), u"Script"_s);
        c.learns = true;
        m_openingCandidates.push_back(std::move(c));
    }
    if (!accessibilityTrusted() && m_context.prefs.isOn(CommandSource::windows)) {
        m_openingCandidates.push_back(candidate(
            u"permission:windows"_s, CommandSource::windows, u"Allow window control to search windows"_s,
            u"Opens Settings"_s, CommandIcon::symbol(u"accessibility"_s),
            CommandPayload{CommandPayload::Kind::requestAccessibility, {}, {}}, u"Permission"_s));
    }
    if (!accessibilityTrusted() && m_context.prefs.isOn(CommandSource::menus)) {
        m_openingCandidates.push_back(candidate(
            u"permission:menus"_s, CommandSource::menus, u"Allow window control to search menu commands"_s,
            u"Opens Settings"_s, CommandIcon::symbol(u"accessibility"_s),
            CommandPayload{CommandPayload::Kind::requestAccessibility, {}, {}}, u"Permission"_s));
    }
}

std::vector<CommandCandidate> CommandBarController::answers(const QString& query) const {
    std::vector<CommandCandidate> out;
    if (m_context.prefs.isOn(CommandSource::answer)) {
        if (auto calc = CommandCalculator::evaluate(query)) {
            QString expression = query;
            while (!expression.isEmpty() && (expression.front() == u'=' || expression.front() == u' '))
                expression.remove(0, 1);
            while (!expression.isEmpty() && (expression.back() == u'=' || expression.back() == u' '))
                expression.chop(1);
            out.push_back(candidate(u"answer:calc"_s, CommandSource::answer, calc->output,
                                    u"= "_s + expression, CommandIcon::symbol(u"equal"_s),
                                    CommandPayload::make(CommandPayload::Kind::answer, calc->copyText),
                                    u"Calculator"_s));
        } else if (auto unit = CommandUnits::convert(query)) {
            out.push_back(candidate(u"answer:unit"_s, CommandSource::answer, unit->output,
                                    unit->input + u" · "_s + CommandUnits::title(unit->category),
                                    CommandIcon::symbol(CommandUnits::symbol(unit->category)),
                                    CommandPayload::make(CommandPayload::Kind::answer, unit->copyText),
                                    u"Conversion"_s));
        } else if (auto time = CommandTimeZones::convert(query, QDateTime::currentDateTime(),
                                                         QTimeZone::systemTimeZone())) {
            const QString title =
                time->dayNote ? time->output + u" · "_s + time->dayNote->toLower() : time->output;
            out.push_back(candidate(
                u"answer:time"_s, CommandSource::answer, title, time->input, CommandIcon::symbol(u"globe"_s),
                CommandPayload::make(CommandPayload::Kind::answer, time->copyText), u"Time zone"_s));
        }
    }
    if (auto url = webAddress(query))
        out.push_back(
            candidate(u"answer:url"_s, CommandSource::answer, u"Open "_s + url->host(QUrl::FullyEncoded),
                      url->toString(QUrl::FullyEncoded), CommandIcon::symbol(u"safari"_s),
                      CommandPayload::make(CommandPayload::Kind::url, url->toString(QUrl::FullyEncoded)),
                      u"Website"_s));
    return out;
}

CommandCandidate CommandBarController::webSearch(const QString& query) const {
    const QString engine = CommandSearchEngines::title(m_context.prefs.searchEngine());
    return candidate(u"web:search"_s, CommandSource::web,
                     u"Search "_s + engine + u" for \u201c"_s + query + u"\u201d"_s, u"Opens your browser"_s,
                     CommandIcon::symbol(u"magnifyingglass"_s),
                     CommandPayload::make(CommandPayload::Kind::web, query), u"Web"_s);
}

std::optional<QUrl> CommandBarController::webAddress(const QString& raw) {
    const QString text = CommandRanker::trimmedQuery(raw);
    if (text.isEmpty() || text.contains(u' ') || !text.contains(u'.')) return std::nullopt;
    // Our recogniser of what a link detector would take: an http(s) link, or a bare host
    // name with an optional port and path, covering the whole text.
    static const QRegularExpression link(
        u"^(?:(https?)://[^\\s/"
        u"?#]+(?::\\d+)?|(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,63}(?::\\d{1,5})?)"
        u"(?:[/?#][^\\s]*)?$"_s,
        QRegularExpression::CaseInsensitiveOption);
    if (!link.match(text).hasMatch()) return std::nullopt;
    const QString lower = text.toLower();
    const bool explicitScheme = lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s);
    const QUrl url(explicitScheme ? text : u"https://"_s + text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return std::nullopt;
    if (explicitScheme || host.startsWith(u"www."_s)) return url;
    static const QSet<QString> endings = {
        u"com"_s, u"org"_s,  u"net"_s, u"io"_s,  u"dev"_s,  u"app"_s,  u"co"_s, u"ai"_s, u"edu"_s, u"gov"_s,
        u"me"_s,  u"info"_s, u"biz"_s, u"xyz"_s, u"tech"_s, u"site"_s, u"uk"_s, u"de"_s, u"fr"_s,  u"in"_s,
        u"us"_s,  u"ca"_s,   u"au"_s,  u"jp"_s,  u"cn"_s,   u"nl"_s,   u"es"_s, u"it"_s, u"se"_s,  u"ch"_s,
        u"no"_s,  u"fi"_s,   u"dk"_s,  u"be"_s,  u"at"_s,   u"pl"_s,   u"br"_s, u"mx"_s, u"nz"_s,  u"ie"_s,
        u"sg"_s,  u"kr"_s,   u"tv"_s,  u"fm"_s,  u"gg"_s,   u"so"_s,   u"to"_s, u"ly"_s, u"is"_s};
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (!labels.isEmpty() && endings.contains(labels.last())) return url;
    return std::nullopt;
}

std::vector<CommandCandidate> CommandBarController::selectionActions(
    const CommandSelection& selection) const {
    std::vector<CommandCandidate> out;
    auto action = [&](QString id, QString title, std::optional<QString> subtitle, QString symbol,
                      CommandPayload payload) {
        out.push_back(candidate(std::move(id), CommandSource::answer, std::move(title), std::move(subtitle),
                                CommandIcon::symbol(std::move(symbol)), std::move(payload), u"Selection"_s));
    };
    const QString oneLine = CommandRanker::trimmedQuery(CommandBarText::lines(selection.text).join(u' '));
    const QString query = CommandBarText::firstCharacters(oneLine, 200);
    action(u"selection:search"_s, u"Search for \u201c"_s + selection.preview + u"\u201d"_s, std::nullopt,
           u"magnifyingglass"_s, CommandPayload::make(CommandPayload::Kind::setQuery, query));
    action(u"selection:copy"_s, u"Copy"_s, std::nullopt, u"doc.on.doc"_s,
           CommandPayload::make(CommandPayload::Kind::answer, selection.text));
    const std::optional<QString> cleaned = URLCleaner::clean(oneLine);
    if (cleaned && !cleaned->isEmpty() && *cleaned != oneLine)
        action(u"selection:clean"_s, u"Copy clean link"_s, u"Tracking removed"_s, u"link"_s,
               CommandPayload::make(CommandPayload::Kind::answer, *cleaned));
    if (selection.isEditable && CommandBarText::graphemeCount(selection.text) <= 5000) {
        const QLocale locale;
        const QString upper = locale.toUpper(selection.text), lower = locale.toLower(selection.text);
        QString titled = lower;
        bool start = true;
        for (qsizetype i = 0; i < titled.size(); ++i) {
            if (titled[i].isLetter() && start) titled[i] = titled[i].toUpper();
            start = !titled[i].isLetterOrNumber();
        }
        if (upper != selection.text)
            action(u"selection:upper"_s, u"Make UPPERCASE"_s, std::nullopt, u"textformat.size.larger"_s,
                   CommandPayload::make(CommandPayload::Kind::typeText, upper));
        if (lower != selection.text)
            action(u"selection:lower"_s, u"Make lowercase"_s, std::nullopt, u"textformat.size.smaller"_s,
                   CommandPayload::make(CommandPayload::Kind::typeText, lower));
        if (titled != selection.text)
            action(u"selection:title"_s, u"Make Title Case"_s, std::nullopt, u"textformat"_s,
                   CommandPayload::make(CommandPayload::Kind::typeText, titled));
    }
    if (m_context.prefs.isOn(CommandSource::web))
        action(u"selection:web"_s, u"Search "_s + CommandSearchEngines::title(m_context.prefs.searchEngine()),
               std::nullopt, u"globe"_s, CommandPayload::make(CommandPayload::Kind::web, query));
    const int words = selection.wordCount, characters = CommandBarText::graphemeCount(selection.text);
    action(u"selection:count"_s,
           QString::number(words) + (words == 1 ? u" word"_s : u" words"_s) + u" · "_s +
               QString::number(characters) + (characters == 1 ? u" character"_s : u" characters"_s),
           u"Return copies the word count"_s, u"number"_s,
           CommandPayload::make(CommandPayload::Kind::answer, QString::number(words)));
    return out;
}

}  // namespace quillmar
