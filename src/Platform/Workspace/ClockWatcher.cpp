#include "Platform/Workspace/ClockWatcher.h"

#include "Platform/Workspace/Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

namespace quillmar::Platform {

namespace {

const QStringList kZoneFiles{QStringLiteral("/etc/localtime"), QStringLiteral("/etc/timezone")};

/// The zone the files name now: where /etc/localtime points, or the file's text.
QString zoneNow() {
    QString zone = QFileInfo(kZoneFiles[0]).symLinkTarget();
    QFile named(kZoneFiles[1]);
    if (named.open(QIODevice::ReadOnly)) zone += u'|' + QString::fromUtf8(named.read(256)).trimmed();
    return zone;
}

}  // namespace

ClockWatcher::ClockWatcher(Workspace& workspace, QDBusConnection system, QObject* parent)
    : QObject(parent), m_workspace(workspace) {
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { clockFired(); });
        arm();
    } else {
        qWarning("quillmar: the clock being set cannot be watched (%s)", strerror(errno));
    }
    if (system.isConnected())
        system.connect(QStringLiteral("org.freedesktop.timedate1"),
                       QStringLiteral("/org/freedesktop/timedate1"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                       this, SLOT(timeDatePropertiesChanged(QString, QVariantMap, QStringList)));
    m_zone = zoneNow();
    m_zoneFiles = new QFileSystemWatcher(this);
    watchZoneFiles();
    // A replaced file is a new one: it is watched again, and the directory tells of it.
    connect(m_zoneFiles, &QFileSystemWatcher::fileChanged, this, [this] { zoneFilesChanged(); });
}

ClockWatcher::~ClockWatcher() {
    if (m_fd >= 0) ::close(m_fd);
}

void ClockWatcher::arm() {
    // A timer far in the future, in absolute real time: the kernel ends it early, with
    // ECANCELED, the moment the clock is set.
    itimerspec spec{};
    spec.it_value.tv_sec = std::time(nullptr) + 10 * 365 * 86400L;
    if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0)
        qWarning("quillmar: the clock being set cannot be watched (%s)", strerror(errno));
}

void ClockWatcher::clockFired() {
    quint64 expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    if (n < 0 && errno == EAGAIN) return;
    arm();
    Q_EMIT m_workspace.clockDidChange();
}

void ClockWatcher::watchZoneFiles() {
    for (const QString& path : kZoneFiles)
        if (QFileInfo::exists(path) && !m_zoneFiles->files().contains(path)) m_zoneFiles->addPath(path);
}

void ClockWatcher::zoneFilesChanged() {
    // The tools write a new file and rename it over the old one: a moment later it is there.
    QTimer::singleShot(200, this, [this] {
        watchZoneFiles();
        const QString zone = zoneNow();
        if (zone == m_zone) return;
        m_zone = zone;
        Q_EMIT m_workspace.timeZoneDidChange();
    });
}

void ClockWatcher::timeDatePropertiesChanged(const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated) {
    if (interface != QStringLiteral("org.freedesktop.timedate1")) return;
    if (!changed.contains(QStringLiteral("Timezone")) && !invalidated.contains(QStringLiteral("Timezone")))
        return;
    m_zone = zoneNow();
    Q_EMIT m_workspace.timeZoneDidChange();
}

}  // namespace quillmar::Platform
