#pragma once

#include <QString>
#include <optional>

namespace quillmar {

/// Recognises a single web link and removes tracking parameters from it. Pure
/// functions over strings with fixed tables; safe to call from any thread.
namespace URLCleaner {

/// Whether `text`, trimmed, is exactly one http or https link with a host.
bool isSingleLink(const QString& text);

/// The link without tracking query parameters (and, on the shop's hosts, without
/// its "/ref=" path tail); nullopt when `text` is not a single link. When nothing
/// needed removing the result is the trimmed text, character for character.
std::optional<QString> clean(const QString& text);

}  // namespace URLCleaner
}  // namespace quillmar
