#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

namespace quillmar::Platform {

/// A still of the whole screen from the desktop portal (org.freedesktop.portal.Screenshot), the
/// one way a Wayland desktop lets an app read the screen. The portal answers a request through
/// a Request object whose Response signal carries the picture's URI; it may first ask the user
/// for consent, so the answer can take a while.
class PortalScreenshot : public QObject {
    Q_OBJECT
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

    /// The Request path the portal uses for `token` from the connection named `uniqueName`
    /// (":1.42" answers under ".../request/1_42/<token>").
    static QString requestPath(const QString& uniqueName, const QString& token);

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    PortalScreenshot(Done done, int timeoutMs, const QDBusConnection& bus);
    void start(const QString& token);
    bool listen(const QString& path);
    void finish(const Result& result);

    Done m_done;
    QDBusConnection m_bus;
    QString m_path;
    QTimer m_timeout;
    bool m_finished = false;
};

}  // namespace quillmar::Platform
