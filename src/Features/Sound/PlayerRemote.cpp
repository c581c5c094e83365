#include "Features/Sound/PlayerRemote.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace quillmar {
namespace {

/// One play request working its way through waiting, describing and sending;
/// it deletes itself when done, and stops when the facility goes away.
class PlayRequest : public QObject {
public:
    PlayRequest(Media& media, PlayerRemote::Target target, bool justLaunched, PlayerRemote::Timing timing)
        : QObject(&media),
          m_media(&media),
          m_target(std::move(target)),
          m_justLaunched(justLaunched),
          m_timing(timing) {
        setObjectName(QStringLiteral("playerRemote.request"));
        m_clock.start();
    }

    void waitForPlayer() {
        if (!m_media) return finish();
        for (const Media::RemotePlayer& p : m_media->remotePlayers()) {
            if (!PlayerRemote::matches(p, m_target)) continue;
            m_busName = p.busName;
            if (m_justLaunched)
                QTimer::singleShot(m_timing.settle, this, [this] { describe(); });
            else
                describe();
            return;
        }
        if (m_clock.elapsed() >= m_timing.launchWait) return finish();
        QTimer::singleShot(m_timing.poll, this, [this] { waitForPlayer(); });
    }

private:
    void describe() {
        if (!m_media) return finish();
        QPointer<PlayRequest> self(this);
        m_media->describeRemotePlayer(m_busName, [self](const QByteArray& description) {
            if (!self) return;
            const auto command = PlayerRemote::playCommand(description);
            if (!command) return self->finish();
            self->m_command = *command;
            self->checkConsent();
        });
    }

    void checkConsent() {
        if (!m_media) return finish();
        QPointer<PlayRequest> self(this);
        m_media->checkRemoteConsent(m_busName, m_command, true, [self](int status) {
            if (!self) return;
            if (status != Media::consentGranted) return self->finish();
            self->send(1);
        });
    }

    void send(int attempt) {
        if (!m_media) return finish();
        QPointer<PlayRequest> self(this);
        m_media->sendRemoteCommand(m_busName, m_command, m_timing.sendTimeout, [self, attempt](int result) {
            if (!self) return;
            const bool unreachable =
                result == Media::commandNotRunning || result == Media::commandConnectionInvalid;
            if (!unreachable || attempt >= self->m_timing.attempts) return self->finish();
            QTimer::singleShot(self->m_timing.retry, self, [self, attempt] {
                if (self) self->send(attempt + 1);
            });
        });
    }

    void finish() { deleteLater(); }

    QPointer<Media> m_media;
    PlayerRemote::Target m_target;
    bool m_justLaunched;
    PlayerRemote::Timing m_timing;
    QElapsedTimer m_clock;
    QString m_busName;
    Media::Command m_command = Media::Command::play;
};

}  // namespace

bool PlayerRemote::matches(const Media::RemotePlayer& player, const Target& target) {
    if (target.pid > 0 && player.pid == target.pid) return true;
    if (target.desktopEntry.isEmpty()) return false;
    return player.desktopEntry.compare(target.desktopEntry, Qt::CaseInsensitive) == 0;
}

void PlayerRemote::play(Media& media, const Target& target, bool justLaunched, const Timing& timing) {
    (new PlayRequest(media, target, justLaunched, timing))->waitForPlayer();
}

bool PlayerRemote::forwardMediaKey(Media& media, int keyType) {
    switch (keyType) {
        case 16: return media.sendCommand(Media::Command::togglePlayPause);
        case 17: return media.sendCommand(Media::Command::next);
        case 18: return media.sendCommand(Media::Command::previous);
        default: return false;
    }
}

}  // namespace quillmar
