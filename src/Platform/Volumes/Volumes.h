#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmar::Platform {

/// Disk images attached as loop devices and the volumes mounted from them: which
/// image is attached at a mount point, where an image is mounted, attaching and
/// mounting an image as the user, and ejecting it again. New mounts are announced.
/// Main thread.
class Volumes : public QObject {
    Q_OBJECT
public:
    ~Volumes() override = default;

    virtual bool isAvailable() const = 0;
    /// Why disk images cannot be attached here, in one sentence; empty while they can.
    virtual QString unavailableReason() const = 0;
    /// The image file attached at `mountPoint`; none for disks, partitions and network
    /// volumes, and for relative paths.
    virtual std::optional<QString> imagePath(const QString& mountPoint) const = 0;
    /// Where `image` is mounted (its first mount point); none when it is not.
    virtual std::optional<QString> mountPoint(const QString& image) const = 0;
    /// Attaches `image` read-only and mounts its volume as the user. `done` gets the
    /// mount point, or none and one sentence for the user; on the main thread, never
    /// before this returns.
    using Attached = std::function<void(std::optional<QString> mountPoint, QString error)>;
    virtual void attach(const QString& image, Attached done) = 0;
    /// Unmounts the volume at `mountPoint` and detaches its image; `done` gets whether
    /// both happened, on the main thread, never before this returns.
    virtual void eject(const QString& mountPoint, std::function<void(bool)> done) = 0;

Q_SIGNALS:
    /// A volume was mounted at `mountPoint` (by anyone).
    void mounted(const QString& mountPoint);
    /// The volume at `mountPoint` went away (by anyone).
    void unmounted(const QString& mountPoint);
};

/// The volumes of this session: the loader installs the disk service of the system bus
/// with the host facilities, simulated volumes with the simulated ones.
std::shared_ptr<Volumes> volumes();
/// Chooses how the volumes are made on first use (the loader, and tests).
void installVolumes(std::function<std::shared_ptr<Volumes>()> make);

/// Simulated volumes: tests arrange which images attach where.
class SimVolumes : public Volumes {
    Q_OBJECT
public:
    bool isAvailable() const override { return unavailable.isEmpty(); }
    QString unavailableReason() const override { return unavailable; }
    std::optional<QString> imagePath(const QString& mountPoint) const override;
    std::optional<QString> mountPoint(const QString& image) const override;
    void attach(const QString& image, Attached done) override;
    void eject(const QString& mountPoint, std::function<void(bool)> done) override;

    /// Mounts `image` at `mountPoint` (an empty image: a disk, not an image) and announces it.
    void mount(const QString& mountPoint, const QString& image);
    /// Takes the volume at `mountPoint` away and announces it.
    void unmount(const QString& mountPoint);

    QString unavailable;
    /// Where `attach` mounts each image; an image not listed fails to attach.
    std::map<QString, QString> mountsOnAttach;
    bool ejectFails = false;
    std::map<QString, QString> mounts;  ///< mount point → image
    int ejects = 0;
};

}  // namespace quillmar::Platform
