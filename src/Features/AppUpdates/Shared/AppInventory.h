#pragma once

#include "Features/AppUpdates/Updates/UpdateFeeds.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace quillmar {

/// One installed application and the channel that can update it.
struct InstalledBundle {
    enum class Kind {
        desktopEntry,  ///< a desktop entry of the system or the user
        flatpak,       ///< exported by Flatpak
        appImage,      ///< an AppImage file
    };
    Kind kind = Kind::desktopEntry;
    QString path;  ///< the desktop entry file, or the AppImage
    QString name;
    QString bundleID;  ///< the desktop file id, the Flatpak application id, or the AppImage's entry id
    QString shortVersion;
    QString build;
    std::optional<QUrl> feedURL;   ///< an appcast the application declares, when the address is allowed
    bool hasInsecureFeed = false;  ///< it declares one the address rule refuses
    std::optional<ElectronFeed::Config> electron;  ///< its latest-linux.yml, for AppImages
    QString flatpakInstallation;                   ///< "system" or "user"
    /// The system package that installed the entry (the package manager's to update).
    QString package;
    /// Why an AppImage's own files (its entry, its feed) could not be read; empty when they were.
    QString unreadBecause;

    bool isFlatpak() const { return kind == Kind::flatpak; }
    bool operator==(const InstalledBundle&) const = default;
};

/// Which applications are installed and through which channel each can be
/// updated: desktop entries of the system and the user, Flatpak's exported
/// applications, and AppImages. No network; what cannot be read is left out.
namespace AppInventory {
/// The desktop-entry key under which an application declares its appcast.
inline constexpr const char* kFeedKey = "X-AppcastURL";

struct Roots {
    QStringList applications;     ///< folders of desktop entries, the user's first
    QStringList flatpak;          ///< Flatpak installations (their "exports" and "app" folders)
    QStringList appImages;        ///< folders searched for AppImages, three levels deep
    bool packageVersions = true;  ///< ask the system's package database for versions
};
/// The folders of this user and this machine; `appImageFolders` adds to ~/Applications.
Roots defaultRoots(const QStringList& appImageFolders = {});

/// Every application, sorted by name (case ignored), each path once.
std::vector<InstalledBundle> scan(const Roots& roots);
/// One desktop entry; none when it is no application, hidden, or one of ours.
std::optional<InstalledBundle> readEntry(const QString& path, const Roots& roots);
/// One AppImage; none when the file is no AppImage.
std::optional<InstalledBundle> readAppImage(const QString& path);
/// An AppImage that was not checked, and why: it could not be looked into, or it was and
/// carries no update information.
struct UnreadImage {
    QString name;
    QString why;
    bool wasRead = false;  ///< looked into, and no update information found
    bool operator==(const UnreadImage&) const = default;
};
/// The AppImages of `bundles` that have no update feed known (so that nothing was checked for
/// them): unreadable ones with why, and readable ones that carry none, leaving out the paths in
/// `claimed`.
std::vector<UnreadImage> unreadImages(const std::vector<InstalledBundle>& bundles,
                                      const QSet<QString>& claimed);
/// The version an AppImage's file name carries ("Name-1.2.3-x86_64.AppImage"); empty when none.
QString versionFromFileName(const QString& fileName);

/// What an AppImage file carries: its update information, and where its image starts.
struct AppImageInfo {
    QString updateInformation;
    qint64 imageOffset = 0;
};
std::optional<AppImageInfo> appImageInfo(const QString& path);
/// The system package that owns a file and its version (without the epoch).
struct PackageOwner {
    QString package;
    QString version;
};
/// The owners of `paths` in the system's package database, by path; paths no package owns
/// alone (or no database at all) are missing. Runs the package tool: off the main thread.
QMap<QString, PackageOwner> packageOwners(const QStringList& paths);
/// The version in a Flatpak application's metadata (its newest release).
QString metainfoVersion(const QByteArray& xml);
}  // namespace AppInventory

}  // namespace quillmar
