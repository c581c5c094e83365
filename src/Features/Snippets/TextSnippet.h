#pragma once

#include "Base/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>

namespace quillmar {

/// One saved text and the abbreviation that types it.
struct TextSnippet {
    QUuid id = QUuid::createUuid();
    QString trigger;
    QString text;
    QString name;
    QString group;
    bool expandsImmediately = true;
    bool ignoresCase = false;
    bool showsInMenu = true;
    bool operator==(const TextSnippet&) const = default;

    /// The first line of `text` with text on it, trimmed of spaces and tabs.
    QString firstLine() const;
    /// The name when it has text, else the first line, else the trigger.
    QString displayName() const;

    Json toJson() const;
    /// Missing keys take their defaults; a wrong type or a bad id fails the record.
    static std::optional<TextSnippet> fromJson(const Json& json);
    /// A JSON array of snippet objects; none when any record fails.
    static std::optional<QList<TextSnippet>> listFromJson(const QByteArray& bytes);
    static QByteArray listToJson(const QList<TextSnippet>& snippets);
};

/// An exported snippet library.
struct SnippetLibraryFile {
    QString format = QStringLiteral("quillmar.snippets");
    qint64 version = 1;
    QStringList groups;
    QList<TextSnippet> snippets;
    /// Triggers an import left out because no one could type them (not part of the file).
    QStringList rejectedTriggers;
    bool operator==(const SnippetLibraryFile&) const = default;

    /// Pretty-printed, keys sorted, slashes unescaped.
    QByteArray encoded() const;
};

namespace SnippetLibrary {

/// The largest library file an import reads.
constexpr qint64 kMaxImportBytes = 4 * 1024 * 1024;

enum class ImportError { unreadable, tooLarge };
QString message(ImportError error);

struct MergeResult {
    QList<TextSnippet> snippets;
    QStringList groups;
    int added = 0;
    int replaced = 0;
    int skipped = 0;
    bool operator==(const MergeResult&) const = default;
};

/// Reads an imported file (a library object or a bare array), cleaned.
std::variant<SnippetLibraryFile, ImportError> decode(const QByteArray& data);
/// Reads the file at `path`, refusing files over `kMaxImportBytes` before reading them.
std::variant<SnippetLibraryFile, ImportError> read(const QString& path);
int conflicts(const QList<TextSnippet>& existing, const QList<TextSnippet>& incoming);
MergeResult merge(const QList<TextSnippet>& existing, const QStringList& existingGroups,
                  const SnippetLibraryFile& incoming, bool replaceConflicts);

}  // namespace SnippetLibrary
}  // namespace quillmar
