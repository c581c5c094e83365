#include "Platform/X11/XDisplay.h"
#include "support/QuillmarTest.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace quillmar {
namespace {

/// Stands between one client and the test's X server, and hangs up on both the moment the
/// client sends its first request of the extension with major opcode `cutAt`: the server
/// going away in the middle of a question, at the one point that matters.
class CuttingProxy {
public:
    CuttingProxy(QByteArray serverSocket, int cutAt)
        : m_serverSocket(std::move(serverSocket)), m_cutAt(cutAt) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A display number is a port from 6000 on; the first free one above the usual ones.
        for (int number = 300; number < 400 && m_display.isEmpty(); ++number) {
            address.sin_port = htons(uint16_t(6000 + number));
            if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                m_display = "127.0.0.1:" + QByteArray::number(number);
        }
        if (m_display.isEmpty() || ::listen(m_listener, 1) != 0) {
            m_display.clear();
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~CuttingProxy() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
    }
    /// The display to open through it; empty when it could not listen.
    const QByteArray& display() const { return m_display; }
    bool cut() const { return m_cut; }

private:
    void run() {
        int client = -1;
        while (!m_stop && client < 0) {
            pollfd wait{m_listener, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client < 0) return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_serverSocket.constData(), sizeof address.sun_path - 1);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        QByteArray pending;  // what the client sent, not yet passed on as whole requests
        bool setUp = false;
        while (!m_stop && !m_cut) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0) continue;
            char buffer[65536];
            if (fds[1].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0 || ::write(client, buffer, size_t(n)) != n) break;
            }
            if (!fds[0].revents) continue;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, n);
            // Passes on each whole unit: the connection's setup first, then requests.
            for (;;) {
                const auto byte = [&](int i) { return uint8_t(pending[i]); };
                qsizetype length = 0;
                if (!setUp) {
                    if (pending.size() < 12) break;
                    const auto pad = [](int n) { return (n + 3) & ~3; };
                    length = 12 + pad(byte(6) | byte(7) << 8) + pad(byte(8) | byte(9) << 8);
                } else {
                    if (pending.size() < 4) break;
                    length = qsizetype(byte(2) | byte(3) << 8) * 4;
                    if (length == 0) {  // a big request's length follows its header
                        if (pending.size() < 8) break;
                        length = qsizetype(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24) * 4;
                    }
                    if (byte(0) == m_cutAt) {
                        m_cut = true;
                        break;
                    }
                }
                if (pending.size() < length) break;
                if (::write(server, pending.constData(), size_t(length)) != length) break;
                pending.remove(0, length);
                setUp = true;
            }
        }
        ::close(client);
        ::close(server);
    }

    QByteArray m_serverSocket;
    int m_cutAt;
    int m_listener = -1;
    QByteArray m_display;
    std::atomic<bool> m_stop{false}, m_cut{false};
    std::thread m_thread;
};

// A server that goes away while the input extension is first asked about (as the session
// ends while a feature opens its connection) ends the question with no answer, never the
// process.
TEST(XDisplayTest, AServerGoneInTheMiddleOfTheInputQuestionEndsItWithNoAnswer) {
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.startsWith(':')) GTEST_SKIP() << "no local X11 display";
    const QByteArray socket = "/tmp/.X11-unix/X" + display.mid(1).split('.').first();
    Display* direct = Platform::X11::openDisplay();
    ASSERT_TRUE(direct);
    int opcode = 0, event = 0, error = 0;
    const bool offered = XQueryExtension(direct, "XInputExtension", &opcode, &event, &error);
    Platform::X11::closeDisplay(direct);
    if (!offered) GTEST_SKIP() << "the X server has no input extension";

    // Through the proxy the answer comes whole while the server stays.
    {
        CuttingProxy proxy(socket, -1);
        ASSERT_FALSE(proxy.display().isEmpty());
        Display* x = Platform::X11::openDisplay(proxy.display());
        ASSERT_TRUE(x);
        int major = 2, minor = 0;
        EXPECT_EQ(Platform::X11::inputExtension(x, major, minor), opcode);
        EXPECT_EQ(major, 2);
        Platform::X11::closeDisplay(x);
    }
    CuttingProxy proxy(socket, opcode);
    ASSERT_FALSE(proxy.display().isEmpty());
    Display* x = Platform::X11::openDisplay(proxy.display());
    ASSERT_TRUE(x);
    int major = 2, minor = 0;
    EXPECT_FALSE(Platform::X11::inputExtension(x, major, minor));
    EXPECT_TRUE(proxy.cut());
    EXPECT_TRUE(Platform::X11::isLost(x));
    Platform::X11::closeDisplay(x);
}

}  // namespace
}  // namespace quillmar
