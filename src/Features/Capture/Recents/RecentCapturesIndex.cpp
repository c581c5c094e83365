#include "Features/Capture/Recents/RecentCaptures.h"

#include "Base/Json.h"

#include <QTimeZone>

#include <cmath>

// The index's stored form, apart from the store so that readers of stored data
// (and their fuzzing) need none of the store's machinery.
namespace quillmar {

namespace {

/// Stored dates count seconds from 2001-01-01 00:00 UTC.
constexpr double kRecentsEpoch = 978307200.0;

Json entryJson(const RecentCaptures::Entry& e) {
    Json j;
    j["id"] = RecentCaptures::uuidText(e.id);
    j["date"] = double(e.date.toMSecsSinceEpoch()) / 1000.0 - kRecentsEpoch;
    j["name"] = e.name;
    j["isVideo"] = e.isVideo;
    j["scale"] = e.scale;
    j["path"] = e.path;
    return j;
}

std::optional<RecentCaptures::Entry> entryFrom(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto has = [&](const char* key, auto test) { return j.contains(key) && test(j.at(key)); };
    if (!has("id", [](const Json& v) { return v.is_string(); }) ||
        !has("date", [](const Json& v) { return v.is_number(); }) ||
        !has("name", [](const Json& v) { return v.is_string(); }) ||
        !has("isVideo", [](const Json& v) { return v.is_boolean(); }) ||
        !has("scale", [](const Json& v) { return v.is_number(); }) ||
        !has("path", [](const Json& v) { return v.is_string(); }))
        return std::nullopt;
    RecentCaptures::Entry e;
    e.id = QUuid::fromString(QString::fromStdString(j.at("id").get<std::string>()));
    if (e.id.isNull()) return std::nullopt;
    const double date = j.at("date").get<double>();
    const double scale = j.at("scale").get<double>();
    // Dates beyond some three thousand years either way are no capture's.
    if (!std::isfinite(date) || std::abs(date) > 1e11 || !std::isfinite(scale) || scale <= 0 || scale > 16)
        return std::nullopt;
    e.date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround((date + kRecentsEpoch) * 1000.0)),
                                            QTimeZone::utc());
    e.name = QString::fromStdString(j.at("name").get<std::string>());
    e.isVideo = j.at("isVideo").get<bool>();
    e.scale = scale;
    e.path = QString::fromStdString(j.at("path").get<std::string>());
    if (e.path.isEmpty()) return std::nullopt;
    return e;
}

}  // namespace

QString RecentCaptures::uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QString RecentCaptures::fileName(const QUuid& id) { return uuidText(id) + QStringLiteral(".png"); }

QByteArray RecentCaptures::encodeIndex(const std::vector<Entry>& entries) {
    Json array = Json::array();
    for (const Entry& e : entries) array.push_back(entryJson(e));
    // A solidus only ever occurs inside JSON strings, where "\/" reads as "/".
    return toBytes(array).replace('/', "\\/");
}

std::optional<std::vector<RecentCaptures::Entry>> RecentCaptures::decodeIndex(const QByteArray& bytes) {
    const std::optional<Json> json = parseJson(bytes);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<Entry> out;
    for (const Json& element : *json) {
        if (std::optional<Entry> e = entryFrom(element)) out.push_back(std::move(*e));
    }
    return out;
}

}  // namespace quillmar
