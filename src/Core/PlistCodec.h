#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace quillmar {

/// Converts between property lists (XML or binary) and QVariant trees.
/// Types map one to one: Boolean <-> bool, integer <-> qint64, real <-> double,
/// string <-> QString, data <-> QByteArray, date <-> QDateTime (UTC),
/// array <-> QVariantList, dictionary <-> QVariantMap.
namespace PlistCodec {

/// Parses XML or binary property-list data; nullopt when it is not a valid list,
/// or when it nests deeper or holds more values than `DecodeLimits` allow.
std::optional<QVariant> decode(const QByteArray& data);

/// An XML property list whose top dictionary has members nested deeper than
/// `DecodeLimits` allow, without those members (their keys go to `keys`), so
/// the rest can be decoded. Anything else comes back unchanged with no keys.
QByteArray withoutTooDeepMembers(const QByteArray& data, QStringList* keys);

/// Encodes a value tree as an XML property list; nullopt for a value that has no
/// property-list form (an invalid QVariant or an unsupported type inside) or
/// that nests deeper than `decode` would read back. The output grows with the
/// data, not with its depth: indentation stops growing after a few levels.
std::optional<QByteArray> encodeXml(const QVariant& value);

/// Whether `encodeXml` can write the value within `levels` levels (a leaf is
/// one level): only property-list types, no NUL in strings or keys.
bool canEncode(const QVariant& value, int levels);

}  // namespace PlistCodec
}  // namespace quillmar
