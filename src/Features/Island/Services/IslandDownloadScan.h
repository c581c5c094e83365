#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace quillmar {

/// The naming rules of downloads in progress, shared by the scan and the watcher.
namespace IslandDownloadFiles {
/// The extensions (lower case) that mark a download still being written.
const std::vector<QString>& partialExtensions();
/// Whether a file name is a download in progress ("report.pdf.crdownload").
bool isPartial(const QString& name);
/// The name the finished file will have; none when not partial or not known yet
/// ("Unconfirmed 12345.crdownload").
std::optional<QString> finalName(const QString& partialName);
/// The progress record of a download bundle: bytes so far and the total when known.
std::optional<std::pair<qint64, std::optional<qint64>>> bundleProgress(const QVariantMap& info);
}  // namespace IslandDownloadFiles

/// One look at a downloads folder: the downloads still being written, the most
/// recent finished items, and whether the folder could be read at all. Pure
/// file-system reads; runs off the main thread.
struct IslandDownloadScan {
    struct Partial {
        QString path;
        QString name;  ///< the final name when known, else "Downloading…"
        qint64 bytes = 0;
        std::optional<qint64> total;
        QDateTime modified;
        bool operator==(const Partial&) const = default;
    };
    struct File {
        QString path;
        QDateTime added;
        bool operator==(const File&) const = default;
    };

    std::vector<Partial> partials;  ///< touched less than 120 s before the scan, by path
    std::vector<File> recent;       ///< at most 8, newest first
    bool denied = false;            ///< the folder may not be read

    static constexpr int kFreshSeconds = 120;
    static constexpr int kRecentLimit = 8;

    static IslandDownloadScan scan(const QString& folder, const QDateTime& now);
    /// The current size and modification time of one partial item; none when unreadable.
    static std::optional<Partial> measure(const QString& path);
};

}  // namespace quillmar
