#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillmar::Platform {
class Network;
}

namespace quillmar {

/// One network interface with at least one usable address.
struct NetworkInterfaceInfo {
    enum class Kind { wifi, ethernet, thunderbolt, cellular, bluetooth, other };
    static QString rawValue(Kind kind);
    static std::optional<Kind> fromRaw(const QString& raw);

    QString id;  ///< the BSD name, unique within one snapshot
    QString displayName;
    Kind kind = Kind::other;
    QStringList ipv4;             ///< in the system's order
    std::optional<QString> ipv6;  ///< the first one that is not link-local, without its zone
    bool isPrimary = false;
    bool operator==(const NetworkInterfaceInfo&) const = default;
};

/// The current Wi-Fi link.
struct WiFiDetails {
    std::optional<QString> networkName;
    int rssi = 0;  ///< dBm, never 0 in a stored value
    int noise = 0;
    double transmitRate = 0;  ///< Mbit/s
    std::optional<int> channel;
    std::optional<QString> band;  ///< "2.4 GHz", "5 GHz" or "6 GHz"
    bool operator==(const WiFiDetails&) const = default;
};

/// One snapshot of how the machine is connected.
struct ConnectionDetails {
    std::vector<NetworkInterfaceInfo> interfaces;  ///< primary first, then by id
    std::optional<QString> router;                 ///< the IPv4 default router
    std::optional<WiFiDetails> wifi;
    bool operator==(const ConnectionDetails&) const = default;

    /// The first primary interface, else the first one; absent when there is none.
    std::optional<NetworkInterfaceInfo> primary() const;
};

/// Reads how the machine is connected and asks a trace endpoint for the public
/// address. Keeps no state: every call reads afresh.
namespace NetworkInspector {

struct PublicAddress {
    QString ip;
    std::optional<QString> country;  ///< a two-character location code
    bool operator==(const PublicAddress&) const = default;
};

/// Why a public-address lookup failed.
enum class FetchError {
    transport,          ///< no connection, refused, TLS failure and so on
    timedOut,           ///< the request time-out passed
    badServerResponse,  ///< not status 200, or nothing usable in the body
};

struct FetchResult {
    std::optional<PublicAddress> address;  ///< set on success
    FetchError error = FetchError::badServerResponse;
    QString message;  ///< the transport's own description, for logs
};

/// The trace endpoint: https, the endpoint's host, "/cdn-cgi/trace".
QUrl traceURL();
/// Points the lookup elsewhere (tests use a local server); an empty URL restores the endpoint.
void setTraceURL(const QUrl& url);
/// The request time-out, 10 s unless a test shortens it.
int requestTimeoutMs();
void setRequestTimeoutMs(int ms);
/// Bytes of the body that are decoded and parsed.
constexpr qsizetype kTraceBodyLimit = 0x4000;

/// A snapshot on the active platform's network; blocks, so run it off the main thread.
ConnectionDetails read();
ConnectionDetails read(Platform::Network& network);

/// Asks the trace endpoint for the public address. `done` runs once on the main
/// thread, unless `context` is gone by then. Each call uses its own session that
/// keeps no cache and no cookies.
void fetchPublicAddress(QObject* context, std::function<void(FetchResult)> done);

/// The medium of an interface from its catalogue type and display name.
NetworkInterfaceInfo::Kind kind(const QString& type, const QString& name);
/// Address text without a "%zone" suffix.
QString withoutZone(const QString& numericHost);
/// The address and location of a trace body; absent without a plausible "ip".
std::optional<PublicAddress> parseTrace(const QString& text);

}  // namespace NetworkInspector
}  // namespace quillmar
