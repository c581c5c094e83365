#include "Core/PlistCodec.h"

#include <plist/plist.h>
#include <QDateTime>
#include <QTimeZone>

namespace quillmar::PlistCodec {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00 UTC.
constexpr qint64 kReferenceEpoch = 978307200;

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

plist_t fromVariant(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool: return plist_new_bool(v.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            // libplist stores integers as 64-bit; negative values round-trip through the cast.
            return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float: return plist_new_real(v.toDouble());
        case QMetaType::QString: return plist_new_string(v.toString().toUtf8().constData());
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
        }
        case QMetaType::QDateTime: {
            const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kReferenceEpoch * 1000;
            const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
            return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>((ms - sec * 1000) * 1000));
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            plist_t array = plist_new_array();
            for (const QVariant& item : v.toList()) {
                plist_t child = fromVariant(item);
                if (!child) {
                    plist_free(array);
                    return nullptr;
                }
                plist_array_append_item(array, child);
            }
            return array;
        }
        case QMetaType::QVariantMap: {
            plist_t dict = plist_new_dict();
            const QVariantMap map = v.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                plist_t child = fromVariant(it.value());
                if (!child) {
                    plist_free(dict);
                    return nullptr;
                }
                plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
            }
            return dict;
        }
        default: return nullptr;
    }
}

}  // namespace

std::optional<QVariant> decode(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    auto result = toVariant(root);
    plist_free(root);
    return result;
}

std::optional<QByteArray> encodeXml(const QVariant& value) {
    plist_t root = fromVariant(value);
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    plist_free(root);
    if (!xml) return std::nullopt;
    QByteArray out(xml, static_cast<qsizetype>(len));
    plist_to_xml_free(xml);
    return out;
}

}  // namespace quillmar::PlistCodec
