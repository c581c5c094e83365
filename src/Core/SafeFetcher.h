#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace quillmar {

/// The network client for addresses that come from outside (app update feeds
/// from other developers' files, links the user copied): it fetches only https
/// addresses with a real host name, resolves the name once and connects to the
/// address it checked (never a private, loopback or link-local one, so a name
/// that answers differently on a second lookup cannot reach one), sends no
/// cookies or credentials, caches nothing, re-checks every redirect (at most
/// five), and stops reading as soon as a body passes the caller's cap or the
/// time runs out.
class SafeFetcher : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        none,
        http,         ///< a status outside 200–299 (other than 404 and 410); see `status`
        blocked,      ///< the address or the address its host resolves to is not allowed
        notFound,     ///< 404 or 410
        tooLarge,     ///< the announced length or the body passed the cap
        badResponse,  ///< not an HTTP answer
        transport,    ///< no connection, a time-out, a certificate that does not fit, cancelled
    };
    struct Result {
        Failure failure = Failure::none;
        int status = 0;
        QString error;
        QByteArray body;  ///< empty when the body went to a file
        QUrl url;         ///< the address that answered last, after redirects
        bool ok() const { return failure == Failure::none; }
    };
    struct Limits {
        qint64 cap = 2'000'000;
        int idleMs = 10'000;   ///< no byte for this long ends the transfer
        int totalMs = 20'000;  ///< the whole transfer
    };

    static SafeFetcher& shared();

    /// The address rule: https, no user, password or fragment, a host name of
    /// at least two valid labels that is not all digits and not a local name.
    static bool isAllowed(const QUrl& url);

    /// Fetches `url` into memory; `done` runs on the main thread unless `context` is gone.
    void fetch(const QUrl& url, Limits limits, QObject* context, std::function<void(Result)> done);
    /// Fetches `url` into the file at `path` (created new, mode 0600).
    void download(const QUrl& url, Limits limits, const QString& path, QObject* context,
                  std::function<void(Result)> done);

    /// Test-only: how host names resolve, and whether loopback addresses may be
    /// contacted (a local test server). The application never sets these.
    struct TestHooks {
        std::function<QList<QHostAddress>(const QString& host)> resolve;
        bool allowLoopback = false;
        QList<QSslCertificate> trustedCertificates;
    };
    static void setTestHooks(std::optional<TestHooks> hooks);

private:
    SafeFetcher();
    struct Job;
    void start(std::shared_ptr<Job> job, const QUrl& url, int redirectsLeft);
    void connectTo(std::shared_ptr<Job> job, const QUrl& url, const QHostAddress& address, int redirectsLeft);

    QNetworkAccessManager m_network;
};

}  // namespace quillmar
