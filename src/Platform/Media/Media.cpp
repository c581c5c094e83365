#include "Platform/Media/Media.h"

namespace quillmar {

QString Media::bundleID(Player player) {
    return player == Player::music ? QStringLiteral("com.apple.Music") : QStringLiteral("com.spotify.client");
}

QString Media::appName(Player player) {
    return player == Player::music ? QStringLiteral("Music") : QStringLiteral("Spotify");
}

Media::~Media() = default;
MediaSession::~MediaSession() = default;

}  // namespace quillmar
