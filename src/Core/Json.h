#pragma once

// JSON coding throughout the application: nlohmann/json, with Qt strings coded as UTF-8.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillmar {
using Json = nlohmann::ordered_json;

/// Parses JSON bytes; nullopt for anything that is not valid JSON.
inline std::optional<Json> parseJson(const QByteArray& bytes) {
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

inline QByteArray toBytes(const Json& j) { return QByteArray::fromStdString(j.dump()); }
}  // namespace quillmar

NLOHMANN_JSON_NAMESPACE_BEGIN
template <>
struct adl_serializer<QString> {
    template <typename J>
    static void to_json(J& j, const QString& s) {
        j = s.toStdString();
    }
    template <typename J>
    static void from_json(const J& j, QString& s) {
        s = QString::fromStdString(j.template get<std::string>());
    }
};
NLOHMANN_JSON_NAMESPACE_END
