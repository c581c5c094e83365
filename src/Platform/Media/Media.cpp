#include "Platform/Media/Media.h"

#include "Base/MainThread.h"

namespace quillmar {

QString Media::bundleID(Player player) {
    return player == Player::music ? QStringLiteral("com.apple.Music") : QStringLiteral("com.spotify.client");
}

QString Media::appName(Player player) {
    return player == Player::music ? QStringLiteral("Music") : QStringLiteral("Spotify");
}

Media::~Media() = default;

// Where players cannot be reached, every request answers "not running", later, as a real one would.
void Media::sendRemoteCommand(const QString&, Command, int, std::function<void(int)> done) {
    MainThread::post(this, [done = std::move(done)] { done(commandNotRunning); });
}

void Media::describeRemotePlayer(const QString&, std::function<void(QByteArray)> done) {
    MainThread::post(this, [done = std::move(done)] { done({}); });
}
void Media::checkRemoteConsent(const QString&, Command, bool, std::function<void(int)> done) {
    MainThread::post(this, [done = std::move(done)] { done(consentNotRunning); });
}

MediaSession::~MediaSession() = default;

}  // namespace quillmar
