#pragma once

#include <QDBusConnection>
#include <QSize>
#include <QString>

#include <functional>

namespace quillmar::Platform {

/// A screen cast of one monitor through the desktop portal (org.freedesktop.portal.ScreenCast):
/// a session is made, the portal is asked for one monitor (its own dialog is the user's consent,
/// and it chooses which one), started, and the PipeWire remote that carries its frames is opened.
class PortalScreenCast {
public:
    struct Result {
        int fd = -1;             ///< the PipeWire remote, the caller's to close; -1 on failure
        quint32 nodeId = 0;      ///< the stream's node on that remote
        QSize size;              ///< the monitor's size in pixels, as the portal gives it (may be empty)
        QString session;         ///< the portal's session object, to close when the cast ends
        bool cancelled = false;  ///< the user dismissed the portal's dialog
        QString error;           ///< why there is no stream, for the user
    };
    using Done = std::function<void(const Result&)>;

    /// How long the portal, and the person answering its dialog, may take.
    static constexpr int kAnswerTimeoutMs = 120000;

    /// Starts a cast on `bus` (main thread); `done` runs once on it. `cursor`: the pointer drawn
    /// into the frames where the portal can, else left out.
    static void open(bool cursor, Done done, int timeoutMs = kAnswerTimeoutMs,
                     const QDBusConnection& bus = QDBusConnection::sessionBus());
    /// Whether the desktop's last answer to a cast was an error of its own (a backend that cannot
    /// cast here), not a stream or the person's no. Remembered across starts for the desktop
    /// (XDG_CURRENT_DESKTOP), until a cast comes through there. Any thread.
    static bool desktopFailedLastCast();
    /// Forgets what this process was answered, as a new start would have: what is remembered
    /// from before counts again.
    static void forgetThisProcessForTesting();
    /// Ends a cast's session (any thread); nothing when `session` is empty.
    static void close(const QString& session, const QDBusConnection& bus = QDBusConnection::sessionBus());
};

}  // namespace quillmar::Platform
