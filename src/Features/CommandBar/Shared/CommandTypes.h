#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

/// Where a command-bar candidate comes from; each source carries its ranking weight,
/// its section title and its cap in the "all" scope.
enum class CommandSource {
    answer,
    apps,
    settings,
    windows,
    menus,
    files,
    clipboard,
    snippets,
    actions,
    emoji,
    scripts,
    web
};

inline size_t qHash(CommandSource s, size_t seed = 0) { return ::qHash(int(s), seed); }

namespace CommandSources {
const std::vector<CommandSource>& allCases();
QString rawValue(CommandSource source);
std::optional<CommandSource> fromRaw(const QString& raw);
double weight(CommandSource source);
QString sectionTitle(CommandSource source);
int capInAll(CommandSource source);
}  // namespace CommandSources

/// The filter the user picks above the result list.
enum class CommandScope { all, apps, files, windows, menus, clipboard, snippets, actions, emoji, scripts };

namespace CommandScopes {
const std::vector<CommandScope>& allCases();
QString rawValue(CommandScope scope);
std::optional<CommandScope> fromRaw(const QString& raw);
QString title(CommandScope scope);
QString symbol(CommandScope scope);
bool admits(CommandScope scope, CommandSource source);
std::vector<CommandSource> sources(CommandScope scope);
}  // namespace CommandScopes

/// What a row draws at its leading edge.
struct CommandIcon {
    enum class Kind { path, symbol, emoji, clip, process };
    Kind kind = Kind::symbol;
    QString text;    ///< path, symbol name or emoji
    QUuid clip;      ///< clip
    qint64 pid = 0;  ///< process
    bool operator==(const CommandIcon&) const = default;

    static CommandIcon path(QString p) { return {Kind::path, std::move(p), {}, 0}; }
    static CommandIcon symbol(QString s) { return {Kind::symbol, std::move(s), {}, 0}; }
    static CommandIcon emoji(QString e) { return {Kind::emoji, std::move(e), {}, 0}; }
    static CommandIcon clipItem(QUuid id) { return {Kind::clip, {}, id, 0}; }
    static CommandIcon process(qint64 p) { return {Kind::process, {}, {}, p}; }
};

/// What running a result does. Equal only when the case and the value are equal.
struct CommandPayload {
    enum class Kind {
        app,
        settingsPane,
        window,
        file,
        clip,
        snippet,
        menu,
        tool,
        answer,
        emoji,
        script,
        web,
        url,
        requestAccessibility,
        typeText,
        setQuery
    };
    Kind kind = Kind::setQuery;
    QString text;  ///< path, id, key, copy text, emoji, query, URL or text
    QUuid uuid;    ///< clip, snippet, script
    bool operator==(const CommandPayload&) const = default;

    static CommandPayload make(Kind k, QString t) { return {k, std::move(t), {}}; }
    static CommandPayload withID(Kind k, QUuid id) { return {k, {}, id}; }
    /// The footer's name of the Return action.
    QString primaryLabel() const;
};

/// One searchable thing offered by a source.
struct CommandCandidate {
    QString id;
    CommandSource source = CommandSource::apps;
    QString title;
    std::optional<QString> subtitle;
    QStringList keywords;
    CommandIcon icon;
    CommandPayload payload;
    QString kind;
    std::optional<QString> shortcut;
    double boost = 0;
    bool isActive = false;
    std::optional<QDateTime> date;
    bool learns = false;
    bool operator==(const CommandCandidate&) const = default;
};

/// A ranked candidate; `matches` are character offsets into the title.
struct CommandResult {
    CommandCandidate candidate;
    double score = 0;
    std::vector<int> matches;
};

struct CommandSection {
    QString id;
    QString title;
    std::vector<CommandResult> results;
};

}  // namespace quillmar
