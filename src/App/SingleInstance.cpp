#include "App/SingleInstance.h"

#include "Base/AppPaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillmar {
namespace {

constexpr QByteArrayView kReopen = "reopen\n";
constexpr QByteArrayView kAcknowledged = "ok\n";
constexpr QByteArrayView kDisplayLine = "display ";
constexpr QByteArrayView kShownLine = "shown ";
/// What a line of the answer carries at most.
constexpr qsizetype kMaxAnswerLine = 200;
/// A launch says one short line; anything longer is not one of ours.
constexpr qint64 kMaxRequestBytes = 64;
/// Launches served at once; more wait in the listen queue or are turned away.
constexpr int kMaxConnections = 8;
/// A connection that says nothing for this long is closed.
constexpr int kIdleTimeoutMs = 5000;

}  // namespace

SingleInstance::SingleInstance(QString folder) : m_folder(std::move(folder)) {
    if (m_folder.isEmpty()) m_folder = AppPaths::temporary();
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();  // removes our own socket file
        delete m_server;
    }
    if (m_lockFd >= 0) ::close(m_lockFd);  // releases the lock
}

QString SingleInstance::lockPath() const { return m_folder + QStringLiteral("/instance.lock"); }
QString SingleInstance::socketPath() const { return m_folder + QStringLiteral("/instance.socket"); }

SingleInstance::Role SingleInstance::claim() {
    // The folder must be ours alone: anyone else able to write there could
    // answer in our place or take the lock.
    struct stat st {};
    const QByteArray folder = QFile::encodeName(m_folder);
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        qWarning("quillmar: %s is not a private folder; running without the one-instance check",
                 folder.constData());
        return Role::alone;
    }
    m_lockFd =
        ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        qWarning("quillmar: cannot open the instance lock: %s", strerror(errno));
        return Role::alone;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        return error == EWOULDBLOCK ? Role::secondary : Role::alone;
    }
    // Holding the lock, no other instance runs: a socket file here was left
    // by one that was killed.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer;
    if (!m_server->listen(socketPath())) {
        qWarning("quillmar: cannot listen for later launches: %s", qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
    }
    return Role::primary;
}

bool SingleInstance::handOff(int timeoutMs, QString* runningDisplay, QString* shown) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running instance listens right after taking the lock; a launch that
    // lost the race by a hair may arrive before that.
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return false;
        socket.abort();
        QThread::msleep(20);
    }
    socket.write(kReopen.data(), kReopen.size());
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
        answer += socket.readAll();
    }
    if (!answer.startsWith(kAcknowledged.toByteArray())) return false;
    // The running instance names its display and what it showed on the lines after, sent with
    // the first (an older one sends neither).
    if (runningDisplay || shown) {
        socket.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
        answer += socket.readAll();
        for (const QByteArray& line : answer.split('\n')) {
            if (runningDisplay && line.startsWith(kDisplayLine.toByteArray()))
                *runningDisplay = QString::fromUtf8(line.mid(kDisplayLine.size()));
            if (shown && line.startsWith(kShownLine.toByteArray()))
                *shown = QString::fromUtf8(line.mid(kShownLine.size()));
        }
    }
    return true;
}

void SingleInstance::deliver(std::function<QString()> onReopen) {
    m_onReopen = std::move(onReopen);
    if (!m_server) return;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptPending,
            Qt::UniqueConnection);
    acceptPending();
}

void SingleInstance::acceptPending() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Only so many at once: each one holds a buffer and a timer.
        if (m_connections >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        socket->setReadBufferSize(kMaxRequestBytes);
        // A peer that connects and says nothing must not hold its place for ever.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start(kIdleTimeoutMs);
        QPointer<QLocalSocket> guard(socket);
        auto read = [this, guard] {
            if (!guard) return;
            if (!guard->canReadLine()) {
                // A full buffer without a line end is not a launch.
                if (guard->bytesAvailable() >= kMaxRequestBytes) {
                    guard->abort();
                    guard->deleteLater();
                }
                return;
            }
            const QByteArray line = guard->readLine(kMaxRequestBytes);
            if (line != kReopen.toByteArray()) {
                guard->abort();  // not one of our launches: say nothing
                guard->deleteLater();
                return;
            }
            // Shown first, so the launch is told what it did, not what it was meant to do.
            QString shown = m_onReopen ? m_onReopen() : QString();
            if (!guard) return;  // the launch went while it was shown
            shown.replace(u'\n', u' ');
            QByteArray answer = kAcknowledged.toByteArray() + kDisplayLine.toByteArray() +
                                qgetenv("DISPLAY").left(kMaxRequestBytes) + '\n';
            if (!shown.isEmpty())
                answer += kShownLine.toByteArray() + shown.left(kMaxAnswerLine).toUtf8() + '\n';
            guard->write(answer);
            guard->flush();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();  // the line may have arrived before we looked
    }
}

}  // namespace quillmar
