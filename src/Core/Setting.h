#pragma once

#include "Core/DefaultsStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace quillmar {

/// Announces changes of one setting. Non-template so that it can carry a signal.
class SettingSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

/// One preference, declared once beside its owner: key, type, default, an
/// optional clamp to its valid range and the values a restore takes. It
/// registers its default, reads it, and writes every change through at once.
/// Setting the current value again writes the key but notifies nobody.
template <typename T>
class Setting : public SettingSignals {
public:
    using Clamp = std::function<T(T)>;
    /// The values outside input (a restored backup) may bring, for a setting that is read as
    /// stored or clamped by its owner: anything else is left out as "out of range".
    using Accept = std::function<bool(const T&)>;

    Setting(DefaultsStore& store, QString key, T fallback, Clamp clamp = {}, Accept accepts = {})
        : m_store(store), m_key(std::move(key)), m_default(fallback), m_clamp(std::move(clamp)) {
        // An optional value has nothing to register: its absence is the default.
        if (const QVariant registered = toVariant(m_default); registered.isValid())
            m_store.registerDefaults({{m_key, registered}});
        m_checkToken =
            m_store.registerCheck(m_key, [clamp = m_clamp, accepts = std::move(accepts)](const QVariant& v) {
                const std::optional<T> value = strict(v);
                if (!value) return QStringLiteral("wrong type");
                const bool inside = (!clamp || clamp(*value) == *value) && (!accepts || accepts(*value));
                return inside ? QString() : QStringLiteral("out of range");
            });
        m_value = read();
    }
    ~Setting() override {
        // Shared settings may outlive the store they were made over.
        if (m_checkStore) m_checkStore->unregisterCheck(m_key, m_checkToken);
    }

    const QString& key() const { return m_key; }
    const T& defaultValue() const { return m_default; }
    const T& get() const { return m_value; }
    operator const T&() const { return m_value; }

    void set(T value) {
        if (m_clamp) value = m_clamp(std::move(value));
        const bool differs = !(value == m_value);
        m_value = std::move(value);
        m_store.set(m_key, toVariant(m_value));
        if (differs) Q_EMIT changed();
    }

    /// Replaces what was read at creation without writing it, for owners whose
    /// reading is stricter than the type's (a stored value of the wrong type
    /// that must read as empty rather than as the default).
    void replaceRead(T value) { m_value = std::move(value); }

    /// Re-reads the store (after an import replaced values behind our back).
    void reload() {
        T fresh = read();
        if (fresh == m_value) return;
        m_value = std::move(fresh);
        Q_EMIT changed();
    }

private:
    T read() const {
        std::optional<T> stored = fromStore();
        T value = stored ? *stored : m_default;
        return m_clamp ? m_clamp(value) : value;
    }

    std::optional<T> fromStore() const {
        if constexpr (std::is_same_v<T, bool>) {
            return m_store.boolValue(m_key);
        } else if constexpr (std::is_integral_v<T>) {
            auto v = m_store.integer(m_key);
            return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
        } else if constexpr (std::is_floating_point_v<T>) {
            auto v = m_store.doubleValue(m_key);
            return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
        } else if constexpr (std::is_same_v<T, QString>) {
            return m_store.string(m_key);
        } else if constexpr (std::is_same_v<T, QStringList>) {
            return m_store.stringArray(m_key);
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            return m_store.data(m_key);
        } else if constexpr (std::is_same_v<T, std::optional<QDateTime>>) {
            return std::optional<T>(m_store.date(m_key));
        } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
            return std::optional<T>(m_store.string(m_key));
        } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
            // Only a dictionary whose every value is text counts; anything else is empty.
            const auto dict = m_store.dictionary(m_key);
            if (!dict) return std::nullopt;
            QMap<QString, QString> texts;
            for (auto it = dict->begin(); it != dict->end(); ++it) {
                if (it.value().typeId() != QMetaType::QString) return T{};
                texts.insert(it.key(), it.value().toString());
            }
            return texts;
        } else {
            static_assert(sizeof(T) == 0, "unsupported setting type");
        }
    }

    /// `v` as this setting reads it, element types and all; none when it reads otherwise.
    static std::optional<T> strict(const QVariant& v) {
        const auto integer = [](const QVariant& x) {
            return x.typeId() == QMetaType::LongLong || x.typeId() == QMetaType::Int;
        };
        if constexpr (std::is_same_v<T, bool>) {
            return v.typeId() == QMetaType::Bool ? std::optional<T>(v.toBool()) : std::nullopt;
        } else if constexpr (std::is_integral_v<T>) {
            // A real is no integer, and an integer this type cannot hold is out of its range.
            if (!integer(v)) return std::nullopt;
            const qint64 x = v.toLongLong();
            if (x < qint64(std::numeric_limits<T>::min()) || x > qint64(std::numeric_limits<T>::max()))
                return std::nullopt;
            return static_cast<T>(x);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!integer(v) && v.typeId() != QMetaType::Double) return std::nullopt;
            const double x = v.toDouble();
            return std::isfinite(x) ? std::optional<T>(static_cast<T>(x)) : std::nullopt;
        } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, std::optional<QString>>) {
            return v.typeId() == QMetaType::QString ? std::optional<T>(v.toString()) : std::nullopt;
        } else if constexpr (std::is_same_v<T, QStringList>) {
            if (v.typeId() == QMetaType::QStringList) return v.toStringList();
            if (v.typeId() != QMetaType::QVariantList) return std::nullopt;
            QStringList list;
            for (const QVariant& e : v.toList()) {
                if (e.typeId() != QMetaType::QString) return std::nullopt;
                list << e.toString();
            }
            return list;
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            return v.typeId() == QMetaType::QByteArray ? std::optional<T>(v.toByteArray()) : std::nullopt;
        } else if constexpr (std::is_same_v<T, std::optional<QDateTime>>) {
            return v.typeId() == QMetaType::QDateTime ? std::optional<T>(v.toDateTime()) : std::nullopt;
        } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
            if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
            const QVariantMap map = v.toMap();
            T texts;
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it.value().typeId() != QMetaType::QString) return std::nullopt;
                texts.insert(it.key(), it.value().toString());
            }
            return texts;
        } else {
            static_assert(sizeof(T) == 0, "unsupported setting type");
        }
    }

    static QVariant toVariant(const T& value) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            return QVariant(static_cast<qint64>(value));
        } else if constexpr (std::is_same_v<T, std::optional<QDateTime>> ||
                             std::is_same_v<T, std::optional<QString>>) {
            return value ? QVariant::fromValue(*value) : QVariant();  // none removes the key
        } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
            QVariantMap map;
            for (auto it = value.begin(); it != value.end(); ++it) map.insert(it.key(), it.value());
            return map;
        } else
            return QVariant::fromValue(value);
    }

    DefaultsStore& m_store;
    QString m_key;
    T m_default;
    Clamp m_clamp;
    T m_value;
    QPointer<DefaultsStore> m_checkStore{&m_store};
    quint64 m_checkToken = 0;
};

/// Ranges that settings declare beside their keys, for `Setting`'s clamp or accepted values.
namespace SettingRange {
/// From `low` to `high`, both included.
template <typename T>
std::function<bool(const T&)> within(T low, T high) {
    return [low, high](const T& v) { return v >= low && v <= high; };
}
/// Exactly one of `values`.
template <typename T>
std::function<bool(const T&)> oneOf(std::vector<T> values) {
    return [values = std::move(values)](const T& v) {
        return std::find(values.begin(), values.end(), v) != values.end();
    };
}
}  // namespace SettingRange

}  // namespace quillmar
