#pragma once

#include "Core/SerialQueue.h"
#include "Core/Setting.h"
#include "Platform/Hardware/Hardware.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar {

/// Which local processes listen on network ports, from the system's lsof, and
/// stopping them. Listing runs off the main thread; results are published on it.
class PortsStore : public QObject {
    Q_OBJECT
public:
    /// One listening socket group: one process, protocol and port.
    struct Listener {
        int32_t pid = 0;
        QString command;
        int port = 0;
        QString address;  ///< the first local address seen, as lsof prints it
        QString user;
        QString proto;  ///< "TCP" or "UDP"
        QStringList addresses;
        std::optional<uint64_t> started;  ///< µs since 1970; only when the identity was confirmed
        std::optional<QString> commandLine;
        std::optional<QString> executablePath;

        QString id() const;
        bool isPublic() const;
        std::optional<QUrl> localURL() const;
        bool operator==(const Listener&) const = default;
    };

    /// What a stop came to.
    enum class StopResult {
        stopped,         ///< the signal was delivered
        alreadyStopped,  ///< the process is no longer the one that was listed; nothing sent
        refused,         ///< the system refused the signal (another user's process)
        failed,          ///< any other error
    };

    /// What one run of the tool gave.
    struct ToolResult {
        int status = -1;  ///< -1: the tool could not be started
        QString output;
        QString error;
        bool timedOut = false;
    };
    using Runner =
        std::function<ToolResult(const QString& path, const QStringList& arguments, double timeout)>;

    explicit PortsStore(DefaultsStore& defaults, std::shared_ptr<Platform::Hardware> hardware = nullptr,
                        QObject* parent = nullptr);
    ~PortsStore() override;

    const std::vector<Listener>& listeners() const { return m_listeners; }
    bool isLoading() const { return m_isLoading; }
    /// Why the last listing failed; none when it succeeded.
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<QDateTime>& lastRefresh() const { return m_lastRefresh; }

    void refresh();
    void beginWatching();
    void endWatching();
    void endAllWatching();
    void autoRefreshChanged();
    int watchers() const { return m_watchers; }
    bool isAutoRefreshing() const { return m_timer.isActive(); }

    StopResult stop(const Listener& listener, bool force);

    /// The tool's arguments for one run.
    static QStringList arguments(bool includeUDP);
    /// Turns the tool's field output into listeners sorted by port, then command.
    static std::vector<Listener> parse(const QString& output);
    /// The tool: its usual system locations first, then the search path.
    static QString toolPath();

    /// Replaces how the tool is run (tests).
    void setRunner(Runner runner) { m_runner = std::move(runner); }
    /// Replaces how a signal is sent (tests); returns 0 or an errno value.
    void setSignalSender(std::function<int(int32_t pid, int signal)> send) { m_sendSignal = std::move(send); }

    Setting<bool> showUDP;      ///< "apps.ports.udp"
    Setting<bool> autoRefresh;  ///< "apps.ports.autoRefresh"

Q_SIGNALS:
    void listenersChanged();
    void loadingChanged();
    void lastErrorChanged();
    void lastRefreshChanged();
    /// A short report for the user: title, symbol name and optional detail.
    void notice(const QString& title, const QString& symbol, const QString& detail);

private:
    struct Listing {
        std::vector<Listener> listeners;
        std::optional<QString> error;
    };
    static Listing list(Platform::Hardware& hardware, const Runner& runner, bool includeUDP);
    static ToolResult runTool(const QString& path, const QStringList& arguments, double timeout);
    bool sameProcess(const Listener& listener) const;

    std::shared_ptr<Platform::Hardware> m_hardware;
    SerialQueue m_queue{QStringLiteral("com.quillmar.ports.listing")};
    Runner m_runner;
    std::function<int(int32_t, int)> m_sendSignal;
    std::vector<Listener> m_listeners;
    bool m_isLoading = false;
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_lastRefresh;
    int m_watchers = 0;
    QTimer m_timer;
};

}  // namespace quillmar
