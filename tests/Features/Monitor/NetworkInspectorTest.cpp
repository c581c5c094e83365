#include "Features/Monitor/Network/NetworkDetails.h"
#include "Platform/Network/HostNetwork.h"
#include "Platform/Network/SimNetwork.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace quillmar {
namespace {

using Platform::GlobalIPv4;
using Platform::HostNetwork;
using Platform::InterfaceAddress;
using test::QuillmarTest;
using Kind = NetworkInterfaceInfo::Kind;
using Fam = InterfaceAddress::Family;

QString fixtureRoot() {
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/network");
}

constexpr unsigned kLive = InterfaceAddress::up | InterfaceAddress::running;

InterfaceAddress addr(const QString& name, Fam family, const QString& text, unsigned flags = kLive) {
    return {name, flags, family, text};
}

// MARK: host readings from fixture files

TEST(HostNetworkTest, ReadsThePrimaryInterfaceAndRouterFromTheRouteTable) {
    HostNetwork host(fixtureRoot());
    // Two default routes: the one with the lower metric carries the traffic.
    EXPECT_EQ(host.globalIPv4(), (GlobalIPv4{QStringLiteral("eth0"), QStringLiteral("10.10.0.1")}));
    EXPECT_EQ(HostNetwork(QStringLiteral("/nonexistent")).globalIPv4(), std::nullopt);
}

TEST(HostNetworkTest, ChoosesThePrimaryInterfaceFromDefaultRoutes) {
    const QByteArray header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        QByteArray rows;
        std::optional<GlobalIPv4> expected;
    };
    const std::vector<Case> cases{
        {"no routes", "", std::nullopt},
        {"only a subnet route", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        {"one default route", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         GlobalIPv4{QStringLiteral("eth0"), QStringLiteral("192.0.2.1")}},
        {"lowest metric wins",
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t01000A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         GlobalIPv4{QStringLiteral("eth0"), QStringLiteral("10.10.0.1")}},
        {"first of equal metrics",
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t01000A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         GlobalIPv4{QStringLiteral("wlan0"), QStringLiteral("192.168.1.1")}},
        {"a route that is not up is ignored",
         "eth0\t00000000\t01000A0A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         GlobalIPv4{QStringLiteral("wlan0"), QStringLiteral("192.168.1.1")}},
        {"a device route has no router", "wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
         GlobalIPv4{QStringLiteral("wg0"), std::nullopt}},
        {"malformed lines are skipped",
         "garbage line\neth0\tZZZZ\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth1\t00000000\t010200C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n",
         GlobalIPv4{QStringLiteral("eth1"), QStringLiteral("192.0.2.1")}},
    };
    for (const Case& c : cases) EXPECT_EQ(HostNetwork::parseRoutes(header + c.rows), c.expected) << c.name;
}

TEST(HostNetworkTest, ListsHardwarePortsWithTheirTypes) {
    HostNetwork host(fixtureRoot());
    const auto catalogue = host.interfaceCatalogue();
    ASSERT_TRUE(catalogue);
    namespace T = Platform::InterfaceType;
    // The bridge and the loopback have no device behind them and are left out.
    const std::vector<Platform::CatalogueInterface> expected{
        {QStringLiteral("eth0"), QStringLiteral("Ethernet"), T::ethernet},
        {QStringLiteral("wlan0"), QStringLiteral("Wi-Fi"), T::ieee80211},
        {QStringLiteral("wwan0"), QStringLiteral("Cellular"), T::wwan},
    };
    EXPECT_EQ(*catalogue, expected);
}

TEST(HostNetworkTest, ReadsTheWiFiSignalAndLeavesUnknownsAbsent) {
    HostNetwork host(fixtureRoot());
    const auto wifi = host.defaultWiFiInterface();
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->bsdName, "wlan0");
    EXPECT_TRUE(wifi->powerOn);
    EXPECT_EQ(wifi->rssi, -61);
    EXPECT_EQ(wifi->noise, -256);
    // The kernel files give no network name, channel or rate.
    EXPECT_EQ(wifi->networkName, std::nullopt);
    EXPECT_EQ(wifi->channel, std::nullopt);
    EXPECT_EQ(wifi->transmitRate, 0);

    const QByteArray table =
        "Inter-| sta-|   Quality\n face | tus | link level noise\n"
        " wlp2s0: 0000   70.  -40.  -95.  0 0 0 0 0 0\n"
        " wlan1: 0000   0   0   0   0 0 0 0 0 0\n"
        " wlan2: 0000 bad\n";
    EXPECT_EQ(HostNetwork::parseWireless(table, QStringLiteral("wlp2s0")),
              (HostNetwork::WirelessReading{70, -40, -95}));
    EXPECT_EQ(HostNetwork::parseWireless(table, QStringLiteral("wlan1")),
              (HostNetwork::WirelessReading{0, 0, 0}));
    EXPECT_EQ(HostNetwork::parseWireless(table, QStringLiteral("wlan2")), std::nullopt);
    EXPECT_EQ(HostNetwork::parseWireless(table, QStringLiteral("wlan")), std::nullopt);
}

TEST(HostNetworkTest, AWiFiPortWithoutAnAssociationHasNoSignal) {
    // A Wi-Fi port but no wireless table: the link reads as signal 0, which the inspector drops.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/sys/class/net/wlan0/phy80211"));
    QFile flags(dir.path() + QStringLiteral("/sys/class/net/wlan0/flags"));
    ASSERT_TRUE(flags.open(QIODevice::WriteOnly));
    flags.write("0x1003\n");
    flags.close();
    const auto wifi = HostNetwork(dir.path()).defaultWiFiInterface();
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->rssi, 0);
}

TEST(HostNetworkTest, ListsTheRealInterfaceAddresses) {
    const auto addresses = HostNetwork().interfaceAddresses();
    ASSERT_TRUE(addresses);
    const auto loopback = std::find_if(addresses->begin(), addresses->end(), [](const InterfaceAddress& a) {
        return a.family == Fam::ipv4 && a.numericHost == QStringLiteral("127.0.0.1");
    });
    ASSERT_NE(loopback, addresses->end());
    EXPECT_TRUE(loopback->flags & InterfaceAddress::loopback);
}

// MARK: the inspector's snapshot

class NetworkInspectorTest : public QuillmarTest {
protected:
    Platform::SimNetworkState& net() { return *machine().network; }
    ConnectionDetails read() {
        Platform::SimNetwork network(machine().network);
        return NetworkInspector::read(network);
    }
};

TEST_F(NetworkInspectorTest, ListsUsableInterfacesPrimaryFirstWithTheirAddresses) {
    namespace T = Platform::InterfaceType;
    net().edit([](Platform::SimNetworkState& s) {
        s.global = GlobalIPv4{QStringLiteral("en5"), QStringLiteral("10.0.0.1")};
        s.catalogue = std::vector<Platform::CatalogueInterface>{
            {QStringLiteral("en0"), QStringLiteral("Wi-Fi"), T::ieee80211},
            {QStringLiteral("en5"), QStringLiteral("USB LAN"), T::ethernet},
        };
        s.addresses = std::vector<InterfaceAddress>{
            addr(QStringLiteral("en0"), Fam::ipv4, QStringLiteral("192.168.1.5")),
            addr(QStringLiteral("en0"), Fam::ipv4, QStringLiteral("192.168.1.6")),
            addr(QStringLiteral("en0"), Fam::ipv6, QStringLiteral("fe80::1%en0")),
            addr(QStringLiteral("en0"), Fam::ipv6, QStringLiteral("2001:db8::1")),
            addr(QStringLiteral("en0"), Fam::ipv6, QStringLiteral("2001:db8::2")),
            addr(QStringLiteral("en1"), Fam::ipv6, QStringLiteral("fd00::5%en1")),
            addr(QStringLiteral("en5"), Fam::ipv4, QStringLiteral("10.0.0.17")),
            addr(QStringLiteral("en2"), Fam::ipv6, QStringLiteral("fe80::2%en2")),
            addr(QStringLiteral("en3"), Fam::ipv4, QStringLiteral("10.9.9.9"), InterfaceAddress::up),
            addr(QStringLiteral("en4"), Fam::ipv4, {}),
        };
        (*s.addresses)[9].numericHost.reset();  // cannot be converted
        s.addresses->push_back({QStringLiteral("en6"), kLive, Fam::none, std::nullopt});
        s.addresses->push_back(addr(QStringLiteral("en6"), Fam::other, QStringLiteral("aa:bb")));
    });
    const ConnectionDetails details = read();
    ASSERT_EQ(details.interfaces.size(), 3u);
    const NetworkInterfaceInfo& primary = details.interfaces[0];
    EXPECT_EQ(primary.id, "en5");
    EXPECT_TRUE(primary.isPrimary);
    EXPECT_EQ(primary.displayName, "USB LAN");
    EXPECT_EQ(primary.kind, Kind::ethernet);
    const NetworkInterfaceInfo& wifi = details.interfaces[1];
    EXPECT_EQ(wifi.id, "en0");
    EXPECT_EQ(wifi.ipv4, QStringList({"192.168.1.5", "192.168.1.6"}));
    EXPECT_EQ(wifi.ipv6, "2001:db8::1");
    // An interface missing from the catalogue keeps its name; its zone is dropped.
    const NetworkInterfaceInfo& other = details.interfaces[2];
    EXPECT_EQ(other.id, "en1");
    EXPECT_EQ(other.displayName, "en1");
    EXPECT_EQ(other.kind, Kind::other);
    EXPECT_EQ(other.ipv6, "fd00::5");
    EXPECT_EQ(details.router, "10.0.0.1");
    EXPECT_EQ(details.primary()->id, "en5");
}

TEST_F(NetworkInspectorTest, HidesSystemAndTunnelInterfacesByPrefix) {
    QStringList names{"lo0",  "utun3", "awdl0", "llw0", "bridge0", "ap1",  "anpi0", "vmenet0", "ipsec0",
                      "tap7", "apx",   "gif0",  "stf0", "nan0",    "p2p0", "XHC20", "tun0",    "feth1"};
    net().edit([&](Platform::SimNetworkState& s) {
        s.addresses = std::vector<InterfaceAddress>{};
        for (const QString& name : names)
            s.addresses->push_back(addr(name, Fam::ipv4, QStringLiteral("10.1.1.1")));
        s.addresses->push_back(addr(QStringLiteral("en0"), Fam::ipv4, QStringLiteral("10.1.1.2")));
        s.addresses->push_back(addr(QStringLiteral("eth0"), Fam::ipv4, QStringLiteral("127.0.0.1"),
                                    kLive | InterfaceAddress::loopback));
    });
    const ConnectionDetails details = read();
    ASSERT_EQ(details.interfaces.size(), 1u);
    EXPECT_EQ(details.interfaces[0].id, "en0");
}

TEST_F(NetworkInspectorTest, WithoutAPrimaryInterfaceTheListIsInPlainNameOrder) {
    net().edit([](Platform::SimNetworkState& s) {
        s.global.reset();
        s.addresses = std::vector<InterfaceAddress>{
            addr(QStringLiteral("en2"), Fam::ipv4, QStringLiteral("10.0.0.2")),
            addr(QStringLiteral("en10"), Fam::ipv4, QStringLiteral("10.0.0.10")),
            addr(QStringLiteral("en0"), Fam::ipv4, QStringLiteral("10.0.0.1")),
        };
    });
    const ConnectionDetails details = read();
    QStringList ids;
    for (const auto& i : details.interfaces) {
        ids << i.id;
        EXPECT_FALSE(i.isPrimary);
    }
    EXPECT_EQ(ids, QStringList({"en0", "en10", "en2"}));
    EXPECT_EQ(details.primary()->id, "en0");
    EXPECT_EQ(details.router, std::nullopt);

    net().edit([](Platform::SimNetworkState& s) { s.addresses.reset(); });
    EXPECT_TRUE(read().interfaces.empty());
    EXPECT_EQ(read().primary(), std::nullopt);
}

TEST_F(NetworkInspectorTest, ReadsTheWiFiLinkOnlyWhenAWiFiInterfaceIsListedAndLinked) {
    namespace T = Platform::InterfaceType;
    net().edit([](Platform::SimNetworkState& s) {
        s.catalogue = std::vector<Platform::CatalogueInterface>{
            {QStringLiteral("en0"), QStringLiteral("Wi-Fi"), T::ieee80211}};
        s.addresses =
            std::vector<InterfaceAddress>{addr(QStringLiteral("en0"), Fam::ipv4, QStringLiteral("10.0.0.3"))};
        s.wifi = Platform::WiFiInterfaceState{QStringLiteral("en0"),        true, -60, -90, 866.7, QString(),
                                              Platform::WiFiChannel{149, 2}};
    });
    auto wifi = read().wifi;
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->channel, 149);
    EXPECT_EQ(wifi->band, "5 GHz");
    EXPECT_EQ(wifi->networkName, std::nullopt);  // an empty name is no name

    net().edit([](Platform::SimNetworkState& s) { s.wifi->channel->band = 0; });
    wifi = read().wifi;
    EXPECT_EQ(wifi->channel, 149);
    EXPECT_EQ(wifi->band, std::nullopt);

    for (const auto& change : std::vector<std::function<void(Platform::SimNetworkState&)>>{
             [](auto& s) { s.wifi->rssi = 0; }, [](auto& s) { s.wifi->powerOn = false; },
             [](auto& s) { s.wifi.reset(); },
             // Only a link-local address: the interface is not listed, so neither is its link.
             [](auto& s) {
                 s.addresses = std::vector<InterfaceAddress>{
                     addr(QStringLiteral("en0"), Fam::ipv6, QStringLiteral("fe80::1%en0"))};
             }}) {
        net().edit([](Platform::SimNetworkState& s) {
            s.addresses = std::vector<InterfaceAddress>{
                addr(QStringLiteral("en0"), Fam::ipv4, QStringLiteral("10.0.0.3"))};
            s.wifi = Platform::WiFiInterfaceState{QStringLiteral("en0"),  true, -60, -90, 0,
                                                  QStringLiteral("Home"), {}};
        });
        ASSERT_TRUE(read().wifi);
        net().edit(change);
        EXPECT_EQ(read().wifi, std::nullopt);
    }
}

TEST(NetworkInspectorKindTest, NamesTheMediumFromTypeAndName) {
    namespace T = Platform::InterfaceType;
    struct Case {
        QString type;
        QString name;
        Kind kind;
    };
    const std::vector<Case> cases{
        {T::ieee80211, "Wi-Fi", Kind::wifi},
        {T::bluetooth, "Bluetooth PAN", Kind::bluetooth},
        {T::wwan, "Cellular", Kind::cellular},
        {T::ethernet, "Thunderbolt 1", Kind::thunderbolt},
        {T::ethernet, "Thunderbolt Ethernet Slot 1", Kind::ethernet},
        {"Bridge", "THUNDERBOLT Bridge", Kind::thunderbolt},
        {T::ethernet, "Ethernet", Kind::ethernet},
        {"", "en7", Kind::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkInspector::kind(c.type, c.name), c.kind) << c.name.toStdString();
}

// MARK: trace parsing

TEST(NetworkInspectorTraceTest, ParsesTheAddressAndLocation) {
    using NetworkInspector::parseTrace;
    using NetworkInspector::PublicAddress;
    struct Case {
        const char* body;
        std::optional<PublicAddress> expected;
    };
    const std::vector<Case> cases{
        {"fl=1\nh=example\nip=203.0.113.7\nts=1\nloc=NL\n", PublicAddress{"203.0.113.7", "NL"}},
        {"ip=203.0.113.7\r\nloc=XX\r\n", PublicAddress{"203.0.113.7", std::nullopt}},
        {"ip=203.0.113.7\nloc=NLD\n", PublicAddress{"203.0.113.7", std::nullopt}},
        {"ip= \t2001:db8::7 \nloc=de", PublicAddress{"2001:db8::7", "de"}},
        {"ip=10.0.0.1\nip=198.51.100.2\n", PublicAddress{"198.51.100.2", std::nullopt}},
        {"ip=unknown\n", std::nullopt},
        {"ip=\n", std::nullopt},
        {"=ip\n", std::nullopt},
        {"ip==1.2.3.4\n", std::nullopt},  // value "=1.2.3.4" is no address
        {"no equals here\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseTrace(QString::fromUtf8(c.body)), c.expected) << c.body;
    // Every kind of line break separates lines.
    EXPECT_EQ(parseTrace(QStringLiteral("a=b\u2028ip=1.2.3.4\u0085loc=FR")),
              (PublicAddress{"1.2.3.4", "FR"}));
}

TEST(HostNetworkTest, ReadsTheWirelessLinkOfTheTool) {
    const QString connected = QStringLiteral(
        "Connected to 11:22:33:44:55:66 (on wlan0)\n"
        "\tSSID: Café Net\n"
        "\tfreq: 5180.0\n"
        "\tRX: 123 bytes (4 packets)\n"
        "\tsignal: -52 dBm\n"
        "\trx bitrate: 866.7 MBit/s VHT-MCS 9 80MHz short GI VHT-NSS 2\n"
        "\ttx bitrate: 433.3 MBit/s VHT-MCS 9 80MHz VHT-NSS 1\n");
    const auto link = HostNetwork::parseLink(connected);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ssid, QStringLiteral("Café Net"));
    EXPECT_EQ(link->channel, (Platform::WiFiChannel{36, 2}));
    EXPECT_DOUBLE_EQ(link->transmitRate, 433.3);
    EXPECT_EQ(link->signal, -52);
    EXPECT_FALSE(HostNetwork::parseLink(QStringLiteral("Not connected.\n")));

    struct Case {
        int mhz;
        std::optional<Platform::WiFiChannel> channel;
    };
    for (const Case& c : {Case{2412, Platform::WiFiChannel{1, 1}}, Case{2484, Platform::WiFiChannel{14, 1}},
                          Case{5825, Platform::WiFiChannel{165, 2}}, Case{5955, Platform::WiFiChannel{1, 3}},
                          Case{900, std::nullopt}})
        EXPECT_EQ(HostNetwork::channelOf(c.mhz), c.channel) << c.mhz;
}

// MARK: fetching the public address from a local server

/// A one-shot HTTP server on 127.0.0.1: answers every request with `response`,
/// or closes at once, or never answers.
class TraceServer : public QObject {
public:
    enum class Mode { answer, close, silent, trickle };
    explicit TraceServer(Mode mode, QByteArray response = {})
        : m_mode(mode), m_response(std::move(response)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++requests;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n")) return;
                    if (m_mode == Mode::answer) {
                        socket->write(m_response);
                        socket->disconnectFromHost();
                    } else if (m_mode == Mode::close) {
                        socket->abort();
                    } else if (m_mode == Mode::trickle) {
                        // Headers, then one byte of body every 50 ms: never idle, never done.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                        auto* drip = new QTimer(socket);
                        connect(drip, &QTimer::timeout, socket, [socket] { socket->write("a"); });
                        drip->start(50);
                    }
                });
            }
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/cdn-cgi/trace").arg(m_server.serverPort()));
    }
    static QByteArray http(int status, const QByteArray& body) {
        return "HTTP/1.1 " + QByteArray::number(status) +
               " X\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nSet-Cookie: track=1\r\nConnection: close\r\n\r\n" + body;
    }
    int requests = 0;
    QByteArray request;

private:
    Mode m_mode;
    QByteArray m_response;
    QTcpServer m_server;
};

class PublicAddressFetchTest : public QuillmarTest {
protected:
    void TearDown() override {
        NetworkInspector::setTraceURL({});
        NetworkInspector::setRequestTimeoutMs(10'000);
        QuillmarTest::TearDown();
    }
    std::optional<NetworkInspector::FetchResult> fetch(const QUrl& url) {
        NetworkInspector::setTraceURL(url);
        std::optional<NetworkInspector::FetchResult> result;
        QObject context;
        NetworkInspector::fetchPublicAddress(&context, [&](NetworkInspector::FetchResult r) { result = r; });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 8000));
        return result;
    }
};

TEST_F(PublicAddressFetchTest, ReturnsTheAddressOfATraceAnswer) {
    EXPECT_EQ(NetworkInspector::traceURL().toString(), "https://cloudflare.com/cdn-cgi/trace");
    TraceServer server(TraceServer::Mode::answer, TraceServer::http(200, "fl=9\nip=203.0.113.7\nloc=SE\n"));
    const auto result = fetch(server.url());
    ASSERT_TRUE(result && result->address);
    EXPECT_EQ(*result->address, (NetworkInspector::PublicAddress{"203.0.113.7", "SE"}));
    EXPECT_TRUE(server.request.startsWith("GET /cdn-cgi/trace HTTP/1.1"));
    EXPECT_FALSE(server.request.toLower().contains("cookie:"));
}

TEST_F(PublicAddressFetchTest, FailsWithABadServerResponseForUnusableAnswers) {
    QByteArray late(NetworkInspector::kTraceBodyLimit, 'x');
    late += "\nip=203.0.113.7\n";
    for (const QByteArray& response :
         {TraceServer::http(204, ""), TraceServer::http(200, ""), TraceServer::http(500, "ip=203.0.113.7\n"),
          TraceServer::http(200, "ip=unknown\n"), TraceServer::http(200, late)}) {
        TraceServer server(TraceServer::Mode::answer, response);
        const auto result = fetch(server.url());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->address, std::nullopt) << response.left(40).toStdString();
        EXPECT_EQ(result->error, NetworkInspector::FetchError::badServerResponse);
    }
}

TEST_F(PublicAddressFetchTest, ReportsTransportFailuresAndTimeOuts) {
    TraceServer closing(TraceServer::Mode::close);
    auto result = fetch(closing.url());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->address, std::nullopt);
    EXPECT_EQ(result->error, NetworkInspector::FetchError::transport);

    NetworkInspector::setRequestTimeoutMs(300);
    TraceServer silent(TraceServer::Mode::silent);
    result = fetch(silent.url());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->address, std::nullopt);
    EXPECT_EQ(result->error, NetworkInspector::FetchError::timedOut);

    // A server that keeps sending keeps no lookup open past the limit.
    TraceServer trickle(TraceServer::Mode::trickle);
    QElapsedTimer clock;
    clock.start();
    result = fetch(trickle.url());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, NetworkInspector::FetchError::timedOut);
    EXPECT_LT(clock.elapsed(), 3000);
}

}  // namespace
}  // namespace quillmar
