#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace quillmar::Platform {

class Workspace;

/// Turns changes of the wall clock and of the time zone into the workspace's
/// `clockDidChange` and `timeZoneDidChange`. The clock: a real-time timer that the
/// kernel cancels whenever the clock is set. The zone: the time-date service's
/// Timezone property on `system`, and the zone file (/etc/localtime, /etc/timezone)
/// being replaced, as the tools that set it do.
class ClockWatcher : public QObject {
    Q_OBJECT
public:
    ClockWatcher(Workspace& workspace, QDBusConnection system, QObject* parent = nullptr);
    ~ClockWatcher() override;

    /// Whether setting the clock is noticed here (the kernel gave the timer).
    bool watchesClock() const { return m_fd >= 0; }

private Q_SLOTS:
    void timeDatePropertiesChanged(const QString& interface, const QVariantMap& changed,
                                   const QStringList& invalidated);

private:
    void arm();
    void clockFired();
    void zoneFilesChanged();
    void watchZoneFiles();

    Workspace& m_workspace;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QFileSystemWatcher* m_zoneFiles = nullptr;
    QString m_zone;
};

}  // namespace quillmar::Platform
