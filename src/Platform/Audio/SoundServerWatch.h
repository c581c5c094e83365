#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace quillmar::Platform {

/// Waits for a sound server that was not running when the application started: watches the
/// folders where the session's server puts its socket, so that one that starts is tried at
/// once, and tries again now and then for a server that is reached some other way, each wait
/// twice the last (up to a minute), so that an idle machine spends next to nothing. Stops for
/// good once the server answered. Main thread.
class SoundServerWatch : public QObject {
    Q_OBJECT
public:
    /// `attempt` tries to join the server (it may block; it runs on a worker thread) and says
    /// whether it answered; `env` is the environment libpulse reads.
    SoundServerWatch(std::function<bool()> attempt, const QProcessEnvironment& env,
                     QObject* parent = nullptr);

    /// Where a server of this session listens, as libpulse looks for it: PULSE_SERVER's local
    /// sockets when it names any, else "native" in PULSE_RUNTIME_PATH or XDG_RUNTIME_DIR/pulse.
    static QStringList socketPaths(const QProcessEnvironment& env);
    /// Whether it still waits (no attempt has been answered yet).
    bool isWaiting() const { return !m_joined; }
    /// The wait before the next try when no socket appears.
    int retryMs() const { return m_retryMs; }

    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 60000;
    /// After a socket appeared, the first tries come soon: a server answers a moment after it
    /// made its socket.
    static constexpr int kSocketRetryMs = 250;

Q_SIGNALS:
    /// The server answered.
    void joined();

private:
    void watchFolders();
    void socketsChanged();
    void tryNow();
    void tried(bool answered);

    std::function<bool()> m_attempt;
    QStringList m_sockets;
    QFileSystemWatcher m_folders;
    QTimer m_retry;
    int m_retryMs = kFirstRetryMs;
    bool m_inFlight = false;
    bool m_again = false;
    bool m_joined = false;
};

}  // namespace quillmar::Platform
