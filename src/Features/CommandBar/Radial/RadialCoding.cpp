#include "Features/CommandBar/Radial/RadialStore.h"

#include "Base/Json.h"
#include "Core/ShortcutStore.h"

using namespace Qt::StringLiterals;

namespace quillmar {

// ---------------------------------------------------------------- slices

const std::vector<RadialSlice::Kind>& RadialSlice::allKinds() {
    static const std::vector<Kind> kinds{Kind::app,  Kind::file, Kind::folder, Kind::url,
                                         Kind::tool, Kind::keys, Kind::submenu};
    return kinds;
}

QString RadialSlice::rawValue(Kind kind) {
    switch (kind) {
        case Kind::app: return u"app"_s;
        case Kind::file: return u"file"_s;
        case Kind::folder: return u"folder"_s;
        case Kind::url: return u"url"_s;
        case Kind::tool: return u"tool"_s;
        case Kind::keys: return u"keys"_s;
        case Kind::submenu: return u"submenu"_s;
    }
    return {};
}

std::optional<RadialSlice::Kind> RadialSlice::kindFromRaw(const QString& raw) {
    for (Kind k : allKinds())
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

// ---------------------------------------------------------------- coding

namespace {

constexpr const char* kSymbolKey = "symbol";

Json encodeSlice(const RadialSlice& slice) {
    if (slice.isUnknown())
        if (auto record = parseJson(slice.unknownRecord)) return std::move(*record);
    Json j = Json::object();
    j["id"] = slice.id.toString(QUuid::WithoutBraces).toUpper();
    j["kind"] = RadialSlice::rawValue(slice.kind);
    j["title"] = slice.title;
    j["value"] = slice.value;
    if (slice.symbol) j[kSymbolKey] = *slice.symbol;
    if (slice.keys) j["keys"] = Json::parse(ShortcutStore::encode(*slice.keys).toStdString());
    Json children = Json::array();
    for (const RadialSlice& child : slice.children) children.push_back(encodeSlice(child));
    j["children"] = std::move(children);
    return j;
}

std::optional<QString> stringAt(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QUuid> uuidAt(const Json& j) {
    const auto text = stringAt(j, "id");
    if (!text) return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull()) return std::nullopt;
    return id;
}

std::optional<RadialSlice> decodeSlice(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    RadialSlice slice;
    const auto kind = stringAt(j, "kind");
    if (kind && !RadialSlice::kindFromRaw(*kind)) {
        // A kind of a later version: kept whole, shown by its title in the settings.
        slice.unknownRecord = toBytes(j);
        // The same identity at every reading, also for a record without a usable one.
        slice.id = uuidAt(j).value_or(QUuid::createUuidV5(QUuid(), slice.unknownRecord));
        slice.title = stringAt(j, "title").value_or(QString());
        return slice;
    }
    const auto id = uuidAt(j);
    const auto title = stringAt(j, "title");
    const auto value = stringAt(j, "value");
    auto children = j.find("children");
    if (!id || !kind || !title || !value || children == j.end() || !children->is_array()) return std::nullopt;
    const auto parsedKind = RadialSlice::kindFromRaw(*kind);
    if (!parsedKind) return std::nullopt;
    slice.id = *id;
    slice.kind = *parsedKind;
    slice.title = *title;
    slice.value = *value;
    if (auto symbol = j.find(kSymbolKey); symbol != j.end() && !symbol->is_null()) {
        if (!symbol->is_string()) return std::nullopt;
        slice.symbol = QString::fromStdString(symbol->get<std::string>());
    }
    if (auto keys = j.find("keys"); keys != j.end() && !keys->is_null()) {
        const auto shortcut = ShortcutStore::decode(QByteArray::fromStdString(keys->dump()));
        if (!shortcut) return std::nullopt;
        slice.keys = shortcut;
    }
    for (const Json& child : *children) {
        auto decoded = decodeSlice(child);
        if (!decoded) return std::nullopt;
        slice.children.push_back(std::move(*decoded));
    }
    return slice;
}

std::optional<RadialProfile> decodeProfile(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto id = uuidAt(j);
    const auto name = stringAt(j, "name");
    auto bundleIDs = j.find("bundleIDs");
    auto slices = j.find("slices");
    if (!id || !name || bundleIDs == j.end() || !bundleIDs->is_array() || slices == j.end() ||
        !slices->is_array())
        return std::nullopt;
    RadialProfile profile;
    profile.id = *id;
    profile.name = *name;
    for (const Json& b : *bundleIDs) {
        if (!b.is_string()) return std::nullopt;
        profile.bundleIDs << QString::fromStdString(b.get<std::string>());
    }
    for (const Json& s : *slices) {
        auto slice = decodeSlice(s);
        if (!slice) return std::nullopt;
        profile.slices.push_back(std::move(*slice));
    }
    return profile;
}

}  // namespace

QByteArray RadialCoding::encode(const std::vector<RadialProfile>& profiles) {
    Json list = Json::array();
    for (const RadialProfile& p : profiles) {
        Json j = Json::object();
        j["id"] = p.id.toString(QUuid::WithoutBraces).toUpper();
        j["name"] = p.name;
        Json ids = Json::array();
        for (const QString& b : p.bundleIDs) ids.push_back(b);
        j["bundleIDs"] = std::move(ids);
        Json slices = Json::array();
        for (const RadialSlice& s : p.slices) slices.push_back(encodeSlice(s));
        j["slices"] = std::move(slices);
        list.push_back(std::move(j));
    }
    return toBytes(list);
}

std::optional<RadialCoding::Decoded> RadialCoding::decode(const QByteArray& data) {
    const auto json = parseJson(data);
    if (!json || !json->is_array()) return std::nullopt;
    Decoded out;
    Json damaged = Json::array();
    for (const Json& j : *json) {
        if (auto profile = decodeProfile(j)) {
            out.profiles.push_back(std::move(*profile));
            continue;
        }
        if (damaged.empty() && out.profiles.empty()) out.defaultDamaged = true;
        damaged.push_back(j);
    }
    out.damagedCount = int(damaged.size());
    if (!damaged.empty()) out.damaged = toBytes(damaged);
    return out;
}

}  // namespace quillmar
