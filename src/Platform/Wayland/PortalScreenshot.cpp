#include "Platform/Wayland/PortalScreenshot.h"

#include "Platform/Wayland/PortalRequest.h"

#include <QImageReader>
#include <QUrl>

namespace quillmar::Platform {
namespace {

/// The portal's picture, read whole but never larger than any screen could be.
QImage readPicture(const QString& path) {
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 32768 || size.height() > 32768) return {};
    return reader.read();
}

PortalScreenshot::Result failure(QString error, bool cancelled = false) { return {{}, cancelled, error}; }

}  // namespace

QString PortalScreenshot::requestPath(const QString& uniqueName, const QString& token) {
    return PortalRequest::requestPath(uniqueName, token);
}

void PortalScreenshot::take(Done done, int timeoutMs, const QDBusConnection& bus) {
    PortalRequest::call(
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"), {QString()},
        {{QStringLiteral("modal"), false}, {QStringLiteral("interactive"), false}},
        [done = std::move(done)](const PortalRequest::Answer& answer) {
            if (answer.refused)
                return done(failure(
                    QStringLiteral("The desktop's portal refused the screenshot: %1").arg(answer.error)));
            if (!answer.error.isEmpty()) return done(failure(answer.error));
            if (answer.code == 1) return done(failure(QStringLiteral("The screenshot was cancelled"), true));
            if (answer.code != 0)
                return done(failure(QStringLiteral("The desktop did not take the screenshot")));
            const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
            if (!uri.isLocalFile())
                return done(
                    failure(QStringLiteral("The desktop's screenshot is not a file Quillmar can read")));
            QImage image = readPicture(uri.toLocalFile());
            if (image.isNull())
                return done(failure(QStringLiteral("The desktop's screenshot could not be read")));
            done({std::move(image), false, {}});
        },
        timeoutMs, bus);
}

}  // namespace quillmar::Platform
