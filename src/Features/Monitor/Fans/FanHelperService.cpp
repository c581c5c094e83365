#include "Features/Monitor/Fans/FanHelperService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace quillmar {

namespace {

constexpr int kFanRequestLimit = 64 * 1024;  ///< longest request line accepted
constexpr int kFanFailureLimit = 3;          ///< failed periodic checks before the fans go back

const QString kAnotherSession = QStringLiteral("Another session is controlling the fans");

double fanMonotonicSeconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

/// The "active" record: the process id, then each fan's mode before it was taken.
QByteArray fanRecordText(const std::map<QString, int>& modes) {
    QByteArray text = QByteArray::number(qlonglong(::getpid())) + '\n';
    for (const auto& [name, mode] : modes) text += name.toUtf8() + ' ' + QByteArray::number(mode) + '\n';
    return text;
}

std::map<QString, int> fanRecordModes(const QByteArray& text) {
    std::map<QString, int> modes;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].trimmed().split(' ');
        if (parts.size() != 2) continue;
        bool ok = false;
        const int mode = parts[1].toInt(&ok);
        if (ok) modes[QString::fromUtf8(parts[0])] = mode;
    }
    return modes;
}

}  // namespace

FanHelperService::FanHelperService(Options options, Platform::FanAccess* access, Sampler sampler,
                                   std::function<void(double)> pause, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_access(access),
      m_sampler(std::move(sampler)),
      m_clock(fanMonotonicSeconds) {
    if (m_access) m_engine = std::make_unique<FanControlEngine>(*m_access, std::move(pause));
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(m_options.checkIntervalMs);
    connect(m_watchdog, &QTimer::timeout, this, &FanHelperService::check);
    m_idleExit = new QTimer(this);
    m_idleExit->setSingleShot(true);
    m_idleExit->setInterval(1000);
    connect(m_idleExit, &QTimer::timeout, this, [this] {
        if (m_connections == 0 && !m_owner && !m_recoveryPending) Q_EMIT finished();
    });
}

FanHelperService::~FanHelperService() {
    if (m_owner || m_recoveryPending) restore(QStringLiteral("service ends"));
    releaseLock();
}

QString FanHelperService::lockPath() const {
    return m_options.stateFolder + QStringLiteral("/fanhelper.lock");
}
QString FanHelperService::markerPath() const {
    return m_options.stateFolder + QStringLiteral("/fanhelper.active");
}

bool FanHelperService::start(QString* error) {
    recoverStaleMarker();
    m_server = new QLocalServer(this);
    QLocalServer::removeServer(m_options.socketPath);
    if (!m_server->listen(m_options.socketPath)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    // Only the allowed group may connect; the peer check below holds even if
    // the folder's permissions are looser than they should be.
    const QByteArray path = QFile::encodeName(m_options.socketPath);
    if (::geteuid() == 0 && ::chown(path.constData(), 0, m_options.allowedGroup) != 0) {
        if (error) *error = QStringLiteral("Couldn't give the socket to its group");
        return false;
    }
    ::chmod(path.constData(), 0660);
    connect(m_server, &QLocalServer::newConnection, this, &FanHelperService::accept);
    m_watchdog->start();
    scheduleIdleExitIfNeeded();
    return true;
}

bool FanHelperService::peerAllowed(int descriptor, gid_t group) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    if (cred.gid == group) return true;
    // The group database's view of the peer's user, not anything the peer says.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(cred.uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(size_t(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

void FanHelperService::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerAllowed(int(socket->socketDescriptor()), m_options.allowedGroup)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        m_idleExit->stop();
        const quintptr session = quintptr(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, session] {
            sessionEnded(session);
            socket->deleteLater();
        });
    }
}

void FanHelperService::readFrom(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kFanRequestLimit + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        socket->write(respond(line.trimmed(), quintptr(socket)).encoded() + '\n');
    }
    // A line that never ends is not a request.
    if (socket->bytesAvailable() > kFanRequestLimit) socket->abort();
}

FanHelperResponse FanHelperService::respond(const QByteArray& line, quintptr session) {
    if (auto request = FanHelperRequest::decode(line)) return perform(*request, session);
    // A request that could not be read changes nothing: the session still learns who holds
    // the fans, as a status request would tell it.
    return answer(false, QStringLiteral("Bad request"));
}

void FanHelperService::sessionEnded(quintptr session) {
    m_connections = std::max(0, m_connections - 1);
    if (m_owner == session) restore(QStringLiteral("owner disconnected"));
    scheduleIdleExitIfNeeded();
}

FanHelperResponse FanHelperService::answer(bool ok, std::optional<QString> message) const {
    return {ok, m_owner.has_value(), m_level, std::move(message)};
}

FanHelperResponse FanHelperService::perform(const FanHelperRequest& request, quintptr session) {
    using Kind = FanHelperRequest::Kind;
    if (m_owner && *m_owner != session) {
        if (request.kind == Kind::status) return answer(true);
        // Refused: this session controls nothing, whoever holds the fans.
        return {false, false, std::nullopt, kAnotherSession};
    }
    switch (request.kind) {
        case Kind::restore: {
            const bool restored = restore(QStringLiteral("asked"));
            return answer(restored, restored ? std::nullopt
                                             : std::optional<QString>(QStringLiteral(
                                                   "The fans didn't go back to automatic yet. Retrying.")));
        }
        case Kind::heartbeat: m_lastHeartbeat = m_clock(); return answer(m_owner == session);
        case Kind::status: return answer(true);
        case Kind::apply: break;
    }
    const FanConfiguration& c = *request.configuration;
    if (!c.isValid()) return answer(false, QStringLiteral("That fan setting isn't valid"));
    if (m_recoveryPending) return answer(false, QStringLiteral("Finishing a restore first"));
    if (!m_engine) return answer(false, describe(FanControlEngine::Failure::noFans));
    if (m_access->thermalSerious())
        return answer(false, QStringLiteral("Your computer is too warm for manual fan control right now"));
    // Before the first write: may the fans be taken, and what do they run under now?
    if (!m_owner) {
        if (auto failure = m_engine->prepare()) {
            if (*failure == FanControlEngine::Failure::noFans && !m_engine->problem().isEmpty())
                return answer(false, m_engine->problem());
            return answer(false, describe(*failure));
        }
    }
    if (!acquireLock() || !writeMarker())
        return answer(false, QStringLiteral("Couldn't take ownership of the fans"));
    m_owner = session;
    m_configuration = c;
    m_lastHeartbeat = m_clock();
    m_verifyFailures = 0;
    m_temperatureFailures = 0;
    auto target = targetLevel(c);
    if (!target) {
        restore(QStringLiteral("no temperature"));
        return answer(false, QStringLiteral("The curve's temperature can't be read on this computer"));
    }
    if (auto failure = m_engine->apply(*target)) {
        restore(QStringLiteral("engine failed"));
        return answer(false, describe(*failure));
    }
    m_level = *target;
    return answer(true);
}

std::optional<int> FanHelperService::targetLevel(const FanConfiguration& configuration) {
    if (auto* manual = configuration.asManual()) return manual->level;
    if (!m_sampler) return std::nullopt;
    const auto sample = m_sampler();
    if (!sample) return std::nullopt;
    int high = 0, up = 0;
    for (const auto& curve : *configuration.asCurves()) {
        auto t = FanCurveSources::temperature(curve.source, *sample);
        if (!t) return std::nullopt;
        high = std::max(high, curve.level(*t));
        up = std::max(up, curve.level(*t + 2));
    }
    // A falling temperature lowers the fans only to what the curve gives 2 °C higher.
    if (m_level && high < *m_level) return std::min(*m_level, std::max(high, up));
    return high;
}

bool FanHelperService::restore(const QString&) {
    if (m_engine && !m_engine->restoreAutomatic(20)) {
        m_recoveryPending = true;
        return false;
    }
    QFile::remove(markerPath());
    m_recoveryPending = false;
    m_owner.reset();
    m_configuration.reset();
    m_level.reset();
    releaseLock();
    scheduleIdleExitIfNeeded();
    return true;
}

void FanHelperService::check() {
    if (m_recoveryPending) {
        restore(QStringLiteral("retry"));
        return;
    }
    if (!m_owner || !m_engine) return;
    if (m_clock() - m_lastHeartbeat > m_options.heartbeatTimeout) {
        restore(QStringLiteral("heartbeat lost"));
        return;
    }
    // The system cools better than a fixed setting once the machine runs hot.
    if (m_access->thermalSerious()) {
        restore(QStringLiteral("too warm"));
        return;
    }
    if (!m_configuration || !m_configuration->asCurves()) return;
    auto target = targetLevel(*m_configuration);
    if (!target) {
        if (++m_temperatureFailures >= kFanFailureLimit) restore(QStringLiteral("no temperature"));
        return;
    }
    m_temperatureFailures = 0;
    if (target == m_level) return;
    if (auto failure = m_engine->apply(*target)) {
        // A failed apply has already tried to hand the fans back.
        if (++m_verifyFailures >= kFanFailureLimit || !m_engine->isControlling())
            restore(QStringLiteral("failed"));
        return;
    }
    m_verifyFailures = 0;
    m_level = *target;
}

bool FanHelperService::acquireLock() {
    if (m_lockDescriptor >= 0) return true;
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    ::fchmod(fd, 0600);
    m_lockDescriptor = fd;
    return true;
}

void FanHelperService::releaseLock() {
    if (m_lockDescriptor < 0) return;
    ::flock(m_lockDescriptor, LOCK_UN);
    ::close(m_lockDescriptor);
    m_lockDescriptor = -1;
}

bool FanHelperService::writeMarker() {
    const QByteArray path = QFile::encodeName(markerPath());
    if (::access(path.constData(), F_OK) == 0) return true;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray text = fanRecordText(m_engine ? m_engine->originalModes() : std::map<QString, int>{});
    bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

void FanHelperService::recoverStaleMarker() {
    const QByteArray path = QFile::encodeName(markerPath());
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return;
    // Only a record this service could have written is believed.
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size < kFanRequestLimit && m_engine) {
        QFile file(markerPath());
        if (file.open(QIODevice::ReadOnly)) m_engine->setOriginalModes(fanRecordModes(file.readAll()));
        if (!m_engine->restoreAutomatic(20)) {
            // Keep the record and retry from the periodic check.
            m_recoveryPending = true;
            return;
        }
    }
    ::unlink(path.constData());
}

void FanHelperService::scheduleIdleExitIfNeeded() {
    if (!m_options.exitWhenIdle || m_connections != 0 || m_owner || m_recoveryPending) return;
    m_idleExit->start();
}

QString FanHelperService::describe(FanControlEngine::Failure failure) {
    using F = FanControlEngine::Failure;
    switch (failure) {
        case F::noFans: return QStringLiteral("This computer has no fans to control");
        case F::badBounds: return QStringLiteral("The fans reported limits Quillmar doesn't trust");
        case F::otherToolInControl: return QStringLiteral("Another app is controlling the fans");
        case F::manualModeRejected: return QStringLiteral("The fans wouldn't switch to manual");
        case F::verificationFailed: return QStringLiteral("The fans didn't hold the speed");
    }
    return {};
}

}  // namespace quillmar
