#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillmar {

/// One entry of the clipboard history: a copied text, link, image or set of
/// files, when it was copied, whether it is pinned and where it came from.
struct ClipItem {
    enum class Kind { text, link, image, files };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::text;
    std::optional<QString> text;
    std::optional<QStringList> filePaths;
    /// File name (not a path) of the clip's PNG inside the store folder.
    std::optional<QString> imageFile;
    std::optional<QSizeF> imageSize;
    QDateTime date = QDateTime::currentDateTimeUtc();
    bool isPinned = false;
    std::optional<QString> sourceBundleID;
    std::optional<QString> sourceName;
    std::optional<qint64> imageBytes;
    /// SHA-256 of the PNG data, 64 lower-case hexadecimal digits.
    std::optional<QString> imageHash;

    bool operator==(const ClipItem& other) const = default;

    /// The one-line title shown for the clip (views truncate it).
    QString title() const;
    /// The search test: an empty query matches everything; otherwise the text,
    /// a path, the source name or (for images) the words "image" and "photo"
    /// contain the query, ignoring case.
    bool matches(const QString& query) const;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);
};

/// The history file: a compact JSON array of clip objects, newest first.
namespace ClipHistoryFile {

/// Seconds between the Unix epoch and the 2001 reference date the file counts from.
constexpr qint64 kReferenceOffset = 978307200;

/// The largest history file: what `encode` writes stays within it, and a
/// larger file is refused before it is read.
constexpr qint64 kMaxFileBytes = qint64(64) << 20;

/// The file for `items`. Clips that would take it past `kMaxFileBytes` are
/// left out, oldest first and pinned ones last; `leftOut` counts them.
QByteArray encode(const std::vector<ClipItem>& items, int* leftOut = nullptr);

struct Decoded {
    /// The clips that decoded, in file order.
    std::vector<ClipItem> items;
    /// Clips that did not decode (a required member missing or of the wrong type).
    int skipped = 0;
    /// False when the data is not a JSON array at all.
    bool readable = false;
};
/// Decodes clip by clip, so one damaged clip costs only itself.
Decoded decode(const QByteArray& data);

}  // namespace ClipHistoryFile
}  // namespace quillmar
