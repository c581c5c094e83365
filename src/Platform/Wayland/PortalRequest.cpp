#include "Platform/Wayland/PortalRequest.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace quillmar::Platform {
namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
}  // namespace

const QString PortalRequest::kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalRequest::kObject = QStringLiteral("/org/freedesktop/portal/desktop");

PortalRequest::PortalRequest(Done done, int timeoutMs, const QDBusConnection& bus)
    : m_done(std::move(done)), m_bus(bus) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        Answer answer;
        answer.error = QStringLiteral("The desktop's portal did not answer");
        finish(answer);
    });
}

QString PortalRequest::newToken() {
    return QStringLiteral("quillmar%1").arg(QRandomGenerator::global()->generate());
}

QString PortalRequest::requestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequest::call(const QString& interface, const QString& method, const QVariantList& arguments,
                         QVariantMap options, Done done, int timeoutMs, const QDBusConnection& bus) {
    auto* request = new PortalRequest(std::move(done), timeoutMs, bus);
    request->setParent(QCoreApplication::instance());
    request->start(interface, method, arguments, std::move(options));
}

bool PortalRequest::listen(const QString& path) {
    if (!m_path.isEmpty())
        m_bus.disconnect(QString(), m_path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap)));
    m_path = path;
    // Any sender: the portal answers from its unique name, which may not be known yet.
    return m_bus.connect(QString(), path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap)));
}

void PortalRequest::start(const QString& interface, const QString& method, const QVariantList& arguments,
                          QVariantMap options) {
    Answer failed;
    if (!m_bus.isConnected()) {
        failed.error = QStringLiteral("There is no session bus to ask");
        return finish(failed);
    }
    const QString token = newToken();
    // Listened for before asking: the answer may come before the call returns.
    if (!listen(requestPath(m_bus.baseService(), token))) {
        failed.error = QStringLiteral("The portal's answer cannot be heard");
        return finish(failed);
    }
    m_timeout.start();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, interface, method);
    options.insert(QStringLiteral("handle_token"), token);
    QVariantList all = arguments;
    all << options;
    call.setArguments(all);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeout.interval()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            Answer answer;
            answer.error = reply.error().message().left(160);
            answer.refused = true;
            return finish(answer);
        }
        // Portals older than the token's convention answer on a path of their own choosing.
        const QString path = reply.value().path();
        if (!m_finished && path != m_path && !listen(path)) {
            Answer answer;
            answer.error = QStringLiteral("The portal's answer cannot be heard");
            finish(answer);
        }
    });
}

void PortalRequest::response(uint code, const QVariantMap& results) { finish({code, results, {}, false}); }

void PortalRequest::finish(const Answer& answer) {
    if (m_finished) return;
    m_finished = true;
    m_timeout.stop();
    if (!m_path.isEmpty())
        m_bus.disconnect(QString(), m_path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap)));
    const Done done = std::move(m_done);
    deleteLater();
    if (done) done(answer);
}

}  // namespace quillmar::Platform
