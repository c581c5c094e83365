#include "Core/DefaultsRules.h"

#include "Core/VariantNumbers.h"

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

}  // namespace quillmar::DefaultsRules
