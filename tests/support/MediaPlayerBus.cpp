#include "support/MediaPlayerBus.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace quillmar::test {

void announcePlaybackStatus(QDBusConnection& bus, const QString& status) {
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player")
           << QVariantMap{{QStringLiteral("PlaybackStatus"), status}} << QStringList();
    bus.send(signal);
}

}  // namespace quillmar::test
