#pragma once

#include "Base/SerialQueue.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Platform/Hardware/Hardware.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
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
///
/// TCP listeners and (on request) UDP sockets come from two runs of the tool,
/// since a TCP state filter makes it leave out every UDP socket. Sockets that
/// the kernel lists for other users but the tool could not attribute (it sees
/// only the caller's processes without administrator rights) are counted, so
/// the views can say that some are hidden. A stop is reported as done only
/// once the process is gone or its port is free.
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
        QStringList arguments;  ///< the command line's arguments one by one, when readable
        std::optional<QString> executablePath;

        QString id() const;
        bool isPublic() const;
        std::optional<QUrl> localURL() const;
        bool operator==(const Listener&) const = default;
    };

    /// What a stop came to at once; whether it worked is checked afterwards and reported.
    enum class StopResult {
        signalled,       ///< the signal was delivered; the outcome follows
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

    explicit PortsStore(AppsPreferences& preferences, std::shared_ptr<Platform::Hardware> hardware = nullptr,
                        QObject* parent = nullptr);
    ~PortsStore() override;

    const std::vector<Listener>& listeners() const { return m_listeners; }
    bool isLoading() const { return m_isLoading; }
    /// Why the last listing failed; none when it succeeded.
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<QDateTime>& lastRefresh() const { return m_lastRefresh; }
    /// Listening ports of other users' processes that the last listing could not show.
    int hiddenCount() const { return m_hiddenCount; }
    /// Listening ports of the user's own that no visible process holds (a process that made
    /// itself unreadable, or one in another namespace): counted, since they cannot be listed.
    int unownedCount() const { return m_unownedCount; }
    /// A stop of this listener was sent and its outcome is being checked.
    bool isStopping(const Listener& listener) const { return m_stopping.contains(listener.id()); }
    /// The last stop of this listener left it running: the next step is a forced stop.
    bool ignoredStop(const Listener& listener) const { return m_ignoredStop.contains(listener.id()); }

    void refresh();
    void beginWatching();
    void endWatching();
    void endAllWatching();
    void autoRefreshChanged();
    int watchers() const { return m_watchers; }
    bool isAutoRefreshing() const { return m_timer.isActive(); }

    StopResult stop(const Listener& listener, bool force);

    /// The tool's arguments for one run: listening TCP sockets, or all UDP sockets.
    static QStringList arguments(const QString& proto);
    /// How long a stopped process has to quit or free its port before it is
    /// reported as still running, by signal.
    static int stopGraceMs(bool force) { return force ? 1000 : 3000; }
    /// The kernel's sockets that no listed listener accounts for and that belong
    /// to other users, as distinct protocol and port pairs.
    static int hiddenListeners(const std::vector<Listener>& listed,
                               const std::vector<Platform::ListeningSocket>& sockets, uint32_t ownUid,
                               bool includeUDP);
    /// The user's own sockets that no listed listener accounts for and that were there both
    /// before and after the tool looked (one that opened or closed meanwhile is no mystery), as
    /// distinct protocol and port pairs.
    static int unownedListeners(const std::vector<Listener>& listed,
                                const std::vector<Platform::ListeningSocket>& before,
                                const std::vector<Platform::ListeningSocket>& after, uint32_t ownUid,
                                bool includeUDP);
    /// Turns the tool's field output into listeners sorted by port, then command.
    static std::vector<Listener> parse(const QString& output);
    /// A command name as the tool escapes it, back to its own characters.
    static QString unescapedCommand(const QString& field);
    /// The tool: its usual system locations first, then the search path.
    static QString toolPath();

    /// Replaces how the tool is run (tests).
    void setRunner(Runner runner) { m_runner = std::move(runner); }
    /// The command the administrator's stop runs: the system's kill, a signal name and the id.
    static QStringList administratorStop(int32_t pid, bool force);
    /// Sends `signal` to `pid` only while `stillListed` holds for the process
    /// it names; returns 0 or an errno value (ESRCH when it is not the listed one).
    using SignalSender =
        std::function<int(int32_t pid, int signal, const std::function<bool()>& stillListed)>;
    /// Replaces how a signal is sent (tests).
    void setSignalSender(SignalSender send) { m_sendSignal = std::move(send); }
    /// Through a pidfd: the process is held before its identity is checked, so a
    /// process id reused between the check and the signal cannot be hit.
    static int signalListedProcess(int32_t pid, int signal, const std::function<bool()>& stillListed);

    Setting<bool>& showUDP;      ///< "apps.ports.udp"
    Setting<bool>& autoRefresh;  ///< "apps.ports.autoRefresh"

Q_SIGNALS:
    void listenersChanged();
    void loadingChanged();
    void lastErrorChanged();
    void lastRefreshChanged();
    void hiddenCountChanged();
    /// `isStopping` or `ignoredStop` changed for some listener.
    void stopStateChanged();
    /// A short report for the user: title, symbol name and optional detail.
    void notice(const QString& title, const QString& symbol, const QString& detail);

private:
    struct Listing {
        std::vector<Listener> listeners;
        std::optional<QString> error;
        int hidden = 0;
        int unowned = 0;
    };
    enum class StopOutcome { gone, portFree, stillRunning };
    static Listing list(Platform::Hardware& hardware, const Runner& runner, bool includeUDP);
    static ToolResult runTool(const QString& path, const QStringList& arguments, double timeout);
    static bool sameProcess(Platform::Hardware& hardware, const Listener& listener);
    static StopOutcome checkStop(Platform::Hardware& hardware, const Runner& runner, const Listener& listener,
                                 int graceMs);
    void finishStop(const Listener& listener, bool force, StopOutcome outcome);
    void stopAsAdministrator(const Listener& listener, bool force);
    /// Refreshes now, or right after the listing in flight.
    void refreshSoon();

    std::shared_ptr<Platform::Hardware> m_hardware;
    SerialQueue m_queue{QStringLiteral("com.quillmar.ports.listing")};
    SerialQueue m_stopQueue{QStringLiteral("com.quillmar.ports.stop")};
    SerialQueue m_adminQueue{QStringLiteral("com.quillmar.ports.administrator")};
    Runner m_runner;
    SignalSender m_sendSignal;
    std::vector<Listener> m_listeners;
    bool m_isLoading = false;
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_lastRefresh;
    int m_watchers = 0;
    QTimer m_timer;
    int m_hiddenCount = 0;
    int m_unownedCount = 0;
    bool m_refreshAgain = false;
    QSet<QString> m_stopping;
    QSet<QString> m_ignoredStop;
};

}  // namespace quillmar
