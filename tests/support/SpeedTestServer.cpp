#include "support/SpeedTestServer.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace quillmar::test {

struct SpeedTestServer::Conn {
    QByteArray head;
    qint64 bodyLeft = -1;  ///< bytes of an upload still to read
    qint64 sendLeft = 0;   ///< bytes of a download still to send
    qint64 queued = 0;     ///< payload handed to the socket and not yet written
};

SpeedTestServer::SpeedTestServer() {
    m_clock.start();
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) serve(socket);
    });
}

QString SpeedTestServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

double SpeedTestServer::Flow::rate() const {
    return lastMs > firstMs ? double(bytes) * 8 * 1000 / double(lastMs - firstMs) : 0;
}

void SpeedTestServer::count(Flow& flow, qint64 bytes) {
    if (bytes <= 0) return;
    const qint64 now = m_clock.elapsed();
    if (flow.firstMs < 0) flow.firstMs = now;
    flow.lastMs = now;
    flow.bytes += bytes;
}

void SpeedTestServer::serve(QTcpSocket* socket) {
    auto conn = std::make_shared<Conn>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, conn](qint64 written) {
        // Counted up to the payload handed over; the few header bytes are noise.
        const qint64 payload = std::min(written, conn->queued);
        conn->queued -= payload;
        count(m_sent, payload);
        if (m_received.bytes > 0) sentDuringUpload += payload;
        pump(socket, *conn);
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, conn] {
        conn->head += socket->readAll();
        for (;;) {
            if (conn->bodyLeft >= 0) {
                const qint64 take = std::min<qint64>(conn->bodyLeft, conn->head.size());
                conn->head.remove(0, take);
                conn->bodyLeft -= take;
                count(m_received, take);
                if (conn->bodyLeft > 0) return;
                conn->bodyLeft = -1;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            const int end = conn->head.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray request = conn->head.left(end);
            conn->head.remove(0, end + 4);
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            const QUrl target(QString::fromLatin1(words.value(1)));
            if (words.value(0) == "POST") {
                ++uploads;
                const int at = request.toLower().indexOf("content-length:");
                conn->bodyLeft =
                    at < 0
                        ? 0
                        : request.mid(at + 15, request.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                continue;
            }
            ++downloads;
            const qint64 bytes = QUrlQuery(target).queryItemValue(QStringLiteral("bytes")).toLongLong();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(bytes) + "\r\n\r\n");
            conn->sendLeft = bytes;
            pump(socket, *conn);
        }
    });
}

void SpeedTestServer::pump(QTcpSocket* socket, Conn& conn) {
    static const QByteArray chunk(256 * 1024, '\0');
    while (conn.sendLeft > 0 && socket->bytesToWrite() < 1024 * 1024) {
        const qint64 n = std::min<qint64>(conn.sendLeft, chunk.size());
        socket->write(chunk.constData(), n);
        conn.sendLeft -= n;
        conn.queued += n;
    }
}

}  // namespace quillmar::test
