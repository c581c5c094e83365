#include "Features/Clipboard/ClipItem.h"

#include "Base/Json.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>
#include <limits>

namespace quillmar {
namespace {

QString wholeNumber(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return QStringLiteral("?");
    return QString::number(qint64(std::trunc(value)));
}

bool containsIgnoringCase(const QString& field, const QString& query) {
    return field.contains(query, Qt::CaseInsensitive);
}

}  // namespace

QString ClipItem::rawValue(Kind kind) {
    switch (kind) {
        case Kind::text: return QStringLiteral("text");
        case Kind::link: return QStringLiteral("link");
        case Kind::image: return QStringLiteral("image");
        case Kind::files: return QStringLiteral("files");
    }
    return {};
}

std::optional<ClipItem::Kind> ClipItem::kindFromRaw(const QString& raw) {
    for (Kind k : {Kind::text, Kind::link, Kind::image, Kind::files})
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

QString ClipItem::title() const {
    switch (kind) {
        case Kind::text:
        case Kind::link:
            return text.value_or(QString()).trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
        case Kind::image:
            if (!imageSize) return QStringLiteral("Image");
            return QStringLiteral("Image · %1×%2")
                .arg(wholeNumber(imageSize->width()), wholeNumber(imageSize->height()));
        case Kind::files: {
            QStringList names;
            for (const QString& path : filePaths.value_or(QStringList())) {
                QString p = path;
                while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
                names.append(QFileInfo(p).fileName());
            }
            if (names.isEmpty()) return QStringLiteral("Files");
            if (names.size() <= 2) return names.join(QStringLiteral(", "));
            return QStringLiteral("%1 and %2 more").arg(names.first()).arg(names.size() - 1);
        }
    }
    return {};
}

bool ClipItem::matches(const QString& query) const {
    if (query.isEmpty()) return true;
    if (text && containsIgnoringCase(*text, query)) return true;
    if (filePaths)
        for (const QString& path : *filePaths)
            if (containsIgnoringCase(path, query)) return true;
    if (kind == Kind::image && (containsIgnoringCase(QStringLiteral("image"), query) ||
                                containsIgnoringCase(QStringLiteral("photo"), query)))
        return true;
    return sourceName && containsIgnoringCase(*sourceName, query);
}

namespace ClipHistoryFile {
namespace {

Json toJson(const ClipItem& item) {
    Json j = Json::object();
    j["id"] = item.id.toString(QUuid::WithoutBraces).toUpper();
    j["kind"] = ClipItem::rawValue(item.kind);
    if (item.text) j["text"] = *item.text;
    if (item.filePaths) {
        Json paths = Json::array();
        for (const QString& p : *item.filePaths) paths.push_back(p);
        j["filePaths"] = paths;
    }
    if (item.imageFile) j["imageFile"] = *item.imageFile;
    if (item.imageSize) j["imageSize"] = Json::array({item.imageSize->width(), item.imageSize->height()});
    j["date"] = double(item.date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceOffset);
    j["isPinned"] = item.isPinned;
    if (item.sourceBundleID) j["sourceBundleID"] = *item.sourceBundleID;
    if (item.sourceName) j["sourceName"] = *item.sourceName;
    if (item.imageBytes) j["imageBytes"] = *item.imageBytes;
    if (item.imageHash) j["imageHash"] = *item.imageHash;
    return j;
}

/// An optional member: missing or null is absent; a wrong type fails the clip.
template <typename Check>
bool optionalMember(const Json& j, const char* key, Check check, const Json** out) {
    *out = nullptr;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!check(*it)) return false;
    *out = &*it;
    return true;
}

std::optional<QString> stringOf(const Json& j) { return QString::fromStdString(j.get<std::string>()); }

std::optional<ClipItem> fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    ClipItem item;
    auto id = j.find("id");
    if (id == j.end() || !id->is_string()) return std::nullopt;
    const QString idText = QString::fromStdString(id->get<std::string>());
    item.id = QUuid::fromString(idText);
    if (item.id.isNull() || idText.size() != 36) return std::nullopt;
    auto kind = j.find("kind");
    if (kind == j.end() || !kind->is_string()) return std::nullopt;
    const auto k = ClipItem::kindFromRaw(QString::fromStdString(kind->get<std::string>()));
    if (!k) return std::nullopt;
    item.kind = *k;
    auto date = j.find("date");
    if (date == j.end() || !date->is_number()) return std::nullopt;
    const double seconds = date->get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
    item.date = QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((seconds + double(kReferenceOffset)) * 1000.0)), Qt::UTC);
    auto pinned = j.find("isPinned");
    if (pinned == j.end() || !pinned->is_boolean()) return std::nullopt;
    item.isPinned = pinned->get<bool>();

    const auto isString = [](const Json& v) { return v.is_string(); };
    const Json* v = nullptr;
    if (!optionalMember(j, "text", isString, &v)) return std::nullopt;
    if (v) item.text = stringOf(*v);
    if (!optionalMember(
            j, "filePaths",
            [](const Json& a) {
                if (!a.is_array()) return false;
                for (const Json& e : a)
                    if (!e.is_string()) return false;
                return true;
            },
            &v))
        return std::nullopt;
    if (v) {
        QStringList paths;
        for (const Json& e : *v) paths.append(QString::fromStdString(e.get<std::string>()));
        item.filePaths = paths;
    }
    if (!optionalMember(j, "imageFile", isString, &v)) return std::nullopt;
    if (v) item.imageFile = stringOf(*v);
    if (!optionalMember(
            j, "imageSize",
            [](const Json& a) {
                return a.is_array() && a.size() == 2 && a[0].is_number() && a[1].is_number();
            },
            &v))
        return std::nullopt;
    if (v) item.imageSize = QSizeF((*v)[0].get<double>(), (*v)[1].get<double>());
    if (!optionalMember(j, "sourceBundleID", isString, &v)) return std::nullopt;
    if (v) item.sourceBundleID = stringOf(*v);
    if (!optionalMember(j, "sourceName", isString, &v)) return std::nullopt;
    if (v) item.sourceName = stringOf(*v);
    if (!optionalMember(
            j, "imageBytes", [](const Json& n) { return n.is_number_integer(); }, &v))
        return std::nullopt;
    if (v) item.imageBytes = v->get<qint64>();
    if (!optionalMember(j, "imageHash", isString, &v)) return std::nullopt;
    if (v) item.imageHash = stringOf(*v);
    // A stored image name is only ever a bare file name; anything else would
    // reach outside the store folder.
    if (item.imageFile && (item.imageFile->isEmpty() || item.imageFile->contains(QLatin1Char('/')) ||
                           item.imageFile->startsWith(QLatin1Char('.'))))
        item.imageFile.reset();
    return item;
}

}  // namespace

QByteArray encode(const std::vector<ClipItem>& items, int* leftOut) {
    std::vector<std::string> parts;
    parts.reserve(items.size());
    for (const ClipItem& item : items) parts.push_back(toJson(item).dump());
    // Pinned clips first, then the newest: a file that loads again beats one that holds everything.
    std::vector<bool> kept(items.size(), false);
    qint64 total = 2;
    for (const bool pinned : {true, false})
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].isPinned == pinned && total + qint64(parts[i].size()) + 1 <= kMaxFileBytes) {
                kept[i] = true;
                total += qint64(parts[i].size()) + 1;
            }
    QByteArray out;
    out.reserve(total);
    out += '[';
    int dropped = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!kept[i]) {
            ++dropped;
            continue;
        }
        if (out.size() > 1) out += ',';
        out.append(parts[i].data(), qsizetype(parts[i].size()));
    }
    out += ']';
    if (leftOut) *leftOut = dropped;
    return out;
}

Decoded decode(const QByteArray& data) {
    Decoded out;
    const std::optional<Json> parsed = parseJson(data);
    if (!parsed || !parsed->is_array()) return out;
    out.readable = true;
    for (const Json& element : *parsed) {
        if (auto item = fromJson(element))
            out.items.push_back(std::move(*item));
        else
            ++out.skipped;
    }
    return out;
}

}  // namespace ClipHistoryFile
}  // namespace quillmar
