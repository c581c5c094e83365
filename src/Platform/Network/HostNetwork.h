#pragma once

#include "Platform/Network/Network.h"

#include <QByteArray>

namespace quillmar::Platform {

/// The host's network, read from the kernel: the IPv4 routing table
/// (proc/net/route) for the primary interface and router, sys/class/net for the
/// interface catalogue, the interface-address list, and proc/net/wireless for
/// the Wi-Fi signal. Files are read under a root folder ("/" in the application;
/// tests point it at fixture copies). Path changes come from a routing netlink
/// socket.
///
/// The kernel's files give no network name, channel or transmit rate, so those
/// stay unknown rather than guessed.
class HostNetwork : public Network {
public:
    explicit HostNetwork(QString root = QStringLiteral("/"));

    std::optional<GlobalIPv4> globalIPv4() override;
    std::optional<std::vector<CatalogueInterface>> interfaceCatalogue() override;
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() override;
    std::optional<WiFiInterfaceState> defaultWiFiInterface() override;
    std::unique_ptr<PathMonitor> startPathMonitor(std::function<void()> onUpdate) override;

    /// The default IPv4 route of a proc/net/route table: the usable default route
    /// with the lowest metric (the first listed among equals). Absent when there
    /// is none.
    static std::optional<GlobalIPv4> parseRoutes(const QByteArray& table);

    /// One interface's line of proc/net/wireless.
    struct WirelessReading {
        double quality = 0;
        double level = 0;  ///< dBm
        double noise = 0;  ///< dBm
        bool operator==(const WirelessReading&) const = default;
    };
    /// The reading of `interface`, absent when it is not listed or the line is malformed.
    static std::optional<WirelessReading> parseWireless(const QByteArray& table, const QString& interface);

    /// What the wireless tool says of the current link (`iw dev <if> link`).
    struct WirelessLink {
        std::optional<QString> ssid;
        std::optional<WiFiChannel> channel;
        double transmitRate = 0;    ///< Mbit/s; 0 when not reported
        std::optional<int> signal;  ///< dBm
        bool operator==(const WirelessLink&) const = default;
    };
    /// Absent when the output reports no link.
    static std::optional<WirelessLink> parseLink(const QString& output);
    /// The channel and band of a centre frequency in MHz; none outside the Wi-Fi bands.
    static std::optional<WiFiChannel> channelOf(int megahertz);
    /// The wireless tool to ask; empty disables asking (tests of fixture trees).
    void setLinkTool(const QString& path) { m_linkTool = path; }

private:
    QByteArray read(const QString& relative, bool* ok = nullptr) const;
    bool exists(const QString& relative) const;

    QString m_root;  ///< without a trailing slash
    QString m_linkTool;
};

}  // namespace quillmar::Platform
