#include "Features/CommandBar/Shared/CommandTypes.h"

namespace quillmar {

namespace {
struct SourceRow {
    CommandSource source;
    const char* raw;
    double weight;
    const char* title;
    int cap;
};
const SourceRow kSourceRows[] = {
    {CommandSource::answer, "answer", 2.0, "Answer", 3},
    {CommandSource::apps, "apps", 1.0, "Applications", 6},
    {CommandSource::settings, "settings", 0.86, "Settings", 3},
    {CommandSource::windows, "windows", 0.84, "Windows", 5},
    {CommandSource::menus, "menus", 0.8, "Menu commands", 6},
    {CommandSource::files, "files", 0.74, "Files and folders", 8},
    {CommandSource::clipboard, "clipboard", 0.62, "Clipboard", 4},
    {CommandSource::snippets, "snippets", 0.72, "Snippets", 4},
    {CommandSource::actions, "actions", 0.9, "Quillmar", 6},
    {CommandSource::emoji, "emoji", 0.55, "Emoji", 6},
    {CommandSource::scripts, "scripts", 0.92, "Scripts", 5},
    {CommandSource::web, "web", 0.0, "Web", 2},
};

struct ScopeRow {
    CommandScope scope;
    const char* raw;
    const char* title;
    const char* symbol;
};
const ScopeRow kScopeRows[] = {
    {CommandScope::all, "all", "All", "square.grid.2x2"},
    {CommandScope::apps, "apps", "Apps", "app"},
    {CommandScope::files, "files", "Files", "doc"},
    {CommandScope::windows, "windows", "Windows", "macwindow"},
    {CommandScope::menus, "menus", "Menus", "filemenu.and.selection"},
    {CommandScope::clipboard, "clipboard", "Clipboard", "list.clipboard"},
    {CommandScope::snippets, "snippets", "Snippets", "text.cursor"},
    {CommandScope::actions, "actions", "Actions", "bolt"},
    {CommandScope::emoji, "emoji", "Emoji", "face.smiling"},
    {CommandScope::scripts, "scripts", "Scripts", "terminal"},
};

const SourceRow& row(CommandSource s) { return kSourceRows[int(s)]; }
const ScopeRow& row(CommandScope s) { return kScopeRows[int(s)]; }
}  // namespace

const std::vector<CommandSource>& CommandSources::allCases() {
    static const std::vector<CommandSource> all = [] {
        std::vector<CommandSource> list;
        for (const SourceRow& r : kSourceRows) list.push_back(r.source);
        return list;
    }();
    return all;
}
QString CommandSources::rawValue(CommandSource s) { return QString::fromLatin1(row(s).raw); }
std::optional<CommandSource> CommandSources::fromRaw(const QString& raw) {
    for (const SourceRow& r : kSourceRows)
        if (raw == QLatin1String(r.raw)) return r.source;
    return std::nullopt;
}
double CommandSources::weight(CommandSource s) { return row(s).weight; }
QString CommandSources::sectionTitle(CommandSource s) { return QString::fromLatin1(row(s).title); }
int CommandSources::capInAll(CommandSource s) { return row(s).cap; }

const std::vector<CommandScope>& CommandScopes::allCases() {
    static const std::vector<CommandScope> all = [] {
        std::vector<CommandScope> list;
        for (const ScopeRow& r : kScopeRows) list.push_back(r.scope);
        return list;
    }();
    return all;
}
QString CommandScopes::rawValue(CommandScope s) { return QString::fromLatin1(row(s).raw); }
std::optional<CommandScope> CommandScopes::fromRaw(const QString& raw) {
    for (const ScopeRow& r : kScopeRows)
        if (raw == QLatin1String(r.raw)) return r.scope;
    return std::nullopt;
}
QString CommandScopes::title(CommandScope s) { return QString::fromLatin1(row(s).title); }
QString CommandScopes::symbol(CommandScope s) { return QString::fromLatin1(row(s).symbol); }

bool CommandScopes::admits(CommandScope scope, CommandSource source) {
    switch (scope) {
        case CommandScope::all: return true;
        case CommandScope::apps: return source == CommandSource::apps || source == CommandSource::settings;
        case CommandScope::files: return source == CommandSource::files;
        case CommandScope::windows: return source == CommandSource::windows;
        case CommandScope::menus: return source == CommandSource::menus;
        case CommandScope::clipboard: return source == CommandSource::clipboard;
        case CommandScope::snippets: return source == CommandSource::snippets;
        case CommandScope::actions: return source == CommandSource::actions;
        case CommandScope::emoji: return source == CommandSource::emoji;
        case CommandScope::scripts: return source == CommandSource::scripts;
    }
    return false;
}

std::vector<CommandSource> CommandScopes::sources(CommandScope scope) {
    std::vector<CommandSource> list;
    for (CommandSource s : CommandSources::allCases())
        if (admits(scope, s)) list.push_back(s);
    return list;
}

QString CommandPayload::primaryLabel() const {
    switch (kind) {
        case Kind::app:
        case Kind::settingsPane:
        case Kind::file:
        case Kind::url: return QStringLiteral("Open");
        case Kind::window: return QStringLiteral("Switch to window");
        case Kind::clip: return QStringLiteral("Paste");
        case Kind::snippet:
        case Kind::emoji: return QStringLiteral("Insert");
        case Kind::menu:
        case Kind::tool:
        case Kind::script: return QStringLiteral("Run");
        case Kind::answer: return QStringLiteral("Copy");
        case Kind::web:
        case Kind::setQuery: return QStringLiteral("Search");
        case Kind::typeText: return QStringLiteral("Replace selection");
        case Kind::requestAccessibility: return QStringLiteral("Allow");
    }
    return {};
}

}  // namespace quillmar
