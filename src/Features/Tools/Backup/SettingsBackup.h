#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <variant>
#include <vector>

namespace quillmar {

class DefaultsStore;

/// The settings backup file and the rules around it: which preference keys
/// travel, the writer and the validating reader, comparing a backup with the
/// current settings and applying it. No side effects except `apply`.
namespace SettingsBackup {

/// One decoded backup.
struct Backup {
    std::optional<QDateTime> created;
    std::optional<QString> appVersion;
    QVariantMap settings;                  ///< portable keys only
    std::optional<QByteArray> scratchpad;  ///< the notes document, when it decodes
};

/// `damaged`: the file starts as one of our backups but cannot be read to its end (cut short,
/// or broken inside).
enum class ReadError { notABackup, damaged, newerFormat };
/// The text the user sees.
QString description(ReadError error);

/// A file of this size or more is refused before it is read.
constexpr qint64 kMaxFileBytes = 33554431;

const QSet<QString>& namespaces();
const QSet<QString>& excludedKeys();
const QStringList& excludedWords();

/// The first dot-separated piece of a key; a key without a dot is its own.
QString namespaceOf(const QString& key);
/// Whether a key may travel in a backup.
bool isPortable(const QString& key);
/// The registered defaults overlaid with the saved values, portable keys with
/// property-list values only; without "snippets.items" unless asked.
QVariantMap exportable(const QVariantMap& saved, const QVariantMap& registered, bool includeSnippets);

/// The file's bytes; none when the writer cannot encode the values.
std::optional<QByteArray> encode(const QVariantMap& settings, const std::optional<QByteArray>& scratchpad,
                                 const QString& appVersion, const QDateTime& created);
/// Reads a backup, keeping only portable keys.
std::variant<Backup, ReadError> decode(const QByteArray& data);
/// Reads a file: its size is checked before a byte is read; an unreadable or
/// too large file is not a backup.
std::variant<Backup, ReadError> read(const QString& path);
/// "Quillmar Settings 2025-03-07.plist".
QString proposedFileName(const QDate& date);
/// The number of notes in a scratchpad document; none when the bytes are not one.
std::optional<int> noteCount(const QByteArray& scratchpad);

/// One previewed change.
struct Change {
    enum class Kind { added, changed, reset };
    QString key;
    Kind kind = Kind::added;
    std::optional<QString> old;
    std::optional<QString> now;
    bool operator==(const Change&) const = default;
};

/// What a restore would change, sorted by section title, then by key. A key the backup
/// lacks whose current value is its default in `registered` is no change.
std::vector<Change> changes(const QVariantMap& current, const QVariantMap& incoming,
                            const QVariantMap& registered = {});
/// The short display form of a value.
QString describe(const QVariant& value);
/// The display form of a key's value: a key that holds a modifier names it as the
/// rest of the app does ("option" reads “Alt”); any other value as above.
QString describe(const QVariant& value, const QString& key);
/// Whether a key's value names a modifier key.
bool holdsModifier(const QString& key);
/// The settings section a namespace belongs to.
QString sectionTitle(const QString& ns);

/// What a restore does not write.
struct Skipped {
    QString key;
    QString why;  ///< "unknown setting", "wrong type", "out of range", "too long" or "too deep"
    bool operator==(const Skipped&) const = default;
};
/// How the preview and the restore say a value is left out: "left out: out of range".
QString leftOut(const QString& why);
/// What the restore tells when it left values out: every key with its reason, one a line.
QString leftOutReport(const std::vector<Skipped>& skipped);
/// The longest text a setting takes, and the longest inside a list or dictionary.
constexpr qsizetype kMaxTextLength = 4096;
constexpr qsizetype kMaxNestedTextLength = 65536;
/// The deepest nesting a value may have.
constexpr int kMaxDepth = 32;
/// The values of a backup that a restore leaves out, and why: keys this build
/// does not know (no registered default, not stored now), and values that do
/// not fit the key all the way down (the element types of lists and
/// dictionaries, integer versus real, length) or break its setting's rules
/// (its range).
std::vector<Skipped> check(const QVariantMap& incoming, const DefaultsStore& store);
/// Writes a backup into `store`: removes the current keys of the backup's
/// namespaces that it lacks, then writes its values, except those `check` leaves out.
std::vector<Skipped> apply(const QVariantMap& incoming, const QVariantMap& current, DefaultsStore& store);

}  // namespace SettingsBackup

}  // namespace quillmar
