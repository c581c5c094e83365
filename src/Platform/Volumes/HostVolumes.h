#pragma once

#include "Platform/Volumes/Volumes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <map>

namespace quillmar::Platform {

/// Volumes through the disk service on `bus` (org.freedesktop.UDisks2): its object
/// tree is read once and then followed through its change signals, so questions
/// about mounts are answered from memory. A loop device keeps its backing file,
/// which says which image is attached where.
class HostVolumes : public Volumes {
    Q_OBJECT
public:
    explicit HostVolumes(QDBusConnection bus);

    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<QString> imagePath(const QString& mountPoint) const override;
    std::optional<QString> mountPoint(const QString& image) const override;
    void attach(const QString& image, Attached done) override;
    void eject(const QString& mountPoint, std::function<void(bool)> done) override;

    /// Whether the object tree has been read (tests wait for it).
    bool isLoaded() const { return m_loaded; }

private Q_SLOTS:
    void interfacesAdded(const QDBusMessage& message);
    void interfacesRemoved(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    /// What matters of one block object.
    struct Block {
        bool filesystem = false;
        QStringList mountPoints;
        std::optional<QString> backingFile;  ///< of a loop device
        QString table;                       ///< the partition's table (its whole disk)
    };
    void load();
    void update(const QString& path, const QString& interface, const QVariantMap& properties);
    /// The backing file of the loop device that holds the block object `path`.
    std::optional<QString> backingFileOf(const QString& path) const;
    /// The filesystem object mounted at `mountPoint`, by normalised path.
    QString objectMountedAt(const QString& mountPoint) const;
    /// Mounts the first filesystem on the loop device `loop` once one shows up.
    void mountWhenReady(const QString& loop, Attached done, int triesLeft);

    QDBusConnection m_bus;
    bool m_loaded = false;
    QString m_error;
    std::map<QString, Block> m_blocks;
};

}  // namespace quillmar::Platform
