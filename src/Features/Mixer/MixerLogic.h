#pragma once

#include "Core/Format.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quillmar {

/// Whether the mixer may adjust an application: freely, never (software that
/// manages its own audio), or only once the user opts it in (calls and screen
/// shares that would echo).
enum class AppPolicy { normal, leftAlone, optIn };

namespace AppPolicyRules {
/// Classifies an application by its name and bundle identifier.
AppPolicy of(const std::optional<QString>& bundleID, const QString& name);
}  // namespace AppPolicyRules

namespace MixerOrdering {

/// Favourites first in their order, then the others by name (ties by identifier).
template <typename T>
std::vector<T> sorted(std::vector<T> items, const std::function<QString(const T&)>& id,
                      const std::function<QString(const T&)>& name, const QStringList& favorites) {
    std::map<QString, int> rank;
    for (int i = 0; i < favorites.size(); ++i) rank.emplace(favorites[i], i);  // the first position counts
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
        auto ra = rank.find(id(a)), rb = rank.find(id(b));
        const bool ha = ra != rank.end(), hb = rb != rank.end();
        if (ha && hb) return ra->second < rb->second;
        if (ha != hb) return ha;
        const int c = Format::compareNames(name(a), name(b));
        if (c != 0) return c < 0;
        return id(a) < id(b);
    });
    return items;
}

/// `order` with `key` moved by `offset` places, clamped to the ends; unchanged
/// when the key is not in it.
QStringList move(const QString& key, int offset, QStringList order);

}  // namespace MixerOrdering

namespace PercentInput {
/// A level as a whole percentage, "85%"; a non-finite level reads "100%".
QString text(double level);
/// The level of a typed percentage ("75", " 12,5 %"), clamped to 0...limit:
/// spaces around and one trailing "%" are allowed, and the locale's decimal
/// separator as well as "."; none for an empty, non-numeric or infinite text.
std::optional<double> position(const QString& text, double limit, const QLocale& locale);
}  // namespace PercentInput

}  // namespace quillmar
