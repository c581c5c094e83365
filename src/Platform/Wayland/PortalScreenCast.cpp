#include "Platform/Wayland/PortalScreenCast.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Platform/Wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace quillmar::Platform {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
// What the desktop's last answer to a cast was in this process: -1 none yet, 0 a stream, 1 an
// error of its own. Before the first answer, the one remembered from an earlier start counts.
std::atomic<int> s_lastAnswer{-1};

/// Where a failed cast is remembered across starts: a file per desktop whose presence says the
/// desktop's service failed the last cast asked of it there.
QString failureMemo() {
    QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (desktop.isEmpty()) desktop = qEnvironmentVariable("XDG_SESSION_DESKTOP");
    if (desktop.isEmpty()) desktop = QStringLiteral("unnamed");
    desktop.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return AppPaths::applicationSupport() + QStringLiteral("/screen-cast-failed-") + desktop;
}

/// Notes the desktop's answer for this process and the starts after it.
void rememberAnswer(bool failed, const QString& error = {}) {
    s_lastAnswer = failed ? 1 : 0;
    const QString memo = failureMemo();
    if (!failed) {
        QFile::remove(memo);
        return;
    }
    // Only what a person reading it would want to know; its presence is what counts.
    AtomicFile::write(
        memo, (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u' ' + error + u'\n').toUtf8());
}

constexpr uint kMonitor = 1;
constexpr uint kCursorHidden = 1;
constexpr uint kCursorEmbedded = 2;

/// The steps of one cast, each answered before the next is asked.
struct Cast {
    bool cursor = false;
    int timeoutMs = 0;
    QDBusConnection bus;
    PortalScreenCast::Done done;
    PortalScreenCast::Result result;

    void fail(const QString& error, bool cancelled = false) {
        // A session that was made is closed again: the portal would keep it otherwise.
        PortalScreenCast::close(result.session, bus);
        PortalScreenCast::Result out;
        out.error = error;
        out.cancelled = cancelled;
        if (done) std::exchange(done, {})(out);
    }
    /// The answer of a request step; false (after failing) when it is not a success.
    bool accepted(const PortalRequest::Answer& answer, const char* step) {
        if (answer.refused) {
            fail(QStringLiteral("The desktop's portal refused to %1: %2")
                     .arg(QLatin1String(step), answer.error));
            return false;
        }
        if (!answer.error.isEmpty()) {
            fail(answer.error);
            return false;
        }
        if (answer.code == 1) {
            fail(QStringLiteral("The recording was not allowed in the desktop's dialog"), true);
            return false;
        }
        if (answer.code != 0) {
            // Ended otherwise than by the person: the backend failed (one that cannot cast here).
            const QString error =
                QStringLiteral("The desktop's screen-cast service failed and could not record the screen");
            rememberAnswer(true, error);
            fail(error);
            return false;
        }
        return true;
    }
};

/// The first stream of a Start answer: a(ua{sv}), its node and its size.
bool readStream(const QVariant& value, quint32* node, QSize* size) {
    if (!value.canConvert<QDBusArgument>()) return false;
    const QDBusArgument streams = value.value<QDBusArgument>();
    if (streams.currentType() != QDBusArgument::ArrayType) return false;
    bool found = false;
    streams.beginArray();
    while (!streams.atEnd()) {
        quint32 id = 0;
        QVariantMap properties;
        streams.beginStructure();
        streams >> id >> properties;
        streams.endStructure();
        if (found) continue;
        found = true;
        *node = id;
        const QVariant sized = properties.value(QStringLiteral("size"));
        if (sized.canConvert<QDBusArgument>()) {
            const QDBusArgument pair = sized.value<QDBusArgument>();
            int width = 0, height = 0;
            pair.beginStructure();
            pair >> width >> height;
            pair.endStructure();
            *size = QSize(width, height);
        }
    }
    streams.endArray();
    return found;
}

void openRemote(const std::shared_ptr<Cast>& cast) {
    QDBusMessage call = QDBusMessage::createMethodCall(PortalRequest::kService, PortalRequest::kObject,
                                                       kInterface, QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(cast->result.session)) << QVariantMap{};
    auto* watcher = new QDBusPendingCallWatcher(cast->bus.asyncCall(call, cast->timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [cast, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError() || !reply.value().isValid())
            return cast->fail(
                QStringLiteral("The desktop's portal did not hand over the recording's stream"));
        // The reply's descriptor closes with it: the stream keeps a copy of its own.
        cast->result.fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (cast->result.fd < 0)
            return cast->fail(QStringLiteral("The recording's stream could not be opened"));
        if (cast->done) std::exchange(cast->done, {})(cast->result);
    });
}

void start(const std::shared_ptr<Cast>& cast) {
    PortalRequest::call(
        kInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(cast->result.session)), QString()}, {},
        [cast](const PortalRequest::Answer& answer) {
            if (!cast->accepted(answer, "start the recording")) return;
            if (!readStream(answer.results.value(QStringLiteral("streams")), &cast->result.nodeId,
                            &cast->result.size))
                return cast->fail(QStringLiteral("The desktop's portal gave no screen to record"));
            rememberAnswer(false);
            openRemote(cast);
        },
        cast->timeoutMs, cast->bus);
}

void selectSources(const std::shared_ptr<Cast>& cast, uint cursorModes) {
    QVariantMap options{{QStringLiteral("types"), kMonitor}, {QStringLiteral("multiple"), false}};
    // Only a mode the portal lists: it refuses the others.
    const uint wanted = cast->cursor ? kCursorEmbedded : kCursorHidden;
    if (cursorModes & wanted) options.insert(QStringLiteral("cursor_mode"), wanted);
    PortalRequest::call(
        kInterface, QStringLiteral("SelectSources"),
        {QVariant::fromValue(QDBusObjectPath(cast->result.session))}, options,
        [cast](const PortalRequest::Answer& answer) {
            if (cast->accepted(answer, "choose a screen")) start(cast);
        },
        cast->timeoutMs, cast->bus);
}

void createSession(const std::shared_ptr<Cast>& cast, uint cursorModes) {
    PortalRequest::call(
        kInterface, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), PortalRequest::newToken()}},
        [cast, cursorModes](const PortalRequest::Answer& answer) {
            if (!cast->accepted(answer, "record the screen")) return;
            // A string in the interface's first versions, an object path in later ones.
            const QVariant handle = answer.results.value(QStringLiteral("session_handle"));
            cast->result.session =
                handle.canConvert<QDBusObjectPath>() && !handle.value<QDBusObjectPath>().path().isEmpty()
                    ? handle.value<QDBusObjectPath>().path()
                    : handle.toString();
            if (cast->result.session.isEmpty())
                return cast->fail(QStringLiteral("The desktop's portal made no recording session"));
            selectSources(cast, cursorModes);
        },
        cast->timeoutMs, cast->bus);
}

}  // namespace

void PortalScreenCast::open(bool cursor, Done done, int timeoutMs, const QDBusConnection& bus) {
    auto cast = std::make_shared<Cast>(Cast{cursor, timeoutMs, bus, std::move(done), {}});
    if (!bus.isConnected()) return cast->fail(QStringLiteral("There is no session bus to ask"));
    QDBusMessage get = QDBusMessage::createMethodCall(PortalRequest::kService, PortalRequest::kObject,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("AvailableCursorModes");
    auto* watcher = new QDBusPendingCallWatcher(cast->bus.asyncCall(get, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [cast, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError() && reply.error().type() == QDBusError::ServiceUnknown)
            return cast->fail(QStringLiteral("This desktop has no portal to record the screen through"));
        // Unknown modes: none is asked for, and the portal draws the pointer its own way.
        createSession(cast, reply.isError() ? 0 : reply.value().variant().toUInt());
    });
}

bool PortalScreenCast::desktopFailedLastCast() {
    const int answer = s_lastAnswer;
    return answer >= 0 ? answer == 1 : QFile::exists(failureMemo());
}

void PortalScreenCast::forgetThisProcessForTesting() { s_lastAnswer = -1; }

void PortalScreenCast::close(const QString& session, const QDBusConnection& bus) {
    if (session.isEmpty()) return;
    QDBusConnection connection = bus;
    connection.asyncCall(QDBusMessage::createMethodCall(PortalRequest::kService, session,
                                                        QStringLiteral("org.freedesktop.portal.Session"),
                                                        QStringLiteral("Close")));
}

}  // namespace quillmar::Platform
