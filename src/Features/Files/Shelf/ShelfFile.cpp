// Reading and writing the shelf file: parsing only, so it builds on its own.
#include "Base/Json.h"
#include "Features/Files/Shelf/ShelfItem.h"

#include <cmath>

namespace quillmar {

namespace {

/// Seconds between the Unix epoch and the 2001 reference date the file counts from.
constexpr double kReferenceOffset = 978307200.0;

/// A present optional string, or absent for a missing key or null; false for any other type.
bool readOptional(const Json& object, const char* key, std::optional<QString>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

std::optional<ShelfItem> decodeItem(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto id = object.find("id");
    const auto kind = object.find("kind");
    const auto generated = object.find("isGenerated");
    const auto added = object.find("added");
    if (id == object.end() || !id->is_string() || kind == object.end() || !kind->is_string() ||
        generated == object.end() || !generated->is_boolean() || added == object.end() || !added->is_number())
        return std::nullopt;
    ShelfItem item;
    item.id = QUuid::fromString(QString::fromStdString(id->get<std::string>()));
    if (item.id.isNull()) return std::nullopt;
    const std::optional<ShelfItem::Kind> k =
        ShelfItem::kindFromRaw(QString::fromStdString(kind->get<std::string>()));
    if (!k) return std::nullopt;
    item.kind = *k;
    item.isGenerated = generated->get<bool>();
    const double seconds = added->get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) return std::nullopt;
    item.added =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kReferenceOffset) * 1000.0)), Qt::UTC);
    std::optional<QString> bookmark;
    if (!readOptional(object, "path", item.path) || !readOptional(object, "text", item.text) ||
        !readOptional(object, "name", item.name) || !readOptional(object, "bookmark", bookmark))
        return std::nullopt;
    if (bookmark) {
        const auto decoded =
            QByteArray::fromBase64Encoding(bookmark->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        item.bookmark = *decoded;
    }
    return item;
}

}  // namespace

QString ShelfItem::rawValue(Kind kind) {
    switch (kind) {
        case Kind::file: return QStringLiteral("file");
        case Kind::text: return QStringLiteral("text");
        case Kind::link: return QStringLiteral("link");
    }
    return {};
}

std::optional<ShelfItem::Kind> ShelfItem::kindFromRaw(const QString& raw) {
    for (Kind k : {Kind::file, Kind::text, Kind::link})
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

namespace ShelfFile {

std::optional<Decoded> decode(const QByteArray& bytes) {
    const std::optional<Json> json = parseJson(bytes);
    if (!json || !json->is_array()) return std::nullopt;
    Decoded out;
    for (const Json& element : *json) {
        if (std::optional<ShelfItem> item = decodeItem(element))
            out.items.push_back(std::move(*item));
        else
            ++out.unreadable;
    }
    return out;
}

QByteArray encode(const std::vector<ShelfItem>& items) {
    Json array = Json::array();
    for (const ShelfItem& item : items) {
        Json o = Json::object();
        o["id"] = item.id.toString(QUuid::WithoutBraces).toUpper();
        o["kind"] = ShelfItem::rawValue(item.kind);
        if (item.path) o["path"] = *item.path;
        if (item.bookmark) o["bookmark"] = QString::fromLatin1(item.bookmark->toBase64());
        if (item.text) o["text"] = *item.text;
        if (item.name) o["name"] = *item.name;
        o["isGenerated"] = item.isGenerated;
        o["added"] = double(item.added.toMSecsSinceEpoch()) / 1000.0 - kReferenceOffset;
        array.push_back(std::move(o));
    }
    return toBytes(array);
}

}  // namespace ShelfFile

}  // namespace quillmar
