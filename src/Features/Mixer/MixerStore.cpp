#include "Features/Mixer/MixerStore.h"

#include "Base/Json.h"
#include "Core/DefaultsStore.h"

#include <cmath>

namespace quillmar {
namespace {

constexpr double kFull = 1.0;
constexpr double kFullTolerance = 0.005;

QStringList sortedList(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();  // plain string order
    return list;
}

}  // namespace

MixerStore::MixerStore(DefaultsStore* defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_save(kSaveDelayMs, CoalescedSave::kSettingsDeadlineMs, [this] { flush(); }) {
    load();
}

MixerStore& MixerStore::shared() {
    static MixerStore store;
    return store;
}

namespace {
/// A restored backup's mixer record must read whole, as `load` reads it: every member there
/// and of its type, levels from silence to the highest boost, the boost limit within 1…2.
QString mixerMisfit(const QVariant& value) {
    if (value.typeId() != QMetaType::QByteArray) return QStringLiteral("wrong type");
    const auto json = parseJson(value.toByteArray());
    if (!json || !json->is_object()) return QStringLiteral("not a mixer record");
    const QString damaged = QStringLiteral("damaged mixer record");
    const auto has = [&](const char* name, bool (Json::*is)() const) {
        const auto it = json->find(name);
        return it != json->end() && ((*it).*is)();
    };
    const auto allOf = [&](const char* name, bool (Json::*is)() const) {
        for (const Json& e : (*json)[name])
            if (!(e.*is)()) return false;
        return true;
    };
    for (const char* list : {"muted", "optedIn", "favorites"})
        if (!has(list, &Json::is_array) || !allOf(list, &Json::is_string)) return damaged;
    for (const char* map : {"routes", "names"})
        if (!has(map, &Json::is_object) || !allOf(map, &Json::is_string)) return damaged;
    if (!has("levels", &Json::is_object) || !allOf("levels", &Json::is_number) ||
        !has("boostLimit", &Json::is_number) || !has("showsSilentApps", &Json::is_boolean))
        return damaged;
    for (const Json& level : (*json)["levels"])
        if (const double v = level.get<double>(); !(v >= 0 && v <= 2)) return QStringLiteral("out of range");
    if (const double limit = (*json)["boostLimit"].get<double>(); !(limit >= 1 && limit <= 2))
        return QStringLiteral("out of range");
    return {};
}
[[maybe_unused]] const bool s_mixerDeclared =
    DefaultsStore::declare(QString::fromLatin1(MixerStore::kKey), &mixerMisfit);
}  // namespace

DefaultsStore& MixerStore::defaults() const { return m_defaults ? *m_defaults : DefaultsStore::standard(); }

void MixerStore::load() {
    const QVariant stored = defaults().object(QString::fromLatin1(kKey));
    if (!stored.isValid()) return;
    // What could not be read is kept aside at once, before any save can replace it.
    auto fail = [&](bool whole) {
        m_loadFailed = true;
        defaults().setAside(
            QString::fromLatin1(kKey), QString::fromLatin1(kCorruptKey), storeName,
            QStringLiteral("the volume mixer's settings in it are damaged"),
            whole ? QStringLiteral("Per-app volumes, mutes and outputs are back to their defaults.")
                  : QStringLiteral("Per-app settings that couldn't be read are back to their "
                                   "defaults."));
    };
    const auto bytes = defaults().data(QString::fromLatin1(kKey));
    if (!bytes) return fail(true);
    const auto json = parseJson(*bytes);
    if (!json || !json->is_object()) return fail(true);
    const Json& j = *json;
    // Each member decodes on its own: a missing or damaged member keeps its default
    // and a bad entry is skipped, so one fault never costs the rest. Anything
    // skipped sets the stored record aside before the first save replaces it.
    bool damaged = false;
    auto member = [&](const char* name, bool (Json::*is)() const) -> const Json* {
        auto it = j.find(name);
        if (it == j.end() || !((*it).*is)()) {
            damaged = true;
            return nullptr;
        }
        return &*it;
    };
    auto strings = [&](const Json* array, auto add) {
        if (!array) return;
        for (const Json& e : *array) {
            if (e.is_string())
                add(QString::fromStdString(e.get<std::string>()));
            else
                damaged = true;
        }
    };
    auto stringMap = [&](const Json* object, QMap<QString, QString>& out) {
        if (!object) return;
        for (auto it = object->begin(); it != object->end(); ++it) {
            if (it.value().is_string())
                out.insert(QString::fromStdString(it.key()),
                           QString::fromStdString(it.value().get<std::string>()));
            else
                damaged = true;
        }
    };
    if (const Json* levels = member("levels", &Json::is_object)) {
        for (auto it = levels->begin(); it != levels->end(); ++it) {
            if (!it.value().is_number()) {
                damaged = true;
                continue;
            }
            const double v = it.value().get<double>();
            if (std::isfinite(v) && !isAtFull(v)) m_levels.insert(QString::fromStdString(it.key()), v);
        }
    }
    strings(member("muted", &Json::is_array), [&](const QString& s) { m_muted.insert(s); });
    strings(member("optedIn", &Json::is_array), [&](const QString& s) { m_optedIn.insert(s); });
    strings(member("favorites", &Json::is_array), [&](const QString& s) { m_favorites.append(s); });
    stringMap(member("routes", &Json::is_object), m_routes);
    stringMap(member("names", &Json::is_object), m_names);
    if (const Json* limit = member("boostLimit", &Json::is_number)) {
        const double v = limit->get<double>();
        m_boostLimit = std::isfinite(v) ? std::min(2.0, std::max(1.0, v)) : 2.0;
    }
    if (const Json* silent = member("showsSilentApps", &Json::is_boolean))
        m_showsSilentApps = silent->get<bool>();
    if (damaged) fail(false);
}

bool MixerStore::isAtFull(double level) { return std::abs(std::min(level, 2.0) - kFull) <= kFullTolerance; }

void MixerStore::setBoostLimit(double limit) {
    if (limit != m_boostLimit) {
        m_boostLimit = limit;
        Q_EMIT changed();
    }
    scheduleSave();
}

void MixerStore::setShowsSilentApps(bool on) {
    if (on != m_showsSilentApps) {
        m_showsSilentApps = on;
        Q_EMIT changed();
    }
    scheduleSave();
}

bool MixerStore::isCustomized(const QString& key) const {
    return m_levels.contains(key) || m_muted.contains(key) || m_routes.contains(key);
}

std::optional<QString> MixerStore::route(const QString& key) const {
    auto it = m_routes.find(key);
    if (it == m_routes.end()) return std::nullopt;
    return *it;
}

void MixerStore::remember(const QString& name, const QString& key) {
    if (name.isEmpty() || m_names.value(key) == name) return;
    m_names.insert(key, name);
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::setPosition(double position, const QString& key) {
    const double level = std::isfinite(position) ? std::min(m_boostLimit, std::max(0.0, position)) : kFull;
    if (isAtFull(level)) {
        if (!m_levels.remove(key)) return;
    } else {
        auto it = m_levels.find(key);
        if (it != m_levels.end() && *it == level) return;
        m_levels.insert(key, level);
    }
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::setMuted(bool muted, const QString& key) {
    if (m_muted.contains(key) == muted) return;
    if (muted)
        m_muted.insert(key);
    else
        m_muted.remove(key);
    Q_EMIT changed();
    scheduleSave();
}

std::optional<QString> MixerStore::sanitize(const QString& uid) {
    QString out;
    int scalars = 0;
    const QString trimmed = uid.trimmed();
    for (auto it = trimmed.cbegin(); it != trimmed.cend() && scalars < 512; ++it) {
        char32_t c = it->unicode();
        QString piece(*it);
        if (it->isHighSurrogate() && it + 1 != trimmed.cend() && (it + 1)->isLowSurrogate()) {
            c = QChar::surrogateToUcs4(*it, *(it + 1));
            piece.append(*++it);
        }
        if (QChar::category(c) == QChar::Other_Control) continue;
        out.append(piece);
        ++scalars;
    }
    if (out.isEmpty()) return std::nullopt;
    return out;
}

void MixerStore::setRoute(const std::optional<QString>& uid, const QString& key) {
    const std::optional<QString> clean = uid ? sanitize(*uid) : std::nullopt;
    if (route(key) == clean) return;
    if (clean)
        m_routes.insert(key, *clean);
    else
        m_routes.remove(key);
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::reset(const QString& key) {
    m_levels.remove(key);
    m_muted.remove(key);
    m_routes.remove(key);
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::toggleFavorite(const QString& key) {
    if (m_favorites.contains(key))
        m_favorites.removeAll(key);
    else
        m_favorites.append(key);
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::setFavorites(const QStringList& order) {
    if (order == m_favorites) return;
    m_favorites = order;
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::setOptedIn(bool on, const QString& key) {
    if (m_optedIn.contains(key) == on) return;
    if (on)
        m_optedIn.insert(key);
    else
        m_optedIn.remove(key);
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::applyBoostLimit() {
    bool any = false;
    for (auto it = m_levels.begin(); it != m_levels.end();) {
        if (*it > m_boostLimit) {
            any = true;
            if (isAtFull(m_boostLimit)) {
                it = m_levels.erase(it);
                continue;
            }
            *it = m_boostLimit;
        }
        ++it;
    }
    if (!any) return;
    Q_EMIT changed();
    scheduleSave();
}

void MixerStore::scheduleSave() { m_save.schedule(); }

void MixerStore::flush() {
    m_save.cancel();
    Json levels = Json::object(), routes = Json::object(), names = Json::object();
    for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it)
        levels[it.key().toStdString()] = it.value();
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it)
        routes[it.key().toStdString()] = it.value();
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) names[it.key().toStdString()] = it.value();
    Json favorites = Json::array();
    for (const QString& f : m_favorites) favorites.push_back(f);
    Json muted = Json::array(), optedIn = Json::array();
    for (const QString& k : sortedList(m_muted)) muted.push_back(k);
    for (const QString& k : sortedList(m_optedIn)) optedIn.push_back(k);
    Json record{{"levels", levels},
                {"muted", muted},
                {"routes", routes},
                {"favorites", favorites},
                {"names", names},
                {"optedIn", optedIn},
                {"boostLimit", m_boostLimit},
                {"showsSilentApps", m_showsSilentApps}};
    defaults().set(QString::fromLatin1(kKey), toBytes(record));
}

}  // namespace quillmar
