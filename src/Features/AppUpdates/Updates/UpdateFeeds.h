#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace quillmar {

/// One release of an appcast feed (RSS 2.0 with the self-update extension elements).
struct AppcastItem {
    std::optional<QString> title, version, shortVersion, minimumSystemVersion, maximumSystemVersion,
        minimumUpdateVersion, channel, hardwareRequirements, os;
    std::optional<QUrl> downloadURL, link, releaseNotesURL;
    std::optional<QString> notesHTML;
    std::optional<QDateTime> date;
    /// The enclosure's checksum attributes, when the feed gives them ("sha512" as base64 or hex).
    std::optional<QString> sha512;
    bool hasDownload() const { return downloadURL || link; }
    bool operator==(const AppcastItem&) const = default;
};

/// Appcast feeds. The reader refuses any document that declares an entity,
/// nests deeper than 32 levels or holds more than 4000 items.
namespace Appcast {
/// The items in document order; none when the XML is malformed or refused.
std::optional<std::vector<AppcastItem>> parse(const QByteArray& data);
/// The release to offer: default channel, this operating system ("linux", or
/// none given), this machine's architecture, a running system inside the
/// item's bounds, a stable numeric version, strictly newer than installed;
/// of those the greatest version, the first in the feed among equals.
std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem>& items, const QString& installedBuild,
                                      const QString& installedShort, const QString& system,
                                      const QString& arch);
}  // namespace Appcast

/// The flat key-value files of the Electron update convention.
namespace ElectronFeed {
/// Where an application's updates are published, from its "app-update.yml" or
/// its AppImage update information.
struct Config {
    QUrl manifestURL;  ///< the "latest-linux.yml" manifest
    std::optional<QUrl> releasesPage;
    bool operator==(const Config&) const = default;
};
/// The manifest: the latest version and its download.
struct Manifest {
    QString version;
    std::optional<QString> minimumSystemVersion;
    std::optional<QDateTime> releaseDate;
    std::optional<QString> path;    ///< the file beside the manifest
    std::optional<QString> sha512;  ///< base64, as the manifest gives it
    bool operator==(const Manifest&) const = default;
};
/// The flat YAML subset: top-level "key: value" lines, comments and quotes removed.
QMap<QString, QString> scalars(const QString& text);
std::optional<Config> config(const QString& appUpdateYml);
std::optional<Manifest> manifest(const QString& latestYml);
/// The AppImage update information ("zsync|URL" or "gh-releases-zsync|owner|repo|tag|pattern")
/// turned into the manifest beside the release.
std::optional<Config> configFromUpdateInformation(const QString& info);
/// A repository owner or name: ASCII letters, digits, "-", "_", ".", at most 100, no "..".
bool isSafeName(const QString& name);
/// The running kernel's release ("6.1.0-18-amd64").
QString kernelRelease();
/// The code-hosting site's origin for "github" publishers.
QString codeHostOrigin();
}  // namespace ElectronFeed

/// HTML release notes turned into short plain text.
namespace ReleaseNotes {
QString plainText(const QString& html, int limit);
}  // namespace ReleaseNotes

}  // namespace quillmar
