#pragma once

#include "Core/DefaultsStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quillmar {

/// Announces changes of one setting. Non-template so that it can carry a signal.
class SettingSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

/// One preference, declared once beside its owner: key, type, default and an
/// optional clamp to its valid range. It registers its default, reads it, and
/// writes every change through at once. Setting the current value again writes
/// the key but notifies nobody.
template <typename T>
class Setting : public SettingSignals {
public:
    using Clamp = std::function<T(T)>;

    Setting(DefaultsStore& store, QString key, T fallback, Clamp clamp = {})
        : m_store(store), m_key(std::move(key)), m_default(fallback), m_clamp(std::move(clamp)) {
        m_store.registerDefaults({{m_key, toVariant(m_default)}});
        m_value = read();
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
        } else {
            static_assert(sizeof(T) == 0, "unsupported setting type");
        }
    }

    static QVariant toVariant(const T& value) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
            return QVariant(static_cast<qint64>(value));
        else
            return QVariant::fromValue(value);
    }

    DefaultsStore& m_store;
    QString m_key;
    T m_default;
    Clamp m_clamp;
    T m_value;
};

}  // namespace quillmar
