#include "Features/Monitor/Network/SpeedTest.h"

#include "Core/Json.h"

#include <cmath>

// The stored form of the speed-test history, apart from the measuring machinery
// so that it builds on its own (the fuzz targets use it as it is).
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
    for (const Json& o : *json) {
        if (!o.is_object()) return std::nullopt;
        SpeedTestResult r;
        const auto id = text(o, "id");
        const auto date = number(o, "date");
        const auto download = number(o, "download");
        const auto upload = number(o, "upload");
        if (!id || !date || !download || !upload) return std::nullopt;
        r.id = QUuid::fromString(*id);
        if (r.id.isNull()) return std::nullopt;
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

}  // namespace quillmar
