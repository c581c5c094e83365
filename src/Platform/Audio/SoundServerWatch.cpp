#include "Platform/Audio/SoundServerWatch.h"

#include "Base/WaitingWork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace quillmar::Platform {
using namespace Qt::StringLiterals;

QStringList SoundServerWatch::socketPaths(const QProcessEnvironment& env) {
    QStringList paths;
    // A list of servers, each "unix:PATH", a bare absolute path, or a network address.
    for (const QString& server : env.value(u"PULSE_SERVER"_s).split(u' ', Qt::SkipEmptyParts)) {
        QString path = server;
        if (path.startsWith(u'{')) path = path.mid(path.indexOf(u'}') + 1);  // "{machine}unix:..."
        if (path.startsWith(u"unix:"_s)) path = path.mid(5);
        if (path.startsWith(u'/')) paths << path;
    }
    if (!paths.isEmpty() || env.contains(u"PULSE_SERVER"_s)) return paths;
    QString runtime = env.value(u"PULSE_RUNTIME_PATH"_s);
    if (runtime.isEmpty() && !env.value(u"XDG_RUNTIME_DIR"_s).isEmpty())
        runtime = env.value(u"XDG_RUNTIME_DIR"_s) + u"/pulse"_s;
    if (!runtime.isEmpty()) paths << runtime + u"/native"_s;
    return paths;
}

SoundServerWatch::SoundServerWatch(std::function<bool()> attempt, const QProcessEnvironment& env,
                                   QObject* parent)
    : QObject(parent), m_attempt(std::move(attempt)), m_sockets(socketPaths(env)) {
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::CoarseTimer);
    connect(&m_retry, &QTimer::timeout, this, &SoundServerWatch::tryNow);
    connect(&m_folders, &QFileSystemWatcher::directoryChanged, this, &SoundServerWatch::socketsChanged);
    watchFolders();
    m_retry.start(m_retryMs);
}

void SoundServerWatch::watchFolders() {
    // The socket's folder, or the nearest one above it that exists yet (the runtime folder
    // before the server made its own in it).
    for (const QString& socket : m_sockets) {
        QString folder = QFileInfo(socket).absolutePath();
        while (!QFileInfo(folder).isDir() && folder != u"/"_s) folder = QFileInfo(folder).absolutePath();
        if (folder != u"/"_s && !m_folders.directories().contains(folder)) m_folders.addPath(folder);
    }
}

void SoundServerWatch::socketsChanged() {
    if (m_joined) return;
    watchFolders();
    if (std::none_of(m_sockets.begin(), m_sockets.end(),
                     [](const QString& s) { return QFileInfo::exists(s); }))
        return;
    m_retryMs = kSocketRetryMs;
    tryNow();
}

void SoundServerWatch::tryNow() {
    if (m_joined) return;
    if (m_inFlight) {
        m_again = true;
        return;
    }
    m_inFlight = true;
    m_retry.stop();
    QPointer<SoundServerWatch> self(this);
    auto attempt = m_attempt;
    waitingWork().start([self, attempt] {
        const bool answered = attempt();
        QMetaObject::invokeMethod(
            qApp,
            [self, answered] {
                if (self) self->tried(answered);
            },
            Qt::QueuedConnection);
    });
}

void SoundServerWatch::tried(bool answered) {
    m_inFlight = false;
    if (answered) {
        m_joined = true;
        m_retry.stop();
        m_folders.removePaths(m_folders.directories());
        Q_EMIT joined();
        return;
    }
    if (std::exchange(m_again, false)) {
        tryNow();
        return;
    }
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
}

}  // namespace quillmar::Platform
