#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QThread>

#include <functional>
#include <memory>

class QTcpSocket;

namespace quillmar::test {

/// A local speed-test server on 127.0.0.1: GET /__down?bytes=N answers N bytes,
/// POST /__up takes a body. It counts the payload bytes it sends and receives,
/// and when the first and last of them passed, so that a client's reported rates
/// can be checked against what really crossed the connection.
class SpeedTestServer : public QObject {
public:
    SpeedTestServer();
    QString url() const;

    /// Payload that crossed in one direction.
    struct Flow {
        qint64 bytes = 0;
        qint64 firstMs = -1, lastMs = -1;  ///< on the server's clock
        /// Bits per second between the first and the last byte.
        double rate() const;
    };
    const Flow& sent() const { return m_sent; }
    const Flow& received() const { return m_received; }
    int downloads = 0, uploads = 0;
    /// Payload sent after the first upload byte arrived.
    qint64 sentDuringUpload = 0;

private:
    struct Conn;
    void serve(QTcpSocket* socket);
    void count(Flow& flow, qint64 bytes);
    void pump(QTcpSocket* socket, Conn& conn);

    QTcpServer m_server;
    QElapsedTimer m_clock;
    Flow m_sent, m_received;
};

/// The server on a thread of its own, for callers whose thread blocks (reading the screen,
/// waiting for a program): the transfers never wait for it.
class SpeedTestServerThread {
public:
    SpeedTestServerThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        call([this] { m_server = std::make_unique<SpeedTestServer>(); });
    }
    ~SpeedTestServerThread() {
        call([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    /// Runs `f` with the server on its thread and returns when it is done.
    void call(const std::function<void()>& f) {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }
    template <typename T>
    T read(const std::function<T(const SpeedTestServer&)>& f) {
        T value{};
        call([&] { value = f(*m_server); });
        return value;
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<SpeedTestServer> m_server;
};

}  // namespace quillmar::test
