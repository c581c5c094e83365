#include "Features/Monitor/Network/SpeedTest.h"

#include "Base/Json.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// The stored form of the speed-test history and the parsing of the measuring
// program's output, apart from the measuring machinery so that they build on
// their own (the fuzz targets use them as they are).
namespace quillmar {
namespace {

/// Seconds between the Unix epoch and 2001-01-01 00:00 UTC, the stored dates' origin.
constexpr double kReferenceOffset = 978307200.0;

}  // namespace

QByteArray SpeedTest::encode(const std::vector<SpeedTestResult>& history) {
    Json list = Json::array();
    for (const auto& r : history) {
        Json o;
        o["id"] = r.id.toString(QUuid::WithoutBraces).toUpper();
        o["date"] = double(r.date.toMSecsSinceEpoch()) / 1000.0 - kReferenceOffset;
        o["download"] = r.download;
        o["upload"] = r.upload;
        if (r.responsiveness) o["responsiveness"] = *r.responsiveness;
        if (r.idleLatency) o["idleLatency"] = *r.idleLatency;
        if (r.server) o["server"] = *r.server;
        if (r.interface) o["interface"] = *r.interface;
        list.push_back(std::move(o));
    }
    return toBytes(list);
}

std::optional<std::vector<SpeedTestResult>> SpeedTest::decode(const QByteArray& data) {
    const auto json = parseJson(data);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<SpeedTestResult> history;
    const auto number = [](const Json& o, const char* key) -> std::optional<double> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    const auto text = [](const Json& o, const char* key) -> std::optional<QString> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    // One damaged entry costs that entry only; the good ones are kept.
    for (const Json& o : *json) {
        if (!o.is_object()) continue;
        SpeedTestResult r;
        const auto id = text(o, "id");
        const auto date = number(o, "date");
        const auto download = number(o, "download");
        const auto upload = number(o, "upload");
        if (!id || !date || !download || !upload || !std::isfinite(*date)) continue;
        r.id = QUuid::fromString(*id);
        if (r.id.isNull()) continue;
        r.date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround((*date + kReferenceOffset) * 1000.0)));
        r.download = *download;
        r.upload = *upload;
        r.responsiveness = number(o, "responsiveness");
        r.idleLatency = number(o, "idleLatency");
        r.server = text(o, "server");
        r.interface = text(o, "interface");
        history.push_back(std::move(r));
    }
    return history;
}

namespace NetworkQualityParser {

QStringList lines(const QString& text) {
    static const QRegularExpression control(QStringLiteral("\u001B\\[[0-9;?]*[A-Za-z]"));
    QString clean = text;
    clean.remove(control);
    static const QRegularExpression breaks(QStringLiteral("[\r\n]"));
    return clean.split(breaks, Qt::SkipEmptyParts);
}

std::optional<Progress> progress(const QString& line) {
    static const QRegularExpression pattern(QStringLiteral(
        "Downlink:\\s*([\\d.]+)\\s*([KMG]?bps),\\s*(\\d+)\\s*RPM\\s*-\\s*Uplink:\\s*([\\d.]+)\\s*([KMG]?bps),"
        "\\s*(\\d+)\\s*RPM"));
    const auto match = pattern.match(line);
    if (!match.hasMatch()) return std::nullopt;
    const auto factor = [](const QString& unit) {
        if (unit == QLatin1String("Kbps")) return 1e3;
        if (unit == QLatin1String("Mbps")) return 1e6;
        if (unit == QLatin1String("Gbps")) return 1e9;
        return 1.0;
    };
    bool okDown = false, okUp = false;
    const double down = match.captured(1).toDouble(&okDown);
    const double up = match.captured(4).toDouble(&okUp);
    if (!okDown || !okUp) return std::nullopt;
    Progress p;
    p.download = down * factor(match.captured(2));
    p.upload = up * factor(match.captured(5));
    const double rpm = std::max(match.captured(3).toDouble(), match.captured(6).toDouble());
    if (rpm > 0) p.responsiveness = rpm;
    return p;
}

std::optional<SpeedTestResult> result(const QByteArray& data, const QDateTime& date) {
    const auto json = parseJson(data);
    if (!json || !json->is_object()) return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto it = json->find(key);
        if (it == json->end()) return std::nullopt;
        if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
        if (!it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = json->find(key);
        if (it == json->end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto download = number("dl_throughput");
    const auto upload = number("ul_throughput");
    if (!download || !upload || !(*download >= 0) || !(*upload >= 0)) return std::nullopt;
    SpeedTestResult r;
    r.id = QUuid::createUuid();
    r.date = date;
    r.download = *download;
    r.upload = *upload;
    if (const auto v = number("responsiveness"); v && *v > 0) r.responsiveness = v;
    if (const auto v = number("base_rtt"); v && *v > 0) r.idleLatency = v;
    r.server = text("test_endpoint");
    r.interface = text("interface_name");
    return r;
}

}  // namespace NetworkQualityParser

}  // namespace quillmar
