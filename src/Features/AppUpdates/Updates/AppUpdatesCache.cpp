#include "Features/AppUpdates/Shared/AppUpdates.h"

#include "Base/Json.h"

#include <cmath>

// The saved list's coding, apart from the checks so the parsers' checks build
// it alone.

namespace quillmar {

QString rawValue(UpdateSource source) {
    switch (source) {
        case UpdateSource::homebrew: return QStringLiteral("homebrew");
        case UpdateSource::appStore: return QStringLiteral("appStore");
        case UpdateSource::developer: return QStringLiteral("developer");
        case UpdateSource::tools: return QStringLiteral("tools");
    }
    return {};
}

std::optional<UpdateSource> updateSourceFromRaw(const QString& raw) {
    for (auto s :
         {UpdateSource::homebrew, UpdateSource::appStore, UpdateSource::developer, UpdateSource::tools})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

namespace {

// --- cache coding

constexpr double kReferenceEpoch = 978307200.0;  // 2001-01-01 in Unix time

Json dateJson(const QDateTime& d) { return double(d.toMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch; }

std::optional<QDateTime> dateFrom(const Json& j) {
    if (!j.is_number()) throw std::runtime_error("date");
    const double seconds = j.get<double>();
    // Far outside any real date (or not a number): the file is not one of ours.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) throw std::runtime_error("date");
    return QDateTime::fromMSecsSinceEpoch(qRound64((seconds + kReferenceEpoch) * 1000.0));
}

Json updateJson(const AppUpdate& u) {
    Json j = {{"id", u.id.toStdString()},
              {"name", u.name.toStdString()},
              {"source", rawValue(u.source).toStdString()},
              {"installedVersion", u.installedVersion.toStdString()},
              {"availableVersion", u.availableVersion.toStdString()},
              {"brewIsCask", u.brewIsCask}};
    const auto text = [&](const char* k, const std::optional<QString>& v) {
        if (v) j[k] = v->toStdString();
    };
    const auto url = [&](const char* k, const std::optional<QUrl>& v) {
        if (v) j[k] = v->toString(QUrl::FullyEncoded).toStdString();
    };
    text("appPath", u.appPath);
    text("bundleID", u.bundleID);
    text("brewToken", u.brewToken);
    text("notes", u.notes);
    url("notesURL", u.notesURL);
    url("pageURL", u.pageURL);
    url("downloadURL", u.downloadURL);
    if (u.releaseDate) j["releaseDate"] = dateJson(*u.releaseDate);
    text("detail", u.detail);
    text("sha512", u.sha512);
    text("installation", u.installation);
    return j;
}

QString requiredText(const Json& j, const char* k) {
    if (!j.contains(k) || !j[k].is_string()) throw std::runtime_error(k);
    return QString::fromStdString(j[k].get<std::string>());
}

std::optional<QString> optionalText(const Json& j, const char* k) {
    if (!j.contains(k) || j[k].is_null()) return std::nullopt;
    if (!j[k].is_string()) throw std::runtime_error(k);
    return QString::fromStdString(j[k].get<std::string>());
}

std::optional<QUrl> optionalURL(const Json& j, const char* k) {
    const auto text = optionalText(j, k);
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid()) throw std::runtime_error(k);
    return url;
}

AppUpdate updateFrom(const Json& j) {
    if (!j.is_object()) throw std::runtime_error("update");
    AppUpdate u;
    u.id = requiredText(j, "id");
    u.name = requiredText(j, "name");
    const auto source = updateSourceFromRaw(requiredText(j, "source"));
    if (!source) throw std::runtime_error("source");
    u.source = *source;
    u.installedVersion = requiredText(j, "installedVersion");
    u.availableVersion = requiredText(j, "availableVersion");
    if (!j.contains("brewIsCask") || !j["brewIsCask"].is_boolean()) throw std::runtime_error("brewIsCask");
    u.brewIsCask = j["brewIsCask"].get<bool>();
    u.appPath = optionalText(j, "appPath");
    u.bundleID = optionalText(j, "bundleID");
    u.brewToken = optionalText(j, "brewToken");
    u.notes = optionalText(j, "notes");
    u.notesURL = optionalURL(j, "notesURL");
    u.pageURL = optionalURL(j, "pageURL");
    u.downloadURL = optionalURL(j, "downloadURL");
    if (j.contains("releaseDate") && !j["releaseDate"].is_null()) u.releaseDate = dateFrom(j["releaseDate"]);
    u.detail = optionalText(j, "detail");
    u.sha512 = optionalText(j, "sha512");
    u.installation = optionalText(j, "installation");
    return u;
}

}  // namespace

std::optional<AppUpdates::Cache> AppUpdates::decodeCache(const QByteArray& data) {
    if (!jsonWithinLimits(data)) return std::nullopt;
    try {
        const Json j = Json::parse(data.constData(), data.constData() + data.size());
        if (!j.is_object() || !j.contains("updates") || !j["updates"].is_array() || !j.contains("problems") ||
            !j["problems"].is_array())
            return std::nullopt;
        Cache cache;
        for (const Json& u : j["updates"]) cache.updates.push_back(updateFrom(u));
        for (const Json& p : j["problems"]) {
            if (!p.is_string()) return std::nullopt;
            cache.problems << QString::fromStdString(p.get<std::string>());
        }
        if (j.contains("lastChecked") && !j["lastChecked"].is_null())
            cache.lastChecked = dateFrom(j["lastChecked"]);
        return cache;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QByteArray AppUpdates::encodeCache(const Cache& cache) {
    Json j = Json::object();
    Json list = Json::array();
    for (const AppUpdate& u : cache.updates) list.push_back(updateJson(u));
    j["updates"] = list;
    if (cache.lastChecked) j["lastChecked"] = dateJson(*cache.lastChecked);
    Json problems = Json::array();
    for (const QString& p : cache.problems) problems.push_back(p.toStdString());
    j["problems"] = problems;
    return QByteArray::fromStdString(j.dump());
}

}  // namespace quillmar
