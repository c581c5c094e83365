#include "Features/Monitor/Network/NetworkDetails.h"

#include "Platform/Network/Network.h"
#include "Platform/Platform.h"

#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

namespace quillmar {

namespace {

struct KindName {
    NetworkInterfaceInfo::Kind kind;
    const char16_t* raw;
};
constexpr std::array<KindName, 6> kKinds{{{NetworkInterfaceInfo::Kind::wifi, u"wifi"},
                                          {NetworkInterfaceInfo::Kind::ethernet, u"ethernet"},
                                          {NetworkInterfaceInfo::Kind::thunderbolt, u"thunderbolt"},
                                          {NetworkInterfaceInfo::Kind::cellular, u"cellular"},
                                          {NetworkInterfaceInfo::Kind::bluetooth, u"bluetooth"},
                                          {NetworkInterfaceInfo::Kind::other, u"other"}}};

/// Interfaces that never carry the user's own traffic (loopback, tunnels,
/// bridges, peer-to-peer links). The test is a plain prefix test.
const QStringList& hiddenPrefixes() {
    static const QStringList list{QStringLiteral("lo"),     QStringLiteral("gif"),    QStringLiteral("stf"),
                                  QStringLiteral("awdl"),   QStringLiteral("llw"),    QStringLiteral("nan"),
                                  QStringLiteral("utun"),   QStringLiteral("bridge"), QStringLiteral("ap"),
                                  QStringLiteral("anpi"),   QStringLiteral("p2p"),    QStringLiteral("XHC"),
                                  QStringLiteral("vmenet"), QStringLiteral("tap"),    QStringLiteral("tun"),
                                  QStringLiteral("feth"),   QStringLiteral("ipsec")};
    return list;
}

struct SystemName {
    QString name;
    NetworkInterfaceInfo::Kind kind;
};

std::map<QString, SystemName> systemNames(Platform::Network& network) {
    std::map<QString, SystemName> names;
    const auto catalogue = network.interfaceCatalogue();
    if (!catalogue) return names;
    for (const auto& entry : *catalogue) {
        if (entry.bsdName.isEmpty()) continue;
        const QString display = entry.displayName.value_or(entry.bsdName);
        names[entry.bsdName] = {display, NetworkInspector::kind(entry.type.value_or(QString()), display)};
    }
    return names;
}

std::optional<WiFiDetails> wifiDetails(Platform::Network& network) {
    const auto state = network.defaultWiFiInterface();
    if (!state || !state->powerOn || state->rssi == 0) return std::nullopt;
    WiFiDetails details;
    if (state->channel) {
        details.channel = state->channel->number;
        switch (state->channel->band) {
            case 1: details.band = QStringLiteral("2.4 GHz"); break;
            case 2: details.band = QStringLiteral("5 GHz"); break;
            case 3: details.band = QStringLiteral("6 GHz"); break;
            default: break;
        }
    }
    if (state->networkName && !state->networkName->isEmpty()) details.networkName = state->networkName;
    details.rssi = state->rssi;
    details.noise = state->noise;
    details.transmitRate = state->transmitRate;
    return details;
}

QMutex& settingsMutex() {
    static QMutex mutex;
    return mutex;
}
QUrl& overriddenTraceURL() {
    static QUrl url;
    return url;
}
std::atomic<int> s_timeoutMs{10'000};

/// Refuses every cookie, so a lookup stores nothing.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

}  // namespace

QString NetworkInterfaceInfo::rawValue(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return QString::fromUtf16(k.raw);
    return QStringLiteral("other");
}

std::optional<NetworkInterfaceInfo::Kind> NetworkInterfaceInfo::fromRaw(const QString& raw) {
    for (const auto& k : kKinds)
        if (raw == QString::fromUtf16(k.raw)) return k.kind;
    return std::nullopt;
}

std::optional<NetworkInterfaceInfo> ConnectionDetails::primary() const {
    if (interfaces.empty()) return std::nullopt;
    for (const auto& entry : interfaces)
        if (entry.isPrimary) return entry;
    return interfaces.front();
}

namespace NetworkInspector {

QUrl traceURL() {
    QMutexLocker lock(&settingsMutex());
    if (!overriddenTraceURL().isEmpty()) return overriddenTraceURL();
    static const QUrl url(QStringLiteral("https://cloudflare.com/cdn-cgi/trace"));
    return url;
}

void setTraceURL(const QUrl& url) {
    QMutexLocker lock(&settingsMutex());
    overriddenTraceURL() = url;
}

int requestTimeoutMs() { return s_timeoutMs.load(); }
void setRequestTimeoutMs(int ms) { s_timeoutMs.store(ms); }

NetworkInterfaceInfo::Kind kind(const QString& type, const QString& name) {
    using Kind = NetworkInterfaceInfo::Kind;
    namespace T = Platform::InterfaceType;
    if (type == T::ieee80211) return Kind::wifi;
    if (type == T::bluetooth) return Kind::bluetooth;
    if (type == T::wwan) return Kind::cellular;
    if (name.contains(QLatin1String("thunderbolt"), Qt::CaseInsensitive) &&
        !name.contains(QLatin1String("ethernet"), Qt::CaseInsensitive))
        return Kind::thunderbolt;
    if (type == T::ethernet) return Kind::ethernet;
    return Kind::other;
}

QString withoutZone(const QString& numericHost) { return numericHost.section(QLatin1Char('%'), 0, 0); }

ConnectionDetails read() { return read(*Platform::services().network); }

ConnectionDetails read(Platform::Network& network) {
    using Family = Platform::InterfaceAddress::Family;
    const auto names = systemNames(network);
    const auto global = network.globalIPv4();
    const std::optional<QString> primaryName = global ? global->primaryInterface : std::nullopt;

    std::map<QString, NetworkInterfaceInfo> records;
    QStringList order;
    if (const auto addresses = network.interfaceAddresses()) {
        for (const auto& entry : *addresses) {
            using F = Platform::InterfaceAddress;
            if (entry.family == Family::none) continue;
            if (!(entry.flags & F::up) || !(entry.flags & F::running) || (entry.flags & F::loopback))
                continue;
            const bool hidden =
                std::any_of(hiddenPrefixes().begin(), hiddenPrefixes().end(),
                            [&](const QString& prefix) { return entry.name.startsWith(prefix); });
            if (hidden) continue;
            if (entry.family != Family::ipv4 && entry.family != Family::ipv6) continue;
            if (!entry.numericHost) continue;
            const QString text = withoutZone(*entry.numericHost);

            auto it = records.find(entry.name);
            if (it == records.end()) {
                NetworkInterfaceInfo info;
                info.id = entry.name;
                const auto known = names.find(entry.name);
                info.displayName = known != names.end() ? known->second.name : entry.name;
                info.kind = known != names.end() ? known->second.kind : NetworkInterfaceInfo::Kind::other;
                info.isPrimary = primaryName && *primaryName == entry.name;
                it = records.emplace(entry.name, info).first;
                order.append(entry.name);
            }
            NetworkInterfaceInfo& info = it->second;
            if (entry.family == Family::ipv4) {
                info.ipv4.append(text);
            } else if (!text.startsWith(QLatin1String("fe80")) && !info.ipv6) {
                info.ipv6 = text;
            }
        }
    }

    ConnectionDetails details;
    for (const QString& name : order) {
        const NetworkInterfaceInfo& info = records.at(name);
        if (info.ipv4.isEmpty() && !info.ipv6) continue;
        details.interfaces.push_back(info);
    }
    std::stable_sort(details.interfaces.begin(), details.interfaces.end(),
                     [](const NetworkInterfaceInfo& a, const NetworkInterfaceInfo& b) {
                         if (a.isPrimary != b.isPrimary) return a.isPrimary;
                         return a.id < b.id;
                     });
    if (global) details.router = global->router;
    const bool hasWiFi = std::any_of(details.interfaces.begin(), details.interfaces.end(), [](const auto& i) {
        return i.kind == NetworkInterfaceInfo::Kind::wifi;
    });
    if (hasWiFi) details.wifi = wifiDetails(network);
    return details;
}

void fetchPublicAddress(QObject* context, std::function<void(FetchResult)> done) {
    // A fresh session per lookup: no cache, no cookies, gone when the lookup ends.
    auto* session = new QNetworkAccessManager();
    session->setCookieJar(new NoCookies(session));
    session->setCache(nullptr);
    QNetworkRequest request(traceURL());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(requestTimeoutMs());
    QNetworkReply* reply = session->get(request);

    QPointer<QObject> guard(context);
    auto finished = std::make_shared<bool>(false);
    auto finish = [guard, session, reply, finished, done = std::move(done)](FetchResult result) {
        if (*finished) return;
        *finished = true;
        reply->disconnect();
        reply->abort();
        session->deleteLater();
        if (guard) done(std::move(result));
    };
    const auto statusOK = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    };
    const auto parse = [reply, finish] {
        // Only the head of the body is read; the rest does not matter.
        const QByteArray head = reply->peek(kTraceBodyLimit);
        FetchResult result;
        result.address = parseTrace(QString::fromUtf8(head));
        result.error = FetchError::badServerResponse;
        finish(std::move(result));
    };
    // A body longer than the limit is decided as soon as the head is in, so an
    // endless answer cannot hold the lookup open or fill memory.
    QObject::connect(reply, &QNetworkReply::readyRead, session, [reply, statusOK, parse] {
        if (reply->bytesAvailable() >= kTraceBodyLimit && statusOK()) parse();
    });
    // The limit is on the whole lookup: a server that trickles bytes keeps the
    // transfer timeout from firing, but not this one.
    QTimer::singleShot(requestTimeoutMs(), session, [finish] {
        finish(FetchResult{std::nullopt, FetchError::timedOut, QStringLiteral("The request timed out.")});
    });
    QObject::connect(reply, &QNetworkReply::finished, session, [reply, finish, statusOK, parse] {
        if (reply->error() != QNetworkReply::NoError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
            FetchResult result;
            result.error = reply->error() == QNetworkReply::OperationCanceledError ||
                                   reply->error() == QNetworkReply::TimeoutError
                               ? FetchError::timedOut
                               : FetchError::transport;
            result.message = reply->errorString();
            finish(std::move(result));
            return;
        }
        if (!statusOK()) {
            finish(FetchResult{std::nullopt, FetchError::badServerResponse,
                               QStringLiteral("bad server response")});
            return;
        }
        parse();
    });
}

}  // namespace NetworkInspector
}  // namespace quillmar
