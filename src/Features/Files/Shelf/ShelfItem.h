#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <limits>
#include <optional>
#include <vector>

namespace quillmar {

/// One entry of the file shelf: a file, a piece of text or a web link. Plain
/// value; may be copied to and read on any thread.
struct ShelfItem {
    enum class Kind { file, text, link };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::file;
    /// File items: the absolute path of the file.
    std::optional<QString> path;
    /// File items: where the file was, to find it again after a move (`ShelfBookmark`).
    std::optional<QByteArray> bookmark;
    /// Text items: the text; link items: the link.
    std::optional<QString> text;
    /// A title: a link's page title or a name given to a file.
    std::optional<QString> name;
    /// The file is a copy the shelf made and owns in its payload folder.
    bool isGenerated = false;
    QDateTime added = QDateTime::currentDateTimeUtc();

    bool operator==(const ShelfItem&) const = default;

    /// The label under the item's tile.
    QString displayName() const;
    /// A file item whose name extension names an image type.
    bool isImageFile() const;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);
};

/// The shelf file: a JSON array of items. Dates are seconds since 2001-01-01
/// UTC, ids upper-case UUID strings, bookmarks Base64. Parsing code only, so
/// it builds on its own.
namespace ShelfFile {
struct Decoded {
    std::vector<ShelfItem> items;
    /// Elements that could not be read as items (they are left out).
    int unreadable = 0;
};
/// Nullopt when the text is not a JSON array at all.
std::optional<Decoded> decode(const QByteArray& bytes);
QByteArray encode(const std::vector<ShelfItem>& items);
}  // namespace ShelfFile

/// File-name rules shared by the shelf and the disk-image installer. Pure;
/// callable from any thread.
namespace FileNaming {
/// "Image 2025-03-05 at 14.07.09.png" for an image that arrives without a name.
QString pastedImageName(const QDateTime& at, const QTimeZone& timeZone);
/// Whether a name from outside may be used as one file name inside a folder.
bool isSafe(const QString& name);
/// The name to try on `attempt` (from 1) when looking for a free name: the
/// name itself, then "name 2.ext", "name 3.ext"…
QString candidate(const QString& name, int attempt);
/// The part after the last "." of the name; empty when there is none.
QString extension(const QString& name);
}  // namespace FileNaming

/// Tells a shake of the dragged content (quick left-right reversals) from
/// ordinary travel. Times are seconds of a monotonic clock.
struct ShakeDetector {
    double window = 0.5;
    double jitter = 6;
    int minimumReversals = 3;
    double minimumTravel = 220;
    double cooldown = 1;
    std::vector<std::pair<double, double>> samples;  ///< (x, time)
    double lastFired = -std::numeric_limits<double>::infinity();

    /// Records a sample; true when it completed a shake.
    bool add(double x, double now);
};

/// The screen-edge test of the edge trigger, in global coordinates.
namespace ShelfPlacement {
enum class Edge { left, right };
struct Screen {
    QRectF frame;
    QRectF visibleFrame;
};
/// The outer left or right edge of the screen under `p` within `distance`,
/// beyond what the visible frame leaves out (a side panel); edges shared with
/// a neighbouring screen never count.
std::optional<Edge> edge(QPointF p, const std::vector<Screen>& screens, double distance);
}  // namespace ShelfPlacement

}  // namespace quillmar
