#pragma once

#include "support/QuillmarTest.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace quillmar::test {

/// A local HTTPS server on 127.0.0.1 with a certificate made for the test
/// (trusted only by the fetcher's test hooks), answering from a table of paths.
class HttpsTestServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
    };

    /// `hosts`: the names the certificate is made for.
    explicit HttpsTestServer(const QStringList& hosts) {
        QStringList alt;
        for (const QString& h : hosts) alt << QStringLiteral("DNS:") + h;
        const QString key = m_dir.filePath(QStringLiteral("key.pem")),
                      cert = m_dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=") + hosts.value(0),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + alt.join(u',')});
        openssl.waitForFinished(test::scaled(30000));
        QFile k(key), c(cert);
        k.open(QIODevice::ReadOnly);
        c.open(QIODevice::ReadOnly);
        m_key = QSslKey(k.readAll(), QSsl::Rsa);
        m_cert = QSslCertificate(c.readAll());
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(m_cert);
        ssl.setPrivateKey(m_key);
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(ssl);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    bool ready() const { return m_server.isListening() && !m_cert.isNull(); }
    int port() const { return m_server.serverPort(); }
    const QSslCertificate& certificate() const { return m_cert; }
    /// "https://host:port/path"
    QString url(const QString& host, const QString& path) const {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(port()).arg(path);
    }
    void answer(const QString& path, Answer a) { m_answers[path] = std::move(a); }
    /// The paths asked for, in order.
    QStringList requested;

private:
    void serve(QSslSocket* socket) {
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            m_buffers[socket] += socket->readAll();
            const QByteArray& b = m_buffers[socket];
            if (!b.contains("\r\n\r\n")) return;
            const QList<QByteArray> first = b.left(b.indexOf("\r\n")).split(' ');
            const QString path = QString::fromLatin1(first.value(1));
            m_buffers.remove(socket);
            requested << path;
            const Answer a = m_answers.value(path, Answer{404, "missing", {}});
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n";
            QMap<QByteArray, QByteArray> headers = a.headers;
            if (!headers.contains("Content-Length"))
                headers["Content-Length"] = QByteArray::number(a.body.size());
            headers["Connection"] = "close";
            for (auto it = headers.begin(); it != headers.end(); ++it)
                reply += it.key() + ": " + it.value() + "\r\n";
            reply += "\r\n" + a.body;
            socket->write(reply);
            socket->disconnectFromHost();
        });
    }

    QTemporaryDir m_dir;
    QSslKey m_key;
    QSslCertificate m_cert;
    QSslServer m_server;
    QMap<QString, Answer> m_answers;
    QMap<QSslSocket*, QByteArray> m_buffers;
};

}  // namespace quillmar::test
