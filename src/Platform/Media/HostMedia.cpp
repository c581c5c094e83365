#include "Platform/Media/HostMedia.h"

#include "Core/MainThread.h"
#include "Platform/Media/MprisTracker.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace quillmar {
namespace {

constexpr qint64 kArtworkLimit = 12000000;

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
        // Only local artwork is read; a remote address would make us fetch
        // whatever a player names.
        const QUrl art(md.value(QStringLiteral("mpris:artUrl")).toString());
        if (art.isLocalFile()) {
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
