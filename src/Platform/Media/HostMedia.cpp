#include "Platform/Media/HostMedia.h"

#include "Base/MainThread.h"
#include "Platform/Hardware/ProcFiles.h"
#include "Platform/Media/MprisTracker.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

namespace quillmar {
namespace {

constexpr qint64 kArtworkLimit = 12000000;
/// The player interface's methods of each `Media::Command`, in its order.
const char* const kMprisCommandMethods[] = {"Play", "Pause", "PlayPause", "Next", "Previous"};

QString trackID(const QVariantMap& metadata) {
    const QVariant id = metadata.value(QStringLiteral("mpris:trackid"));
    if (id.metaType() == QMetaType::fromType<QDBusObjectPath>()) return id.value<QDBusObjectPath>().path();
    return id.toString();
}

std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

/// Reports the owner of playback as readings, only when something changed,
/// and sends each artwork's bytes once.
class HostMediaSession : public MediaSession {
public:
    HostMediaSession(MprisTracker& tracker, QString artKey)
        : m_tracker(&tracker), m_lastArt(std::move(artKey)) {
        connect(&tracker, &MprisTracker::changed, this, &HostMediaSession::report);
        MainThread::post(this, [this] { report(); });
    }

private:
    void report() {
        if (!m_tracker) return;
        Media::Reading r;
        m_artFile.reset();
        if (!m_tracker->isConnected()) {
            r.unavailable = true;
        } else if (const MprisTracker::Player* p = m_tracker->active()) {
            r = compose(*p);
        }
        if (m_last && *m_last == r) return;
        m_last = r;
        if (r.artKey && *r.artKey != m_lastArt && m_artFile) r.artBytes = readArtwork(*m_artFile);
        m_lastArt = r.artKey.value_or(QString());
        Q_EMIT reading(r);
    }

    Media::Reading compose(const MprisTracker::Player& p) {
        Media::Reading r;
        const QVariantMap& md = p.metadata;
        r.playing = p.status == u"Playing";
        r.bundleID = p.busName;
        r.appName = nonEmpty(p.identity);
        r.title = nonEmpty(md.value(QStringLiteral("xesam:title")).toString());
        r.artist =
            nonEmpty(md.value(QStringLiteral("xesam:artist")).toStringList().join(QStringLiteral(", ")));
        r.album = nonEmpty(md.value(QStringLiteral("xesam:album")).toString());
        bool ok = false;
        const qint64 length = md.value(QStringLiteral("mpris:length")).toLongLong(&ok);
        if (ok && length > 0) r.duration = length / 1e6;
        if (p.positionUs) {
            r.elapsed = *p.positionUs / 1e6;
            r.timestamp = p.sampledAt.toMSecsSinceEpoch() / 1000.0;
        }
        r.rate = r.playing ? p.rate : 0.0;
        r.itemID = nonEmpty(trackID(md));
        // Local artwork is read here; a web address is only passed on, for the
        // caller's capped fetch of public https addresses.
        const QUrl art(md.value(QStringLiteral("mpris:artUrl")).toString());
        if (art.scheme() == QLatin1String("https")) {
            r.artKey = QStringLiteral("web:") + art.toString();
            r.artURL = art;
            m_artFile.reset();
        } else if (art.isLocalFile()) {
            const QFileInfo info(art.toLocalFile());
            if (info.isFile() && info.size() > 0) {
                // Players often rewrite one cover file in place; its time tells the versions apart.
                r.artKey = QStringLiteral("%1:%2:%3")
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch())
                               .arg(art.toString());
                m_artFile = std::make_pair(info.absoluteFilePath(), info.size());
            }
        }
        return r;
    }

    static QByteArray readArtwork(const std::pair<QString, qint64>& file) {
        if (file.second >= kArtworkLimit) return {};
        QFile f(file.first);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.read(kArtworkLimit);
    }

    QPointer<MprisTracker> m_tracker;
    QString m_lastArt;
    std::optional<Media::Reading> m_last;
    std::optional<std::pair<QString, qint64>> m_artFile;
};

}  // namespace

HostMedia::HostMedia(QString busAddress) : m_address(std::move(busAddress)) {}

HostMedia::~HostMedia() = default;

MprisTracker& HostMedia::tracker() const {
    if (!m_tracker) {
        m_tracker = std::make_unique<MprisTracker>(m_address);
        // The facility outlives the application object; the bus hooks must not.
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_tracker.reset(); });
        // Signals are not const; the tracker is made lazily from const readers.
        auto* self = const_cast<HostMedia*>(this);
        connect(m_tracker.get(), &MprisTracker::appeared, self,
                [self](const QString& busName) { Q_EMIT self->remotePlayerAppeared(self->remote(busName)); });
    }
    return *m_tracker;
}

std::unique_ptr<MediaSession> HostMedia::startSession(const QString& artKey) {
    return std::make_unique<HostMediaSession>(tracker(), artKey);
}

bool HostMedia::sendCommand(Command command) {
    const MprisTracker::Player* p = tracker().active();
    if (!p) return false;
    static const char* const methods[] = {"Play", "Pause", "PlayPause", "Next", "Previous"};
    tracker().call(p->busName, MprisTracker::playerInterface,
                   QString::fromLatin1(methods[static_cast<int>(command)]));
    return true;
}

bool HostMedia::seek(double seconds) {
    const MprisTracker::Player* p = tracker().active();
    if (!p) return false;
    const auto target = static_cast<qlonglong>(seconds * 1e6);
    const QString id = trackID(p->metadata);
    if (!id.isEmpty() && QDBusObjectPath(id).path() == id) {
        tracker().call(p->busName, MprisTracker::playerInterface, QStringLiteral("SetPosition"),
                       {QVariant::fromValue(QDBusObjectPath(id)), target});
        return true;
    }
    // Without a track identifier only a relative move is possible.
    double now = p->positionUs.value_or(0);
    if (p->status == u"Playing" && p->sampledAt.isValid())
        now += p->rate * p->sampledAt.msecsTo(QDateTime::currentDateTimeUtc()) * 1000.0;
    tracker().call(p->busName, MprisTracker::playerInterface, QStringLiteral("Seek"),
                   {static_cast<qlonglong>(target - now)});
    return true;
}

QString HostMedia::applicationName(const QString& bundleID) const {
    const MprisTracker::Player* p = tracker().find(bundleID);
    return p ? p->identity : QString();
}

bool HostMedia::openApplication(const QString& bundleID) {
    if (!tracker().find(bundleID)) return false;
    tracker().call(bundleID, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
    return true;
}

namespace {

/// The process's start in seconds since boot; -1 when unreadable.
double mediaProcessStart(const QString& procRoot, int64_t pid) {
    QFile file(QStringLiteral("%1/%2/stat").arg(procRoot).arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = file.read(4096);
    const auto fields = Platform::ProcFiles::parseStat(text.constData(), size_t(text.size()));
    const long ticks = sysconf(_SC_CLK_TCK);
    if (!fields || ticks <= 0) return -1;
    return double(fields->starttime) / double(ticks);
}

/// Only a process of this user, and never this process itself, may be ended from here.
bool mediaMayEnd(const QString& procRoot, int64_t pid) {
    if (pid <= 1 || pid == int64_t(getpid())) return false;
    struct stat info {};
    const QByteArray path = QStringLiteral("%1/%2").arg(procRoot).arg(pid).toLocal8Bit();
    return ::stat(path.constData(), &info) == 0 && info.st_uid == getuid();
}

}  // namespace

Media::RemotePlayer HostMedia::remote(const QString& busName) const {
    RemotePlayer r;
    r.busName = busName;
    if (const MprisTracker::Player* p = tracker().find(busName)) {
        r.identity = p->identity;
        r.desktopEntry = p->desktopEntry;
        r.pid = p->pid;
        r.status = p->status;
        r.startedAt = mediaProcessStart(m_procRoot, p->pid);
    }
    return r;
}

std::vector<Media::RemotePlayer> HostMedia::remotePlayers() const {
    std::vector<RemotePlayer> list;
    for (const auto& [name, p] : tracker().players()) list.push_back(remote(name));
    return list;
}

bool HostMedia::quitRemotePlayer(const QString& busName, bool force) {
    const MprisTracker::Player* p = tracker().find(busName);
    if (!p) return false;
    if (force) return mediaMayEnd(m_procRoot, p->pid) && ::kill(pid_t(p->pid), SIGKILL) == 0;
    if (p->canQuit) {
        tracker().call(busName, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
        return true;
    }
    // A player that cannot be asked over the bus gets the ordinary request to end.
    return mediaMayEnd(m_procRoot, p->pid) && ::kill(pid_t(p->pid), SIGTERM) == 0;
}

void HostMedia::sendRemoteCommand(const QString& busName, Command command, int timeoutMs,
                                  std::function<void(int)> done) {
    if (!tracker().find(busName)) {
        Media::sendRemoteCommand(busName, command, timeoutMs, std::move(done));
        return;
    }
    tracker().call(busName, MprisTracker::playerInterface,
                   QString::fromLatin1(kMprisCommandMethods[static_cast<int>(command)]), {}, timeoutMs,
                   [done = std::move(done)](const QDBusMessage& reply) {
                       if (reply.type() != QDBusMessage::ErrorMessage) return done(commandDone);
                       const QString error = reply.errorName();
                       if (error == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
                           error == u"org.freedesktop.DBus.Error.NameHasNoOwner")
                           return done(commandNotRunning);
                       if (error == u"org.freedesktop.DBus.Error.Disconnected" ||
                           error == u"org.freedesktop.DBus.Error.NoServer")
                           return done(commandConnectionInvalid);
                       done(commandFailed);
                   });
}

void HostMedia::describeRemotePlayer(const QString& busName, std::function<void(QByteArray)> done) {
    if (!tracker().find(busName)) {
        Media::describeRemotePlayer(busName, std::move(done));
        return;
    }
    tracker().call(busName, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                   QStringLiteral("Introspect"), {}, 2000,
                   [done = std::move(done)](const QDBusMessage& reply) {
                       const QVariantList args = reply.arguments();
                       done(reply.type() == QDBusMessage::ReplyMessage && !args.isEmpty()
                                ? args.first().toString().toUtf8()
                                : QByteArray());
                   });
}

void HostMedia::checkRemoteConsent(const QString& busName, Command, bool, std::function<void(int)> done) {
    const int status = tracker().find(busName) ? consentGranted : consentNotRunning;
    MainThread::post(this, [done = std::move(done), status] { done(status); });
}

// The two directly scripted players do not exist here: every request about
// them answers "not running" / "failed", so the service keeps to the session.
void HostMedia::checkPlayerConsent(Player, bool, std::function<void(int)> done) {
    MainThread::post(this, [done = std::move(done)] { done(consentNotRunning); });
}

void HostMedia::queryPlayerStatus(Player, std::function<void(bool, std::optional<PlayerState>)> done) {
    MainThread::post(this, [done = std::move(done)] { done(false, std::nullopt); });
}

void HostMedia::sendPlayerCommand(Player, const QString&, std::function<void(bool)> done) {
    MainThread::post(this, [done = std::move(done)] { done(false); });
}

void HostMedia::fetchPlayerArtwork(Player, std::function<void(QByteArray)> done) {
    MainThread::post(this, [done = std::move(done)] { done({}); });
}

}  // namespace quillmar
