#include "Platform/Network/HostNetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quillmar::Platform {
namespace {

constexpr unsigned kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned kRouteGateway = 0x0002;  // RTF_GATEWAY

/// Reads one hexadecimal field of the route table.
std::optional<quint32> hexField(const QByteArray& field) {
    bool ok = false;
    const quint32 value = field.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}

/// The route table prints each address as the 32-bit value that the kernel holds
/// in network byte order; its bytes in memory are the address's bytes.
QString ipv4Text(quint32 raw) {
    in_addr address{};
    std::memcpy(&address.s_addr, &raw, sizeof raw);
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text)) return {};
    return QString::fromLatin1(text);
}

/// Watches the routing socket for link, address and route changes.
class HostPathMonitor : public PathMonitor {
public:
    explicit HostPathMonitor(std::function<void()> onUpdate) : m_onUpdate(std::move(onUpdate)) {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_fd >= 0) {
            sockaddr_nl local{};
            local.nl_family = AF_NETLINK;
            local.nl_groups =
                RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
        if (m_fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
                // One update per burst of messages: drain what is queued, then tell.
                char buffer[8192];
                while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
                m_onUpdate();
            });
        }
        // The first update arrives just after the start, whether or not changes can be watched.
        m_first.setSingleShot(true);
        QObject::connect(&m_first, &QTimer::timeout, [this] { m_onUpdate(); });
        m_first.start(0);
    }
    ~HostPathMonitor() override {
        m_notifier.reset();
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    std::function<void()> m_onUpdate;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_first;
};

}  // namespace

HostNetwork::HostNetwork(QString root) : m_root(std::move(root)) {
    while (m_root.endsWith(QLatin1Char('/'))) m_root.chop(1);
    // The live system only: a fixture tree has no radio to ask.
    if (m_root.isEmpty())
        m_linkTool = QStandardPaths::findExecutable(
            QStringLiteral("iw"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
}

QByteArray HostNetwork::read(const QString& relative, bool* ok) const {
    QFile file(m_root + QLatin1Char('/') + relative);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok) *ok = opened;
    // Kernel files are small; the cap keeps a wrong root from reading a huge file.
    return opened ? file.read(1 << 20) : QByteArray();
}

bool HostNetwork::exists(const QString& relative) const {
    return QFileInfo::exists(m_root + QLatin1Char('/') + relative);
}

std::optional<GlobalIPv4> HostNetwork::parseRoutes(const QByteArray& table) {
    std::optional<GlobalIPv4> best;
    quint32 bestMetric = 0;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line is the header
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 8) continue;
        const auto destination = hexField(f[1]);
        const auto gateway = hexField(f[2]);
        const auto flags = hexField(f[3]);
        const auto metric = f[6].toUInt();
        const auto mask = hexField(f[7]);
        if (!destination || !gateway || !flags || !mask) continue;
        if (*destination != 0 || *mask != 0 || !(*flags & kRouteUp)) continue;
        if (best && metric >= bestMetric) continue;
        GlobalIPv4 route;
        route.primaryInterface = QString::fromUtf8(f[0]);
        if ((*flags & kRouteGateway) && *gateway != 0) route.router = ipv4Text(*gateway);
        best = route;
        bestMetric = metric;
    }
    return best;
}

std::optional<HostNetwork::WirelessReading> HostNetwork::parseWireless(const QByteArray& table,
                                                                       const QString& interface) {
    const QByteArray prefix = interface.toUtf8() + ':';
    for (const QByteArray& raw : table.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(prefix)) continue;
        const QList<QByteArray> f = line.mid(prefix.size()).simplified().split(' ');
        // status, link quality, level, noise, ...
        if (f.size() < 4) return std::nullopt;
        const auto number = [](QByteArray text, bool* ok) {
            if (text.endsWith('.')) text.chop(1);
            return text.toDouble(ok);
        };
        bool okQ = false, okL = false, okN = false;
        WirelessReading reading;
        reading.quality = number(f[1], &okQ);
        reading.level = number(f[2], &okL);
        reading.noise = number(f[3], &okN);
        if (!okQ || !okL || !okN) return std::nullopt;
        return reading;
    }
    return std::nullopt;
}

std::optional<GlobalIPv4> HostNetwork::globalIPv4() {
    bool ok = false;
    const QByteArray table = read(QStringLiteral("proc/net/route"), &ok);
    if (!ok) return std::nullopt;
    return parseRoutes(table);
}

std::optional<std::vector<CatalogueInterface>> HostNetwork::interfaceCatalogue() {
    QDir dir(m_root + QStringLiteral("/sys/class/net"));
    if (!dir.exists()) return std::nullopt;
    std::vector<CatalogueInterface> list;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString base = QStringLiteral("sys/class/net/") + name + QLatin1Char('/');
        QString devtype;
        for (const QByteArray& line : read(base + QStringLiteral("uevent")).split('\n'))
            if (line.startsWith("DEVTYPE=")) devtype = QString::fromUtf8(line.mid(8)).trimmed();
        const QString driver = QFileInfo(m_root + QLatin1Char('/') + base + QStringLiteral("device/driver"))
                                   .symLinkTarget()
                                   .section(QLatin1Char('/'), -1);
        // Only hardware ports belong in the catalogue; bridges, tunnels and
        // virtual pairs have no device behind them.
        const bool wireless =
            exists(base + QStringLiteral("wireless")) || exists(base + QStringLiteral("phy80211"));
        if (wireless) {
            list.push_back({name, QStringLiteral("Wi-Fi"), InterfaceType::ieee80211});
        } else if (devtype == QLatin1String("wwan")) {
            list.push_back({name, QStringLiteral("Cellular"), InterfaceType::wwan});
        } else if (devtype == QLatin1String("bluetooth") || name.startsWith(QLatin1String("bnep"))) {
            list.push_back({name, QStringLiteral("Bluetooth PAN"), InterfaceType::bluetooth});
        } else if (driver == QLatin1String("thunderbolt-net")) {
            list.push_back({name, QStringLiteral("Thunderbolt Bridge"), InterfaceType::ethernet});
        } else if (exists(base + QStringLiteral("device")) &&
                   read(base + QStringLiteral("type")).trimmed() == "1") {  // ARPHRD_ETHER
            list.push_back({name, QStringLiteral("Ethernet"), InterfaceType::ethernet});
        }
    }
    return list;
}

std::optional<std::vector<InterfaceAddress>> HostNetwork::interfaceAddresses() {
    ifaddrs* head = nullptr;
    if (::getifaddrs(&head) != 0) return std::nullopt;
    std::vector<InterfaceAddress> list;
    for (ifaddrs* entry = head; entry; entry = entry->ifa_next) {
        InterfaceAddress a;
        a.name = QString::fromUtf8(entry->ifa_name);
        if (entry->ifa_flags & IFF_UP) a.flags |= InterfaceAddress::up;
        if (entry->ifa_flags & IFF_RUNNING) a.flags |= InterfaceAddress::running;
        if (entry->ifa_flags & IFF_LOOPBACK) a.flags |= InterfaceAddress::loopback;
        if (entry->ifa_addr) {
            const int family = entry->ifa_addr->sa_family;
            a.family = family == AF_INET    ? InterfaceAddress::Family::ipv4
                       : family == AF_INET6 ? InterfaceAddress::Family::ipv6
                                            : InterfaceAddress::Family::other;
            if (family == AF_INET || family == AF_INET6) {
                const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
                char host[1025] = {};
                if (::getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) ==
                    0)
                    a.numericHost = QString::fromLatin1(host);
            }
        }
        list.push_back(std::move(a));
    }
    ::freeifaddrs(head);
    return list;
}

std::optional<WiFiInterfaceState> HostNetwork::defaultWiFiInterface() {
    const auto catalogue = interfaceCatalogue();
    if (!catalogue) return std::nullopt;
    const auto wifi = std::find_if(catalogue->begin(), catalogue->end(), [](const CatalogueInterface& c) {
        return c.type == InterfaceType::ieee80211;
    });
    if (wifi == catalogue->end()) return std::nullopt;
    WiFiInterfaceState state;
    state.bsdName = wifi->bsdName;
    bool ok = false;
    const uint flags = read(QStringLiteral("sys/class/net/") + wifi->bsdName + QStringLiteral("/flags"))
                           .trimmed()
                           .toUInt(&ok, 16);
    state.powerOn = ok && (flags & IFF_UP);
    const auto reading = parseWireless(read(QStringLiteral("proc/net/wireless")), wifi->bsdName);
    // Only a level in dBm (negative) is a signal; a driver that reports another
    // scale, or no association, gives none.
    if (reading && reading->level < 0) {
        state.rssi = int(reading->level);
        state.noise = int(reading->noise);
    }
    // Name, channel and rate come from nl80211, read through the wireless tool.
    if (state.powerOn && !m_linkTool.isEmpty()) {
        QProcess tool;
        tool.start(m_linkTool, {QStringLiteral("dev"), wifi->bsdName, QStringLiteral("link")});
        if (tool.waitForFinished(2000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
            if (const auto link = parseLink(QString::fromUtf8(tool.readAllStandardOutput()))) {
                state.networkName = link->ssid;
                state.channel = link->channel;
                state.transmitRate = link->transmitRate;
                if (state.rssi == 0 && link->signal) state.rssi = *link->signal;
            }
        } else if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(500);
        }
    }
    return state;
}

std::optional<WiFiChannel> HostNetwork::channelOf(int mhz) {
    if (mhz == 2484) return WiFiChannel{14, 1};
    if (mhz >= 2412 && mhz <= 2472) return WiFiChannel{(mhz - 2407) / 5, 1};
    if (mhz >= 5955 && mhz <= 7115) return WiFiChannel{(mhz - 5950) / 5, 3};
    if (mhz >= 5160 && mhz <= 5885) return WiFiChannel{(mhz - 5000) / 5, 2};
    return std::nullopt;
}

std::optional<HostNetwork::WirelessLink> HostNetwork::parseLink(const QString& output) {
    if (!output.startsWith(QLatin1String("Connected to"))) return std::nullopt;
    WirelessLink link;
    for (const QString& raw : output.split(u'\n')) {
        const QString line = raw.trimmed();
        const int colon = line.indexOf(u':');
        if (colon <= 0) continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("SSID")) {
            if (!value.isEmpty()) link.ssid = value;
        } else if (key == QLatin1String("freq")) {
            // Checked before the conversion: a number beyond an int's range is undefined there.
            const double mhz = value.section(u' ', 0, 0).toDouble();
            link.channel = mhz > 0 && mhz < 100'000 ? channelOf(int(mhz)) : std::nullopt;
        } else if (key == QLatin1String("tx bitrate")) {
            link.transmitRate = value.section(u' ', 0, 0).toDouble();
        } else if (key == QLatin1String("signal")) {
            bool ok = false;
            const int dbm = value.section(u' ', 0, 0).toInt(&ok);
            if (ok && dbm < 0) link.signal = dbm;
        }
    }
    return link;
}

std::unique_ptr<PathMonitor> HostNetwork::startPathMonitor(std::function<void()> onUpdate) {
    return std::make_unique<HostPathMonitor>(std::move(onUpdate));
}

}  // namespace quillmar::Platform
