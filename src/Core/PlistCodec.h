#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

namespace quillmar {

/// Converts between property lists (XML or binary) and QVariant trees.
/// Types map one to one: Boolean <-> bool, integer <-> qint64, real <-> double,
/// string <-> QString, data <-> QByteArray, date <-> QDateTime (UTC),
/// array <-> QVariantList, dictionary <-> QVariantMap.
namespace PlistCodec {

/// Parses XML or binary property-list data; nullopt when it is not a valid list.
std::optional<QVariant> decode(const QByteArray& data);

/// Encodes a value tree as an XML property list; nullopt for a value that has no
/// property-list form (an invalid QVariant or an unsupported type inside).
std::optional<QByteArray> encodeXml(const QVariant& value);

}  // namespace PlistCodec
}  // namespace quillmar
