#pragma once

#include "Features/AppUpdates/Shared/AppsFiles.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <variant>

namespace quillmar {

/// A file's identity independent of its path: its device and inode numbers.
using DiskImageFileIdentity = FileIdentity;

/// What is known of an application on a volume.
struct DiskImageAppInfo {
    QString name;      ///< shown to the user
    QString fileName;  ///< its file (or folder) name on the volume; the installed copy's name
    std::optional<QString> version;
    std::optional<QString> bundleID;  ///< its desktop entry's identifier
    /// Who signed it, only where a signature was verified; nothing is claimed otherwise.
    std::optional<QString> signer;
    bool isSigned = false;
    std::optional<int64_t> bytes;  ///< allocated size on disk
    struct Existing {
        QString path;
        std::optional<QString> version;
        bool operator==(const Existing&) const = default;
    };
    std::optional<Existing> existing;  ///< the copy of the same name in the install folder
    QString iconPath;                  ///< its icon read from the volume; empty when none
    bool operator==(const DiskImageAppInfo&) const = default;
};

/// One thing a mounted volume offers to install.
struct DiskImageCandidate {
    using AppInfo = DiskImageAppInfo;
    struct App {
        QString path;
        AppInfo info;
        bool operator==(const App&) const = default;
    };
    struct Package {
        QString path;
        bool operator==(const Package&) const = default;
    };
    using Content = std::variant<App, Package>;

    QUuid id = QUuid::createUuid();
    QString volume;                ///< the mount point
    std::optional<QString> image;  ///< the image file attached there
    std::optional<DiskImageFileIdentity> imageIdentity;
    Content content;

    const App* app() const { return std::get_if<App>(&content); }
    const Package* package() const { return std::get_if<Package>(&content); }
    /// The name used in every title: the application's, or the package file's without extension.
    QString displayName() const;
    bool operator==(const DiskImageCandidate&) const = default;
};

/// Questions about a mounted volume: what it offers and what is known of it. The
/// file-system work blocks: run it off the main thread. Stateless.
namespace DiskImageScan {

/// Whether `image` is a disk image the installer offers: an .iso or .img (any case),
/// outside a package manager's download cache.
bool isOfferedImage(const QString& image);
/// What the volume at `volume` offers: exactly one application (an AppImage or an
/// application folder with AppRun and its desktop entry) whatever packages there are,
/// or, without applications, exactly one package (.deb, .rpm, .flatpakref); none
/// otherwise. Only the top folder is looked at; hidden entries and links are skipped.
/// Icons found are copied into `scratch`.
std::optional<DiskImageCandidate::Content> contents(const QString& volume, const QString& installFolder,
                                                    const QString& scratch);
/// Whether `path` is an AppImage: an ELF file carrying the AppImage mark.
bool isAppImage(const QString& path);
/// Whether `path` is an application folder: an executable AppRun inside it and a desktop entry.
bool isAppFolder(const QString& path);
/// What is known of the application at `path`.
DiskImageCandidate::AppInfo info(const QString& path, const QString& installFolder, const QString& scratch);
/// Where the file system inside an AppImage begins (the end of its ELF part); none when not ELF.
std::optional<qint64> appImageOffset(const QString& path);

}  // namespace DiskImageScan

}  // namespace quillmar
