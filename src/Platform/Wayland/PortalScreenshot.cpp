#include "Platform/Wayland/PortalScreenshot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QUrl>

namespace quillmar::Platform {
namespace {

const QString kScreenshotPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kScreenshotObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kScreenshotRequest = QStringLiteral("org.freedesktop.portal.Request");

/// The portal's picture, read whole but never larger than any screen could be.
QImage readPicture(const QString& path) {
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 32768 || size.height() > 32768) return {};
    return reader.read();
}

}  // namespace

PortalScreenshot::PortalScreenshot(Done done, int timeoutMs, const QDBusConnection& bus)
    : m_done(std::move(done)), m_bus(bus) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish({{}, false, QStringLiteral("The desktop's portal did not answer")});
    });
}

QString PortalScreenshot::requestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalScreenshot::take(Done done, int timeoutMs, const QDBusConnection& bus) {
    auto* request = new PortalScreenshot(std::move(done), timeoutMs, bus);
    request->setParent(QCoreApplication::instance());
    request->start(QStringLiteral("quillmar%1").arg(QRandomGenerator::global()->generate()));
}

bool PortalScreenshot::listen(const QString& path) {
    QDBusConnection& bus = m_bus;
    if (!m_path.isEmpty())
        bus.disconnect(QString(), m_path, kScreenshotRequest, QStringLiteral("Response"), this,
                       SLOT(response(uint, QVariantMap)));
    m_path = path;
    // Any sender: the portal answers from its unique name, which may not be known yet.
    return bus.connect(QString(), path, kScreenshotRequest, QStringLiteral("Response"), this,
                       SLOT(response(uint, QVariantMap)));
}

void PortalScreenshot::start(const QString& token) {
    QDBusConnection& bus = m_bus;
    if (!bus.isConnected()) return finish({{}, false, QStringLiteral("There is no session bus to ask")});
    // Listened for before asking: the answer may come before the call returns.
    if (!listen(requestPath(bus.baseService(), token)))
        return finish({{}, false, QStringLiteral("The portal's answer cannot be heard")});
    m_timeout.start();
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenshotPortal, kScreenshotObject,
                                                       kScreenshotInterface, QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), false},
                        {QStringLiteral("interactive"), false}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, m_timeout.interval()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError())
            return finish({{},
                           false,
                           QStringLiteral("The desktop's portal refused the screenshot: %1")
                               .arg(reply.error().message().left(160))});
        // Portals older than the token's convention answer on a path of their own choosing.
        const QString path = reply.value().path();
        if (!m_finished && path != m_path && !listen(path))
            finish({{}, false, QStringLiteral("The portal's answer cannot be heard")});
    });
}

void PortalScreenshot::response(uint code, const QVariantMap& results) {
    if (code == 1) return finish({{}, true, QStringLiteral("The screenshot was cancelled")});
    if (code != 0) return finish({{}, false, QStringLiteral("The desktop did not take the screenshot")});
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        return finish(
            {{}, false, QStringLiteral("The desktop's screenshot is not a file Quillmar can read")});
    QImage image = readPicture(uri.toLocalFile());
    if (image.isNull())
        return finish({{}, false, QStringLiteral("The desktop's screenshot could not be read")});
    finish({std::move(image), false, {}});
}

void PortalScreenshot::finish(const Result& result) {
    if (m_finished) return;
    m_finished = true;
    m_timeout.stop();
    if (!m_path.isEmpty())
        m_bus.disconnect(QString(), m_path, kScreenshotRequest, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap)));
    const Done done = std::move(m_done);
    deleteLater();
    if (done) done(result);
}

}  // namespace quillmar::Platform
