#pragma once

#include "Features/Monitor/Fans/FanControlEngine.h"
#include "Features/Monitor/Fans/FanHelperProtocol.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace quillmar {

/// The privileged fan service: one local socket, one session per connection,
/// and exactly one session at a time owning the fans. Requests and answers are
/// one JSON object per line. Only peers in the allowed group get a session.
///
/// While a session owns the fans the service holds a lock file and keeps an
/// "active" record (its process id, then each fan's mode before it was taken).
/// The fans go back to the system when the owner asks, disconnects or stops
/// sending heartbeats, when a curve's temperature cannot be read or the fans
/// stop holding their level, when the machine runs hot, on a termination
/// signal, and at the next start when a record was left behind.
class FanHelperService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString socketPath;           ///< the listening socket
        QString stateFolder;          ///< holds "fanhelper.lock" and "fanhelper.active"
        gid_t allowedGroup = 0;       ///< peers must be members of this group
        double heartbeatTimeout = 5;  ///< seconds without a heartbeat before the fans go back
        int checkIntervalMs = 1000;   ///< the periodic check
        bool exitWhenIdle = false;    ///< end the process 1 s after the last session leaves
    };
    using Sampler = std::function<std::optional<TemperatureSampler::Sample>()>;

    /// `access` may be null: then every apply answers that there are no fans.
    FanHelperService(Options options, Platform::FanAccess* access, Sampler sampler,
                     std::function<void(double)> pause, QObject* parent = nullptr);
    ~FanHelperService() override;

    /// Hands back fans left manual by an earlier run, then listens. False with
    /// the reason when the socket cannot be made.
    bool start(QString* error = nullptr);

    /// The answer to one request of a session (an opaque identity).
    FanHelperResponse perform(const FanHelperRequest& request, quintptr session);
    /// The answer to one line a session sent: performed when it is a request, else
    /// refused with the state as a status request would see it.
    FanHelperResponse respond(const QByteArray& line, quintptr session);
    std::optional<int> targetLevel(const FanConfiguration& configuration);
    /// Gives the fans back; true when the system has them again.
    bool restore(const QString& reason);
    /// The periodic check: heartbeat, temperature, curve levels, pending recovery.
    void check();
    /// A session went away.
    void sessionEnded(quintptr session);

    static QString describe(FanControlEngine::Failure failure);
    /// Whether a connected peer (a socket descriptor) belongs to the allowed group.
    static bool peerAllowed(int descriptor, gid_t group);

    /// Seconds of a monotonic clock; tests set a manual one.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    bool isOwned() const { return m_owner.has_value(); }
    bool recoveryPending() const { return m_recoveryPending; }
    QString lockPath() const;
    QString markerPath() const;

Q_SIGNALS:
    /// The service wants the process to end (idle, or after a termination signal).
    void finished();

private:
    void accept();
    void readFrom(QLocalSocket* socket);
    bool acquireLock();
    bool writeMarker();
    void releaseLock();
    void recoverStaleMarker();
    void scheduleIdleExitIfNeeded();
    FanHelperResponse answer(bool ok, std::optional<QString> message = std::nullopt) const;

    Options m_options;
    Platform::FanAccess* m_access;
    std::unique_ptr<FanControlEngine> m_engine;
    Sampler m_sampler;
    std::function<double()> m_clock;
    QLocalServer* m_server = nullptr;
    QTimer* m_watchdog = nullptr;
    QTimer* m_idleExit = nullptr;
    int m_lockDescriptor = -1;
    int m_connections = 0;
    std::optional<quintptr> m_owner;
    std::optional<FanConfiguration> m_configuration;
    std::optional<int> m_level;
    double m_lastHeartbeat = 0;
    int m_verifyFailures = 0;
    int m_temperatureFailures = 0;
    bool m_recoveryPending = false;
};

}  // namespace quillmar
