#include "Features/Input/System/PointerAcceleration.h"

#include "Base/Json.h"

#include <cmath>

using namespace Qt::StringLiterals;

// The journal's reading and writing, apart from the device work so the
// parsers' checks build it alone.

namespace quillmar::AccelerationWork {
namespace {

/// The keys a journal may name: the ones this service ever writes.
bool knownKey(const QString& key) { return key == kLinearKey || key == kMouseKey; }
bool knownKind(const QString& kind) { return kind == u"bool"_s || kind == u"double"_s || kind == u"int"_s; }

}  // namespace

QByteArray encode(const Journal& journal) {
    Json entries = Json::array();
    for (const Entry& e : journal.entries) {
        Json j = Json::object();
        j["registryID"] = e.registryID;
        j["identity"] = e.identity.toStdString();
        j["key"] = e.key.toStdString();
        j["kind"] = e.kind.toStdString();
        j["value"] = e.value;
        if (e.vendor) j["vendor"] = *e.vendor;
        if (e.product) j["product"] = *e.product;
        if (e.location) j["location"] = *e.location;
        if (!e.name.isEmpty()) j["name"] = e.name.toStdString();
        entries.push_back(std::move(j));
    }
    Json root = Json::object();
    root["bootTime"] = journal.bootTime;
    root["entries"] = std::move(entries);
    return toBytes(root);
}

std::optional<Journal> decode(const QByteArray& data) {
    const auto root = parseJson(data);
    if (!root || !root->is_object() || !root->contains("bootTime") || !root->contains("entries"))
        return std::nullopt;
    const Json& boot = root->at("bootTime");
    const Json& list = root->at("entries");
    if (!boot.is_number_integer() || !list.is_array()) return std::nullopt;
    Journal journal;
    journal.bootTime = boot.get<int64_t>();
    for (const Json& j : list) {
        // One bad entry is left out; the others still go back.
        if (!j.is_object()) continue;
        const auto str = [&j](const char* k) -> std::optional<QString> {
            if (!j.contains(k) || !j.at(k).is_string()) return std::nullopt;
            return QString::fromStdString(j.at(k).get<std::string>());
        };
        const auto optInt = [&j](const char* k, bool& ok) -> std::optional<int64_t> {
            if (!j.contains(k)) return std::nullopt;
            if (!j.at(k).is_number_integer()) {
                ok = false;
                return std::nullopt;
            }
            return j.at(k).get<int64_t>();
        };
        if (!j.contains("registryID") || !j.at("registryID").is_number_unsigned()) {
            if (!(j.contains("registryID") && j.at("registryID").is_number_integer() &&
                  j.at("registryID").get<int64_t>() >= 0))
                continue;
        }
        const auto identity = str("identity"), key = str("key"), kind = str("kind");
        if (!identity || !key || !kind || !j.contains("value") || !j.at("value").is_number()) continue;
        if (!knownKey(*key) || !knownKind(*kind)) continue;
        bool ok = true;
        Entry e;
        e.registryID = j.at("registryID").get<uint64_t>();
        e.identity = *identity;
        e.key = *key;
        e.kind = *kind;
        e.value = j.at("value").get<double>();
        e.vendor = optInt("vendor", ok);
        e.product = optInt("product", ok);
        e.location = optInt("location", ok);
        e.name = str("name").value_or(QString());
        if (!ok || !std::isfinite(e.value)) continue;
        journal.entries.push_back(std::move(e));
    }
    return journal;
}

}  // namespace quillmar::AccelerationWork
