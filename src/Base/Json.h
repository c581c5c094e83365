#pragma once

// JSON coding throughout the application: nlohmann/json, with Qt strings coded as UTF-8.
#include <nlohmann/json.hpp>

#include "Base/DecodeLimits.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillmar {
using Json = nlohmann::ordered_json;

/// Whether JSON text stays within the decoding limits: containers nested at
/// most `DecodeLimits::maxDepth` deep and at most `DecodeLimits::maxElements`
/// values. A linear scan that tracks strings, so brackets inside them do not count.
inline bool jsonWithinLimits(const QByteArray& bytes) {
    int depth = 0;
    qsizetype elements = 1;
    bool inString = false, escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > DecodeLimits::maxDepth) return false;
                break;
            case ']':
            case '}': --depth; break;
            case ',': break;
            default: continue;
        }
        if (c != '"' && c != ']' && c != '}' && ++elements > DecodeLimits::maxElements) return false;
    }
    return true;
}

/// Parses JSON bytes; nullopt for anything that is not valid JSON or that
/// exceeds the decoding limits.
inline std::optional<Json> parseJson(const QByteArray& bytes) {
    if (!jsonWithinLimits(bytes)) return std::nullopt;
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
