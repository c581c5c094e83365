#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmar::Platform {

/// The system's global IPv4 state: the interface that carries the default route
/// and the router it leads to. Either may be unknown.
struct GlobalIPv4 {
    std::optional<QString> primaryInterface;
    std::optional<QString> router;
    bool operator==(const GlobalIPv4&) const = default;
};

/// Interface types of the interface catalogue.
namespace InterfaceType {
inline const QString ieee80211 = QStringLiteral("IEEE80211");
inline const QString bluetooth = QStringLiteral("Bluetooth");
inline const QString wwan = QStringLiteral("WWAN");
inline const QString ethernet = QStringLiteral("Ethernet");
}  // namespace InterfaceType

/// One hardware port of the interface catalogue.
struct CatalogueInterface {
    QString bsdName;
    std::optional<QString> displayName;  ///< the localized port name, when the system has one
    std::optional<QString> type;         ///< one of `InterfaceType`, or another type the system names
    bool operator==(const CatalogueInterface&) const = default;
};

/// One entry of the interface-address list.
struct InterfaceAddress {
    enum Flag : unsigned { up = 0x1, running = 0x2, loopback = 0x4 };
    enum class Family { none, ipv4, ipv6, other };

    QString name;
    unsigned flags = 0;
    Family family = Family::none;  ///< `none`: the entry carries no address
    /// The address in numeric form as the resolver writes it (scoped IPv6
    /// addresses keep their "%zone"); absent when it cannot be converted.
    std::optional<QString> numericHost;
    bool operator==(const InterfaceAddress&) const = default;
};

/// The current channel of the Wi-Fi link; band codes 1, 2 and 3 mean 2.4, 5 and 6 GHz.
struct WiFiChannel {
    int number = 0;
    int band = 0;
    bool operator==(const WiFiChannel&) const = default;
};

/// The default Wi-Fi interface as the Wi-Fi service reports it.
struct WiFiInterfaceState {
    QString bsdName;
    bool powerOn = false;
    int rssi = 0;  ///< dBm; 0 when there is no link
    int noise = 0;
    double transmitRate = 0;  ///< Mbit/s; 0 when unknown
    std::optional<QString> networkName;
    std::optional<WiFiChannel> channel;
    bool operator==(const WiFiInterfaceState&) const = default;
};

/// A running path monitor; destroying it cancels it, and no update is delivered after.
class PathMonitor {
public:
    virtual ~PathMonitor() = default;
};

/// The network configuration: global state, the interface catalogue, interface
/// addresses, the Wi-Fi link and path changes. The readings may run on any
/// thread; a reading the system cannot give comes back empty.
class Network {
public:
    virtual ~Network() = default;

    /// Absent when the system has no global IPv4 state (no default route).
    virtual std::optional<GlobalIPv4> globalIPv4() = 0;
    /// Absent when the catalogue cannot be listed.
    virtual std::optional<std::vector<CatalogueInterface>> interfaceCatalogue() = 0;
    /// Every address of every interface, in the system's order; absent when the
    /// list cannot be read.
    virtual std::optional<std::vector<InterfaceAddress>> interfaceAddresses() = 0;
    /// Absent when there is no Wi-Fi interface.
    virtual std::optional<WiFiInterfaceState> defaultWiFiInterface() = 0;

    /// Watches network path changes; main thread only. `onUpdate` runs on the main
    /// thread for every change, and once just after the monitor starts.
    virtual std::unique_ptr<PathMonitor> startPathMonitor(std::function<void()> onUpdate) = 0;
};

}  // namespace quillmar::Platform
