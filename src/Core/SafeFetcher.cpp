#include "Core/SafeFetcher.h"

#include "Core/NetworkAddress.h"

#include <QFile>
#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <fcntl.h>

namespace quillmar {
namespace {

std::optional<SafeFetcher::TestHooks>& hooks() {
    static std::optional<SafeFetcher::TestHooks> h;
    return h;
}

bool validLabel(const QString& label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-')) return false;
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

}  // namespace

struct SafeFetcher::Job {
    Limits limits;
    QUrl url;  ///< the address asked for now (a redirect's target after a redirect)
    QPointer<QObject> context;
    std::function<void(Result)> done;
    std::unique_ptr<QFile> out;
    QByteArray body;
    qint64 received = 0;
    bool finished = false;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QTimer> deadline;

    void finish(Result result) {
        if (finished) return;
        finished = true;
        if (deadline) deadline->stop();
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
        if (out) {
            // What the disk refused at the last flush is a failed download, not a short file.
            if (result.ok() && !out->flush())
                result = {Failure::transport, result.status, out->errorString(), {}, {}};
            out->close();
            if (!result.ok()) out->remove();  // a partial file is never left behind
        } else if (result.ok()) {
            result.body = std::move(body);
        }
        result.url = url;
        if (context && done) done(std::move(result));
    }

    /// Keeps a piece of the body; false when that ended the job (past the cap, or the
    /// file could not take it).
    bool take(const QByteArray& chunk, int status) {
        received += chunk.size();
        if (received > limits.cap) {
            finish({Failure::tooLarge, status, QStringLiteral("too large"), {}, {}});
            return false;
        }
        if (!out) {
            body += chunk;
        } else if (out->write(chunk) != chunk.size()) {
            finish({Failure::transport, status, out->errorString(), {}, {}});
            return false;
        }
        return true;
    }
};

SafeFetcher::SafeFetcher() {
    // Nothing is remembered between fetches: no cookies, no cache, no credentials.
    m_network.setCookieJar(nullptr);
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

SafeFetcher& SafeFetcher::shared() {
    static SafeFetcher* s = new SafeFetcher;
    return *s;
}

void SafeFetcher::setTestHooks(std::optional<TestHooks> h) {
    hooks() = std::move(h);
    // Connections made under other trust must not be reused.
    shared().m_network.clearConnectionCache();
}

bool SafeFetcher::isAllowed(const QUrl& url) {
    if (!url.isValid() || url.scheme().toLower() != u"https") return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment()) return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || host == u"localhost" || host.endsWith(QLatin1String(".local")) ||
        host.endsWith(QLatin1String(".localhost")))
        return false;
    const QStringList labels = host.split(u'.');
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), validLabel)) return false;
    return std::any_of(host.begin(), host.end(),
                       [](QChar c) { return !(c >= u'0' && c <= u'9') && c != u'.'; });
}

void SafeFetcher::fetch(const QUrl& url, Limits limits, QObject* context, std::function<void(Result)> done) {
    auto job = std::make_shared<Job>();
    job->limits = limits;
    job->context = context;
    job->done = std::move(done);
    start(job, url, 5);
}

void SafeFetcher::download(const QUrl& url, Limits limits, const QString& path, QObject* context,
                           std::function<void(Result)> done) {
    auto job = std::make_shared<Job>();
    job->limits = limits;
    job->context = context;
    job->done = std::move(done);
    job->out = std::make_unique<QFile>(path);
    if (!job->out->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString why = job->out->errorString();
        job->out.reset();
        QMetaObject::invokeMethod(
            this,
            [job, why] {
                job->finish({Failure::transport, 0, why, {}, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    job->out->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    start(job, url, 5);
}

void SafeFetcher::start(std::shared_ptr<Job> job, const QUrl& url, int redirectsLeft) {
    job->url = url;
    if (!isAllowed(url)) {
        QMetaObject::invokeMethod(
            this,
            [job] {
                job->finish({Failure::blocked, 0, QStringLiteral("address not allowed"), {}, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    const QString host = url.host(QUrl::FullyEncoded);
    auto choose = [this, job, url, redirectsLeft](const QList<QHostAddress>& addresses) {
        const bool loopbackOK = hooks() && hooks()->allowLoopback;
        for (const QHostAddress& a : addresses)
            if (NetworkAddress::isPublic(a) || (loopbackOK && a.isLoopback()))
                return connectTo(job, url, a, redirectsLeft);
        job->finish({Failure::blocked,
                     0,
                     QStringLiteral("%1 resolves to a private address").arg(url.host()),
                     {},
                     {}});
    };
    if (hooks() && hooks()->resolve) {
        const QList<QHostAddress> addresses = hooks()->resolve(host);
        QMetaObject::invokeMethod(
            this, [choose, addresses] { choose(addresses); }, Qt::QueuedConnection);
        return;
    }
    QHostInfo::lookupHost(host, this, [choose, job](const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError) {
            job->finish({Failure::transport, 0, info.errorString(), {}, {}});
            return;
        }
        choose(info.addresses());
    });
}

void SafeFetcher::connectTo(std::shared_ptr<Job> job, const QUrl& url, const QHostAddress& address,
                            int redirectsLeft) {
    if (job->finished) return;
    // The request goes to the address that was checked; the name stays in the
    // Host header and is the name the server's certificate must carry.
    QUrl target = url;
    target.setHost(address.toString());
    QNetworkRequest request(target);
    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toUtf8();
    if (url.port() != -1 && url.port() != 443) hostHeader += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", hostHeader);
    request.setRawHeader("Accept", "*/*");
    request.setPeerVerifyName(url.host());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(job->limits.idleMs);
    if (hooks() && !hooks()->trustedCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(hooks()->trustedCertificates);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = m_network.get(request);
    job->reply = reply;
    if (!job->deadline) {
        job->deadline = std::make_unique<QTimer>();
        job->deadline->setSingleShot(true);
        QObject::connect(job->deadline.get(), &QTimer::timeout, this, [job] {
            job->finish({Failure::transport, 0, QStringLiteral("timed out"), {}, {}});
        });
        job->deadline->start(job->limits.totalMs);
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [job, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > job->limits.cap)
            job->finish({Failure::tooLarge, 0, QStringLiteral("too large"), {}, {}});
    });
    connect(reply, &QNetworkReply::readyRead, this, [job, reply] {
        if (job->finished) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) return;  // a redirect's body is not kept
        job->take(reply->readAll(), 0);
    });
    connect(reply, &QNetworkReply::finished, this, [this, job, reply, url, redirectsLeft] {
        if (job->finished || job->reply != reply) return;
        reply->deleteLater();
        job->reply = nullptr;
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusValue.toInt();
        if (status >= 300 && status < 400) {
            const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
            const QUrl next = url.resolved(location);
            // A refused redirect leaves the redirect itself as the answer.
            if (!location.isValid() || redirectsLeft <= 0 || !isAllowed(next)) {
                job->finish({Failure::http, status, QStringLiteral("redirect refused"), {}, {}});
                return;
            }
            start(job, next, redirectsLeft - 1);
            return;
        }
        if (!statusValue.isValid()) {
            job->finish({reply->error() == QNetworkReply::NoError ? Failure::badResponse : Failure::transport,
                         0,
                         reply->errorString(),
                         {},
                         {}});
            return;
        }
        if (!job->take(reply->readAll(), status)) return;
        if (status == 404 || status == 410) {
            job->finish({Failure::notFound, status, QStringLiteral("not found"), {}, {}});
        } else if (status < 200 || status > 299) {
            job->finish({Failure::http, status, QStringLiteral("HTTP %1").arg(status), {}, {}});
        } else if (reply->error() != QNetworkReply::NoError) {
            job->finish({Failure::transport, status, reply->errorString(), {}, {}});
        } else {
            job->finish({Failure::none, status, {}, {}, {}});
        }
    });
}

}  // namespace quillmar
