#pragma once

#include "Base/Json.h"
#include "Features/Monitor/Fans/FanConfiguration.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmar {

/// One request to the fan service. Messages travel as one JSON object per line.
struct FanHelperRequest {
    enum class Kind { status, apply, heartbeat, restore };
    Kind kind = Kind::status;
    std::optional<FanConfiguration> configuration;  ///< with `apply` only
    bool operator==(const FanHelperRequest&) const = default;

    static FanHelperRequest apply(FanConfiguration c) { return {Kind::apply, std::move(c)}; }
    static FanHelperRequest of(Kind kind) { return {kind, std::nullopt}; }

    QByteArray encoded() const;
    /// None for anything but exactly one known key with an object value.
    static std::optional<FanHelperRequest> decode(const QByteArray& data);
};

struct FanHelperResponse {
    bool ok = false;
    bool controlling = false;
    std::optional<int> level;
    std::optional<QString> message;
    bool operator==(const FanHelperResponse&) const = default;

    QByteArray encoded() const;
    /// Requires "ok" and "controlling"; "level" and "message" may be missing.
    static std::optional<FanHelperResponse> decode(const QByteArray& data);
};

namespace FanJson {
Json encode(const FanCurve& curve);
Json encode(const FanConfiguration& configuration);
/// None for every shape the protocol does not allow (and for two or no case keys).
std::optional<FanCurve> decodeCurve(const Json& json);
std::optional<FanConfiguration> decodeConfiguration(const Json& json);
}  // namespace FanJson

}  // namespace quillmar
