#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QString>

#include <functional>

namespace quillmar::Platform {

/// A still of the whole screen from the desktop portal (org.freedesktop.portal.Screenshot), the
/// one way a Wayland desktop lets an app read the screen at once. The portal answers through a
/// Request object whose Response carries the picture's URI; it may first ask the user for
/// consent, so the answer can take a while.
class PortalScreenshot {
public:
    struct Result {
        QImage image;            ///< null unless the portal gave a readable picture
        bool cancelled = false;  ///< the user dismissed the portal's dialog
        QString error;           ///< why there is no picture, for the user
    };
    using Done = std::function<void(const Result&)>;

    /// How long the portal, and the person answering its dialog, may take.
    static constexpr int kAnswerTimeoutMs = 120000;

    /// Asks the portal on `bus` for a still of every screen; `done` runs once on this thread, with
    /// the picture or why there is none.
    static void take(Done done, int timeoutMs = kAnswerTimeoutMs,
                     const QDBusConnection& bus = QDBusConnection::sessionBus());

    /// The Request path the portal uses for `token` from the connection named `uniqueName`.
    static QString requestPath(const QString& uniqueName, const QString& token);
};

}  // namespace quillmar::Platform
