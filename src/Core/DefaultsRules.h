#pragma once

#include "Core/DefaultsStore.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillmar::DefaultsRules {

/// Small rules for `DefaultsStore::declare`, so a store that keeps its values raw says
/// what it reads in the terms a restore reports: "wrong type" when the value is not of
/// the kind the store reads, "out of range" when a number lies outside what it takes.
using Check = DefaultsStore::Check;

Check boolean();
/// A whole number from `low` to `high`.
Check integer(qint64 low, qint64 high);
/// A number (whole or not) from `low` to `high`.
Check number(double low, double high);
/// Text; when `oneOf` is given, one of them ("unknown value" otherwise).
Check text(QStringList oneOf = {});
/// A list of texts.
Check textList();
/// A list whose every element fits `element`.
Check list(Check element);
/// A dictionary whose every value fits `element`.
Check dictionaryOf(Check element);
/// A dictionary whose named fields fit their rules; fields it does not name are left to the reader.
Check record(std::map<QString, Check> fields);
/// Data that `reads` takes whole: it returns why it does not, empty when it does.
Check data(std::function<QString(const QByteArray&)> reads);

/// The stored names of an enumeration's values: how a setting holding one writes it, reads
/// it back and judges a restored one (a name not listed is an "unknown value").
template <typename E>
class Names {
public:
    Names(std::initializer_list<std::pair<E, QString>> names) : m_names(names) {}
    QString raw(E value) const {
        for (const auto& [v, name] : m_names)
            if (v == value) return name;
        return {};
    }
    std::optional<E> fromRaw(const QString& raw) const {
        for (const auto& [v, name] : m_names)
            if (name == raw) return v;
        return std::nullopt;
    }
    /// The value `stored` names; the first listed when it names none (a value read through
    /// `rule` always names one).
    E of(const QVariant& stored) const { return fromRaw(stored.toString()).value_or(m_names.front().first); }
    Check rule() const {
        QStringList all;
        for (const auto& entry : m_names) all << entry.second;
        return text(all);
    }

private:
    std::vector<std::pair<E, QString>> m_names;
};

/// A value a store keeps raw under `key`: what it reads as while nothing fitting is stored
/// (an invalid value for nothing) and the rule a stored value must fit.
struct Entry {
    QString key;
    QVariant fallback;
    Check rule;
};

/// A store's raw values, listed once: the same table gives the store its defaults and its
/// reads, and a restore (on a fresh home too) its rules.
class Table {
public:
    explicit Table(std::vector<Entry> entries) : m_entries(std::move(entries)) {}
    /// Declares every rule for every store (call it from a static initialiser); true.
    bool declare() const;
    /// The fallbacks there are, for `DefaultsStore::registerDefaults`.
    QVariantMap defaults() const;
    /// What `key` reads as while nothing fitting is stored.
    QVariant fallback(const QString& key) const;
    /// What `key` reads as in `store`: the stored value when it fits its rule, its fallback
    /// otherwise, so a damaged value reads as a restore would judge it.
    QVariant read(const DefaultsStore& store, const QString& key) const;

private:
    const Entry* find(const QString& key) const;
    std::vector<Entry> m_entries;
};

}  // namespace quillmar::DefaultsRules
