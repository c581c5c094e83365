#include "Features/Ports/PortsStore.h"

#include "Core/Shell.h"
#include "Platform/Platform.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace quillmar {
namespace {

constexpr double kToolTimeout = 20.0;
constexpr int kRefreshAfterStopMs = 600;
constexpr int kWatchPeriodMs = 4000;

int sendSignal(int32_t pid, int signal) { return ::kill(pid_t(pid), signal) == 0 ? 0 : errno; }

}  // namespace

QString PortsStore::Listener::id() const { return QStringLiteral("%1-%2-%3").arg(pid).arg(proto).arg(port); }

bool PortsStore::Listener::isPublic() const {
    static const QStringList wildcards = {QStringLiteral("*"), QStringLiteral("0.0.0.0"),
                                          QStringLiteral("[::]"), QStringLiteral("::")};
    const QStringList& bound = addresses.isEmpty() ? QStringList{address} : addresses;
    return std::any_of(bound.begin(), bound.end(), [](const QString& a) { return wildcards.contains(a); });
}

std::optional<QUrl> PortsStore::Listener::localURL() const {
    if (proto != u"TCP") return std::nullopt;
    QString host = address;
    if (address == u"*") {
        host = QStringLiteral("localhost");
    } else if (address == u"0.0.0.0") {
        host = QStringLiteral("127.0.0.1");
    } else if (address == u"[::]" || address == u"::") {
        host = QStringLiteral("[::1]");
    }
    QUrl url(QStringLiteral("http://%1:%2").arg(host).arg(port), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

PortsStore::PortsStore(DefaultsStore& defaults, std::shared_ptr<Platform::Hardware> hardware, QObject* parent)
    : QObject(parent),
      showUDP(defaults, QStringLiteral("apps.ports.udp"), false),
      autoRefresh(defaults, QStringLiteral("apps.ports.autoRefresh"), true),
      m_hardware(hardware ? std::move(hardware) : Platform::services().hardware),
      m_runner(runTool),
      m_sendSignal(sendSignal) {
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PortsStore::refresh);
}

PortsStore::~PortsStore() = default;

QStringList PortsStore::arguments(bool includeUDP) {
    QStringList args = {QStringLiteral("-nP"), QStringLiteral("+c0"), QStringLiteral("-iTCP"),
                        QStringLiteral("-sTCP:LISTEN")};
    if (includeUDP) args << QStringLiteral("-iUDP");
    args << QStringLiteral("-F") << QStringLiteral("pcLPn");
    return args;
}

QString PortsStore::toolPath() {
    for (const char* candidate : {"/usr/sbin/lsof", "/usr/bin/lsof"}) {
        QFileInfo info(QString::fromLatin1(candidate));
        if (info.isFile() && info.isExecutable()) return info.filePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("lsof"));
}

PortsStore::ToolResult PortsStore::runTool(const QString& path, const QStringList& arguments,
                                           double timeout) {
    if (path.isEmpty()) return {-1, {}, QStringLiteral("lsof was not found."), false};
    const Shell::Result r = Shell::runBlocking(path, arguments, std::nullopt, timeout);
    return {r.status, r.output, r.error, r.timedOut};
}

std::vector<PortsStore::Listener> PortsStore::parse(const QString& output) {
    std::vector<Listener> result;
    std::map<QString, size_t> positions;
    int32_t pid = 0;
    QString command, user, proto = QStringLiteral("TCP");
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QChar tag = line.front();
        const QString value = line.mid(1);
        if (tag == u'p') {
            bool ok = false;
            pid = value.toInt(&ok);
            if (!ok) pid = 0;
            proto = QStringLiteral("TCP");
        } else if (tag == u'c') {
            command = value;
        } else if (tag == u'L') {
            user = value;
        } else if (tag == u'P') {
            proto = value.toUpper();
        } else if (tag == u'n') {
            if (value.contains(u"->")) continue;
            const int colon = value.lastIndexOf(u':');
            if (colon < 0) continue;
            const QString portText = value.mid(colon + 1);
            bool ok = false;
            const int port = portText.toInt(&ok);
            if (portText.isEmpty() || !ok ||
                !std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); })) {
                continue;
            }
            const QString address = value.left(colon);
            const QString key = QStringLiteral("%1-%2-%3").arg(pid).arg(proto).arg(port);
            auto it = positions.find(key);
            if (it == positions.end()) {
                Listener l;
                l.pid = pid;
                l.command = command;
                l.port = port;
                l.address = address;
                l.user = user;
                l.proto = proto;
                l.addresses = {address};
                positions[key] = result.size();
                result.push_back(std::move(l));
            } else if (!result[it->second].addresses.contains(address)) {
                result[it->second].addresses << address;
            }
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Listener& a, const Listener& b) {
        if (a.port != b.port) return a.port < b.port;
        return QString::compare(a.command, b.command, Qt::CaseSensitive) < 0;
    });
    return result;
}

PortsStore::Listing PortsStore::list(Platform::Hardware& hardware, const Runner& runner, bool includeUDP) {
    Listing listing;
    const auto before = hardware.allStartTimes();
    const ToolResult tool = runner(toolPath(), arguments(includeUDP), kToolTimeout);
    listing.listeners = parse(tool.output);
    for (Listener& l : listing.listeners) {
        // A start time is kept only when the process is the same one that was
        // running before the tool looked, so an id reused meanwhile is not trusted.
        auto started = hardware.processStartTime(l.pid);
        auto it = before.find(l.pid);
        if (started && it != before.end() && it->second == *started) l.started = started;
        l.commandLine = hardware.commandLine(l.pid);
        l.executablePath = hardware.executablePath(l.pid);
    }
    if (tool.status == -1) {
        // Not being able to run the tool is not the same as nothing listening.
        listing.error = tool.error.trimmed().isEmpty()
                            ? QStringLiteral("Couldn't run lsof.")
                            : QStringLiteral("Couldn't run lsof: %1").arg(tool.error.trimmed());
    } else if (tool.timedOut) {
        listing.error = QStringLiteral("lsof didn't answer in time.");
    } else if (tool.status >= 2) {
        listing.error = tool.error.isEmpty() ? QStringLiteral("lsof didn't answer in time.") : tool.error;
    }
    return listing;
}

void PortsStore::refresh() {
    if (m_isLoading) return;
    m_isLoading = true;
    Q_EMIT loadingChanged();
    const bool includeUDP = showUDP.get();
    auto hardware = m_hardware;
    Runner runner = m_runner;
    m_queue.async<Listing>([hardware, runner, includeUDP] { return list(*hardware, runner, includeUDP); },
                           this,
                           [this](Listing listing) {
                               if (listing.listeners != m_listeners) {
                                   m_listeners = std::move(listing.listeners);
                                   Q_EMIT listenersChanged();
                               }
                               if (listing.error != m_lastError) {
                                   m_lastError = listing.error;
                                   Q_EMIT lastErrorChanged();
                               }
                               m_lastRefresh = QDateTime::currentDateTime();
                               Q_EMIT lastRefreshChanged();
                               m_isLoading = false;
                               Q_EMIT loadingChanged();
                           });
}

void PortsStore::beginWatching() {
    ++m_watchers;
    refresh();
    if (m_timer.isActive()) return;
    if (autoRefresh.get()) m_timer.start(kWatchPeriodMs);
}

void PortsStore::endWatching() {
    if (m_watchers <= 1) {
        m_watchers = 0;
        m_timer.stop();
    } else {
        --m_watchers;
    }
}

void PortsStore::endAllWatching() {
    m_watchers = 0;
    m_timer.stop();
}

void PortsStore::autoRefreshChanged() {
    if (m_watchers <= 0) return;
    m_timer.stop();
    --m_watchers;
    beginWatching();
}

bool PortsStore::sameProcess(const Listener& listener) const {
    if (!listener.started) return false;
    auto started = m_hardware->processStartTime(listener.pid);
    if (!started || *started != *listener.started) return false;
    // The executable must still be the one listed (an exec() keeps the id and start time).
    return m_hardware->executablePath(listener.pid) == listener.executablePath;
}

PortsStore::StopResult PortsStore::stop(const Listener& listener, bool force) {
    // Ids below 2 never name a process we may stop: 0 and negative ids would
    // signal whole process groups, and 1 is the system's first process.
    if (listener.pid < 2 || !sameProcess(listener)) {
        Q_EMIT notice(listener.command + QStringLiteral(" already stopped"),
                      QStringLiteral("checkmark.circle"), {});
        refresh();
        return StopResult::alreadyStopped;
    }
    const int error = m_sendSignal(listener.pid, force ? SIGKILL : SIGTERM);
    if (error == 0) {
        Q_EMIT notice(
            (force ? QStringLiteral("Force stopped ") : QStringLiteral("Stopped ")) + listener.command,
            QStringLiteral("stop.circle"), QStringLiteral("Port %1").arg(listener.port));
        QTimer::singleShot(kRefreshAfterStopMs, this, &PortsStore::refresh);
        return StopResult::stopped;
    }
    Q_EMIT notice(QStringLiteral("Couldn't stop ") + listener.command,
                  QStringLiteral("exclamationmark.triangle"),
                  error == EPERM ? QStringLiteral("It belongs to another user") : QString());
    refresh();
    return error == EPERM ? StopResult::refused : StopResult::failed;
}

}  // namespace quillmar
