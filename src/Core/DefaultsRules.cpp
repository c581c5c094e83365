#include "Core/DefaultsRules.h"

#include "Core/VariantNumbers.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar::DefaultsRules {

Check boolean() {
    return [](const QVariant& v) { return v.typeId() == QMetaType::Bool ? QString() : u"wrong type"_s; };
}

Check integer(qint64 low, qint64 high) {
    return [low, high](const QVariant& v) {
        if (!VariantNumbers::isInteger(v)) return u"wrong type"_s;
        const qint64 x = v.toLongLong();
        return x < low || x > high ? u"out of range"_s : QString();
    };
}

Check number(double low, double high) {
    return [low, high](const QVariant& v) {
        if (!VariantNumbers::isNumber(v)) return u"wrong type"_s;
        const double x = v.toDouble();
        return !std::isfinite(x) || x < low || x > high ? u"out of range"_s : QString();
    };
}

Check text(QStringList oneOf) {
    return [oneOf = std::move(oneOf)](const QVariant& v) {
        if (v.typeId() != QMetaType::QString) return u"wrong type"_s;
        return oneOf.isEmpty() || oneOf.contains(v.toString()) ? QString() : u"unknown value"_s;
    };
}

Check textList() { return list(text()); }

Check list(Check element) {
    return [element = std::move(element)](const QVariant& v) {
        if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
            return u"wrong type"_s;
        for (const QVariant& item : v.toList())
            if (QString why = element(item); !why.isEmpty()) return why;
        return QString();
    };
}

Check dictionaryOf(Check element) {
    return [element = std::move(element)](const QVariant& v) {
        if (v.typeId() != QMetaType::QVariantMap) return u"wrong type"_s;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (QString why = element(it.value()); !why.isEmpty()) return why;
        return QString();
    };
}

Check record(std::map<QString, Check> fields) {
    return [fields = std::move(fields)](const QVariant& v) {
        if (v.typeId() != QMetaType::QVariantMap) return u"wrong type"_s;
        const QVariantMap map = v.toMap();
        for (const auto& [name, rule] : fields)
            if (const auto it = map.constFind(name); it != map.cend())
                if (QString why = rule(it.value()); !why.isEmpty()) return why;
        return QString();
    };
}

Check data(std::function<QString(const QByteArray&)> reads) {
    return [reads = std::move(reads)](const QVariant& v) {
        if (v.typeId() != QMetaType::QByteArray) return u"wrong type"_s;
        return reads(v.toByteArray());
    };
}

bool Table::declare() const {
    for (const Entry& e : m_entries) DefaultsStore::declare(e.key, e.rule);
    return true;
}

QVariantMap Table::defaults() const {
    QVariantMap map;
    for (const Entry& e : m_entries)
        if (e.fallback.isValid()) map.insert(e.key, e.fallback);
    return map;
}

const Entry* Table::find(const QString& key) const {
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
    Q_ASSERT(it != m_entries.end());
    return it == m_entries.end() ? nullptr : &*it;
}

QVariant Table::fallback(const QString& key) const {
    const Entry* e = find(key);
    return e ? e->fallback : QVariant();
}

QVariant Table::read(const DefaultsStore& store, const QString& key) const {
    const QVariant stored = store.object(key);
    const Entry* e = find(key);
    if (!e) return stored;
    return stored.isValid() && e->rule(stored).isEmpty() ? stored : e->fallback;
}

}  // namespace quillmar::DefaultsRules
