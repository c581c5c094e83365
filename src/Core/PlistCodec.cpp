#include "Core/PlistCodec.h"

#include "Base/DecodeLimits.h"

#include <plist/plist.h>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace quillmar::PlistCodec {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00 UTC.
constexpr qint64 kReferenceEpoch = 978307200;
// Indentation stops growing here, so deep values cost the same per line as shallow ones.
constexpr int kMaxIndent = 8;

/// The XML form within the limits: a tolerant scan of the tags (comments,
/// processing instructions, declarations and character data skipped), so that
/// deep nesting is refused before any tree is built.
bool xmlWithinLimits(const QByteArray& data) {
    // XML has no NUL; the library would keep one inside a string and then fail on it.
    if (data.contains('\0')) return false;
    int depth = 0;
    qsizetype elements = 0;
    qsizetype i = 0;
    const qsizetype n = data.size();
    const auto skipTo = [&](const char* end, qsizetype from) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(qstrlen(end));
    };
    while ((i = data.indexOf('<', i)) >= 0) {
        if (data.mid(i, 4) == "<!--") {
            i = skipTo("-->", i + 4);
        } else if (data.mid(i, 9) == "<![CDATA[") {
            i = skipTo("]]>", i + 9);
        } else if (i + 1 < n && (data[i + 1] == '?' || data[i + 1] == '!')) {
            i = skipTo(">", i + 2);
        } else {
            const qsizetype close = data.indexOf('>', i + 1);
            if (close < 0) return true;  // unterminated: the parser refuses it
            if (data[i + 1] == '/') {
                --depth;
            } else {
                ++elements;
                // Leaves count as a level, written empty or not; the plist
                // element wraps the top value, so values sit one level lower.
                const bool empty = data[close - 1] == '/';
                if (depth + 1 > DecodeLimits::maxDepth + 1) return false;
                if (!empty) ++depth;
            }
            if (elements > DecodeLimits::maxElements) return false;
            i = close + 1;
        }
    }
    return true;
}

/// The text of a key element's content with XML's escapes read.
QString keyText(QByteArrayView raw) {
    QString text = QString::fromUtf8(raw);
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : kEntities) text.replace(QLatin1String(entity), QLatin1String(plain));
    return text;
}

uint64_t readBigEndian(const uchar* p, int size) {
    uint64_t v = 0;
    for (int k = 0; k < size; ++k) v = (v << 8) | p[k];
    return v;
}

/// The binary form within the limits: walks the object graph from the top
/// object without recursion, checking every offset and reference on the way.
/// A graph that shares objects counts each visit, so a blow-up through shared
/// references is refused like a large document.
bool binaryWithinLimits(const QByteArray& data) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const uint64_t n = uint64_t(data.size());
    if (n < 8 + 32) return false;
    const uchar* trailer = p + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const uint64_t objects = readBigEndian(trailer + 8, 8);
    const uint64_t top = readBigEndian(trailer + 16, 8);
    const uint64_t table = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (objects == 0 || objects > uint64_t(DecodeLimits::maxElements) || top >= objects) return false;
    if (table < 8 || table > n - 32 || objects * uint64_t(offsetSize) > n - 32 - table) return false;
    std::vector<std::pair<uint64_t, int>> stack{{top, 1}};
    qsizetype visits = 0;
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        if (++visits > DecodeLimits::maxElements || depth > DecodeLimits::maxDepth) return false;
        const uint64_t offset = readBigEndian(p + table + index * uint64_t(offsetSize), offsetSize);
        if (offset < 8 || offset >= table) return false;
        const int type = p[offset] >> 4;
        // Containers, data and strings carry a count, extended by an integer when it is 15 or more.
        if (type != 0x4 && type != 0x5 && type != 0x6 && type != 0xA && type != 0xC && type != 0xD) continue;
        uint64_t count = p[offset] & 0xF;
        uint64_t at = offset + 1;
        if (count == 0xF) {
            if (at >= table || (p[at] >> 4) != 0x1 || (p[at] & 0xF) > 3) return false;
            const int size = 1 << (p[at] & 0xF);
            if (at + 1 + uint64_t(size) > table) return false;
            count = readBigEndian(p + at + 1, size);
            at += 1 + uint64_t(size);
        }
        if (type == 0x4) continue;
        if (type == 0x5 || type == 0x6) {
            // A NUL inside a string or key has no form in the library's strings (nor in XML).
            const uint64_t unit = type == 0x6 ? 2 : 1;
            if (count > table || count * unit > table - at) return false;
            for (uint64_t k = 0; k < count; ++k)
                if (readBigEndian(p + at + k * unit, int(unit)) == 0) return false;
            continue;
        }
        if (count > uint64_t(DecodeLimits::maxElements)) return false;
        const uint64_t refs = type == 0xD ? count * 2 : count;
        if (refs * uint64_t(refSize) > table - at) return false;
        for (uint64_t r = 0; r < refs; ++r) {
            const uint64_t child = readBigEndian(p + at + r * uint64_t(refSize), refSize);
            if (child >= objects) return false;
            stack.emplace_back(child, depth + 1);
        }
        if (stack.size() > size_t(DecodeLimits::maxElements)) return false;
    }
    return true;
}

bool withinLimits(const QByteArray& data) {
    return data.startsWith("bplist") ? binaryWithinLimits(data) : xmlWithinLimits(data);
}

std::optional<QVariant> toVariant(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return QVariant(b != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return QVariant(static_cast<qint64>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return QVariant(v);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            QString str = QString::fromUtf8(s ? s : "");
            free(s);
            return QVariant(str);
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t len = 0;
            plist_get_data_val(node, &d, &len);
            QByteArray bytes(d, static_cast<qsizetype>(len));
            free(d);
            return QVariant(bytes);
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            const qint64 ms = (static_cast<qint64>(sec) + kReferenceEpoch) * 1000 + usec / 1000;
            return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                auto item = toVariant(plist_array_get_item(node, i));
                if (!item) return std::nullopt;
                list.append(*item);
            }
            return QVariant(list);
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            char* key = nullptr;
            plist_t value = nullptr;
            bool ok = true;
            while (true) {
                plist_dict_next_item(node, it, &key, &value);
                if (!key) break;
                auto v = value ? toVariant(value) : std::nullopt;
                if (v)
                    map.insert(QString::fromUtf8(key), *v);
                else
                    ok = false;
                free(key);
                key = nullptr;
            }
            free(it);
            if (!ok) return std::nullopt;
            return QVariant(map);
        }
        default: return std::nullopt;
    }
}

void appendEscaped(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

void appendReal(QByteArray& out, double v) {
    if (std::isnan(v))
        out += "nan";
    else if (std::isinf(v))
        out += v > 0 ? "+infinity" : "-infinity";
    else
        out += QByteArray::number(v, 'g', 17);
}

/// Writes one value at `depth` (0 for the top value); false for a value with no
/// property-list form.
bool appendValue(QByteArray& out, const QVariant& v, int depth) {
    if (depth >= DecodeLimits::maxDepth) return false;
    const QByteArray indent(std::min(depth, kMaxIndent), '\t');
    out += indent;
    switch (v.typeId()) {
        case QMetaType::Bool: out += v.toBool() ? "<true/>" : "<false/>"; break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort: out += "<integer>" + QByteArray::number(v.toLongLong()) + "</integer>"; break;
        case QMetaType::ULongLong:
            out += "<integer>" + QByteArray::number(v.toULongLong()) + "</integer>";
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            out += "<real>";
            appendReal(out, v.toDouble());
            out += "</real>";
            break;
        case QMetaType::QString:
            if (v.toString().contains(QChar(0))) return false;
            out += "<string>";
            appendEscaped(out, v.toString());
            out += "</string>";
            break;
        case QMetaType::QByteArray: out += "<data>" + v.toByteArray().toBase64() + "</data>"; break;
        case QMetaType::QDateTime: {
            // Whole seconds, as the format keeps them.
            const qint64 ms = v.toDateTime().toMSecsSinceEpoch();
            const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
            // The format's readers take only the "Z" form of UTC, never "+00:00".
            out += "<date>" +
                   QDateTime::fromSecsSinceEpoch(sec, QTimeZone::utc())
                       .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
                       .toLatin1() +
                   "</date>";
            break;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = v.toList();
            if (list.isEmpty()) {
                out += "<array/>";
                break;
            }
            out += "<array>\n";
            for (const QVariant& item : list)
                if (!appendValue(out, item, depth + 1)) return false;
            out += indent + "</array>";
            break;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            if (map.isEmpty()) {
                out += "<dict/>";
                break;
            }
            out += "<dict>\n";
            const QByteArray inner(std::min(depth + 1, kMaxIndent), '\t');
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (it.key().contains(QChar(0))) return false;
                out += inner + "<key>";
                appendEscaped(out, it.key());
                out += "</key>\n";
                if (!appendValue(out, it.value(), depth + 1)) return false;
            }
            out += indent + "</dict>";
            break;
        }
        default: return false;
    }
    out += '\n';
    return true;
}

}  // namespace

QByteArray withoutTooDeepMembers(const QByteArray& data, QStringList* keys) {
    if (data.startsWith("bplist") || data.contains('\0')) return data;
    // The same scan as the limit check, remembering where each member of the
    // top dictionary (depth 2: inside <plist> and <dict>) starts and ends.
    struct Cut {
        qsizetype from, to;
        QString key;
    };
    std::vector<Cut> cuts;
    int depth = 0;
    bool topIsDict = false;
    qsizetype memberStart = -1;  // the member's <key> element
    QString memberKey;
    bool memberTooDeep = false;
    bool inValue = false;
    qsizetype i = 0;
    const qsizetype n = data.size();
    const auto skipTo = [&](const char* end, qsizetype from) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(qstrlen(end));
    };
    const auto endMember = [&](qsizetype end) {
        if (memberTooDeep && memberStart >= 0) cuts.push_back({memberStart, end, memberKey});
        memberStart = -1;
        memberTooDeep = false;
        inValue = false;
    };
    while ((i = data.indexOf('<', i)) >= 0) {
        if (data.mid(i, 4) == "<!--") {
            i = skipTo("-->", i + 4);
            continue;
        }
        if (data.mid(i, 9) == "<![CDATA[") {
            i = skipTo("]]>", i + 9);
            continue;
        }
        if (i + 1 < n && (data[i + 1] == '?' || data[i + 1] == '!')) {
            i = skipTo(">", i + 2);
            continue;
        }
        const qsizetype close = data.indexOf('>', i + 1);
        if (close < 0) return data;
        const bool closing = data[i + 1] == '/';
        const bool empty = !closing && data[close - 1] == '/';
        if (closing) {
            --depth;
            if (depth == 2 && inValue) endMember(close + 1);
        } else {
            if (depth == 1) topIsDict = data.mid(i, 5) == "<dict";
            if (depth == 2 && topIsDict) {
                if (data.mid(i, 5) == "<key>") {
                    const qsizetype end = data.indexOf("</key>", close + 1);
                    if (end < 0) return data;
                    memberStart = i;
                    memberKey = keyText(QByteArrayView(data).sliced(close + 1, end - close - 1));
                    i = end + 6;  // the key and its closing tag, depth unchanged
                    continue;
                }
                inValue = true;
            }
            if (depth + 1 > DecodeLimits::maxDepth + 1) memberTooDeep = true;
            if (!empty) ++depth;
            if (depth == 2 && inValue && empty) endMember(close + 1);
        }
        i = close + 1;
    }
    if (cuts.empty()) return data;
    QByteArray out;
    out.reserve(n);
    qsizetype from = 0;
    for (const Cut& cut : cuts) {
        out += QByteArrayView(data).sliced(from, cut.from - from);
        from = cut.to;
        if (keys) keys->append(cut.key);
    }
    out += QByteArrayView(data).sliced(from);
    return out;
}

std::optional<QVariant> decode(const QByteArray& data) {
    if (data.isEmpty() || !withinLimits(data)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    auto result = toVariant(root);
    plist_free(root);
    return result;
}

std::optional<QByteArray> encodeXml(const QVariant& value) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!appendValue(out, value, 0)) return std::nullopt;
    out += "</plist>\n";
    return out;
}

bool canEncode(const QVariant& value, int levels) {
    if (levels < 1) return false;
    switch (value.typeId()) {
        case QMetaType::QString: return !value.toString().contains(QChar(0));
        case QMetaType::QStringList: {
            const QStringList list = value.toStringList();
            return levels >= 2 && std::none_of(list.begin(), list.end(),
                                               [](const QString& s) { return s.contains(QChar(0)); });
        }
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            return std::all_of(list.begin(), list.end(),
                               [&](const QVariant& item) { return canEncode(item, levels - 1); });
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (it.key().contains(QChar(0)) || !canEncode(it.value(), levels - 1)) return false;
            return true;
        }
        default: {
            QByteArray ignored;
            return appendValue(ignored, value, 0);
        }
    }
}

}  // namespace quillmar::PlistCodec
