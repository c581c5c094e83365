#pragma once

#include <QDBusConnection>
#include <QString>

namespace quillmar::test {

/// Tells the bus that the media player served on `bus` changed its playback
/// status, as a player does after a command or on its own.
void announcePlaybackStatus(QDBusConnection& bus, const QString& status);

}  // namespace quillmar::test
