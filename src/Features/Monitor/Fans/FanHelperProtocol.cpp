#include "Features/Monitor/Fans/FanHelperProtocol.h"

#include <cmath>

namespace quillmar {

namespace {

/// An integer that JSON carries as a whole number; fractions and other types are refused.
std::optional<int> wholeNumber(const Json& j) {
    if (j.is_number_integer()) {
        const auto v = j.get<int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        return int(v);
    }
    return std::nullopt;
}

/// The one key of `object` among `cases`; none when there is not exactly one.
std::optional<std::string> singleCase(const Json& object, std::initializer_list<const char*> cases) {
    if (!object.is_object()) return std::nullopt;
    std::optional<std::string> found;
    for (const char* name : cases) {
        if (!object.contains(name)) continue;
        if (found) return std::nullopt;
        found = name;
    }
    return found;
}

}  // namespace

Json FanJson::encode(const FanCurve& curve) {
    Json points = Json::array();
    for (const auto& p : curve.points) points.push_back({{"temperature", p.temperature}, {"level", p.level}});
    return {{"source", FanCurveSources::rawValue(curve.source).toStdString()}, {"points", points}};
}

Json FanJson::encode(const FanConfiguration& c) {
    if (auto* m = c.asManual()) return {{"manual", {{"level", m->level}}}};
    Json list = Json::array();
    for (const auto& curve : *c.asCurves()) list.push_back(encode(curve));
    return {{"curves", {{"_0", list}}}};
}

std::optional<FanCurve> FanJson::decodeCurve(const Json& j) {
    if (!j.is_object() || !j.contains("source") || !j["source"].is_string() || !j.contains("points") ||
        !j["points"].is_array())
        return std::nullopt;
    auto source = FanCurveSources::fromRaw(QString::fromStdString(j["source"].get<std::string>()));
    if (!source) return std::nullopt;
    FanCurve curve{*source, {}};
    for (const auto& p : j["points"]) {
        if (!p.is_object() || !p.contains("temperature") || !p["temperature"].is_number() ||
            !p.contains("level"))
            return std::nullopt;
        auto level = wholeNumber(p["level"]);
        if (!level) return std::nullopt;
        curve.points.push_back({p["temperature"].get<double>(), *level});
    }
    return curve;
}

std::optional<FanConfiguration> FanJson::decodeConfiguration(const Json& j) {
    auto key = singleCase(j, {"manual", "curves"});
    if (!key) return std::nullopt;
    const Json& inner = j[*key];
    if (!inner.is_object()) return std::nullopt;
    if (*key == "manual") {
        if (!inner.contains("level")) return std::nullopt;
        auto level = wholeNumber(inner["level"]);
        if (!level) return std::nullopt;
        return FanConfiguration::manual(*level);
    }
    if (!inner.contains("_0") || !inner["_0"].is_array()) return std::nullopt;
    std::vector<FanCurve> curves;
    for (const auto& c : inner["_0"]) {
        auto curve = decodeCurve(c);
        if (!curve) return std::nullopt;
        curves.push_back(std::move(*curve));
    }
    return FanConfiguration::curves(std::move(curves));
}

QByteArray FanHelperRequest::encoded() const {
    Json j;
    switch (kind) {
        case Kind::status: j = {{"status", Json::object()}}; break;
        case Kind::heartbeat: j = {{"heartbeat", Json::object()}}; break;
        case Kind::restore: j = {{"restore", Json::object()}}; break;
        case Kind::apply:
            j = {{"apply", {{"_0", FanJson::encode(configuration.value_or(FanConfiguration::manual(0)))}}}};
            break;
    }
    return toBytes(j);
}

std::optional<FanHelperRequest> FanHelperRequest::decode(const QByteArray& data) {
    auto json = parseJson(data);
    if (!json) return std::nullopt;
    auto key = singleCase(*json, {"status", "apply", "heartbeat", "restore"});
    if (!key) return std::nullopt;
    const Json& inner = (*json)[*key];
    if (!inner.is_object()) return std::nullopt;
    if (*key == "status") return of(Kind::status);
    if (*key == "heartbeat") return of(Kind::heartbeat);
    if (*key == "restore") return of(Kind::restore);
    if (!inner.contains("_0")) return std::nullopt;
    auto configuration = FanJson::decodeConfiguration(inner["_0"]);
    if (!configuration) return std::nullopt;
    return apply(std::move(*configuration));
}

QByteArray FanHelperResponse::encoded() const {
    Json j = {{"ok", ok}, {"controlling", controlling}};
    if (level) j["level"] = *level;
    if (message) j["message"] = message->toStdString();
    return toBytes(j);
}

std::optional<FanHelperResponse> FanHelperResponse::decode(const QByteArray& data) {
    auto json = parseJson(data);
    if (!json || !json->is_object()) return std::nullopt;
    const Json& j = *json;
    if (!j.contains("ok") || !j["ok"].is_boolean() || !j.contains("controlling") ||
        !j["controlling"].is_boolean())
        return std::nullopt;
    FanHelperResponse r{j["ok"].get<bool>(), j["controlling"].get<bool>(), std::nullopt, std::nullopt};
    if (j.contains("level")) {
        auto level = wholeNumber(j["level"]);
        if (!level) return std::nullopt;
        r.level = level;
    }
    if (j.contains("message")) {
        if (!j["message"].is_string()) return std::nullopt;
        r.message = QString::fromStdString(j["message"].get<std::string>());
    }
    return r;
}

}  // namespace quillmar
