#include "Core/ShortcutStore.h"

#include "Base/Json.h"
#include "Core/DefaultsStore.h"
#include "Core/StoreScoped.h"

#include <limits>

namespace quillmar {
namespace {

std::optional<uint32_t> readUInt32(const Json& j) {
    if (!j.is_number_integer()) return std::nullopt;
    if (j.is_number_unsigned()) {
        const auto v = j.get<uint64_t>();
        if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        return uint32_t(v);
    }
    const auto v = j.get<int64_t>();
    if (v < 0 || v > int64_t(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    return uint32_t(v);
}

/// A stored shortcut object: all three keys, of the right types.
std::optional<Shortcut> decodeShortcut(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto keyCode = j.find("keyCode");
    auto modifiers = j.find("modifiers");
    auto label = j.find("keyLabel");
    if (keyCode == j.end() || modifiers == j.end() || label == j.end() || !label->is_string())
        return std::nullopt;
    auto code = readUInt32(*keyCode);
    auto mods = readUInt32(*modifiers);
    if (!code || !mods) return std::nullopt;
    return Shortcut{*code, *mods, QString::fromStdString(label->get<std::string>())};
}

Json encodeShortcut(const Shortcut& s) {
    Json j = Json::object();
    j["keyCode"] = s.keyCode;
    j["modifiers"] = s.modifiers;
    j["keyLabel"] = s.keyLabel;
    return j;
}

[[maybe_unused]] const bool s_bindingsDeclared =
    DefaultsStore::declare(ShortcutStore::key, &ShortcutStore::misfit);

}  // namespace

QString ShortcutStore::misfit(const QVariant& value) {
    if (value.typeId() != QMetaType::QByteArray) return QStringLiteral("wrong type");
    const auto json = parseJson(value.toByteArray());
    if (!json || !json->is_object()) return QStringLiteral("not a list of shortcuts");
    constexpr uint32_t known = ShortcutModifier::command | ShortcutModifier::shift |
                               ShortcutModifier::option | ShortcutModifier::control;
    for (const auto& [name, member] : json->items()) {
        if (member.is_null()) continue;
        const std::optional<Shortcut> s = decodeShortcut(member);
        if (!s) return QStringLiteral("damaged shortcut");
        if (s->keyCode > 0xFFFF || (s->modifiers & ~known)) return QStringLiteral("out of range");
    }
    return {};
}

QByteArray ShortcutStore::encode(const Shortcut& shortcut) {
    try {
        return QByteArray::fromStdString(encodeShortcut(shortcut).dump());
    } catch (const Json::exception&) {
        return {};
    }
}

std::optional<Shortcut> ShortcutStore::decode(const QByteArray& data) {
    const auto json = data.isEmpty() ? std::nullopt : parseJson(data);
    return json ? decodeShortcut(*json) : std::nullopt;
}

ShortcutStore::ShortcutStore(DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults) {
    load();
}

ShortcutStore& ShortcutStore::shared() {
    // Built over the standard store and gone with it, so it never reads a store that ended.
    static StoreScoped<ShortcutStore> holder;
    return holder.get([] { return new ShortcutStore(DefaultsStore::standard()); });
}

std::map<ShortcutAction, Shortcut> ShortcutStore::defaultBindings() {
    std::map<ShortcutAction, Shortcut> out;
    for (ShortcutAction a : ShortcutActions::all())
        if (auto s = defaultShortcut(a)) out.emplace(a, *s);
    return out;
}

std::optional<Shortcut> ShortcutStore::shortcut(ShortcutAction action) const {
    auto it = m_bindings.find(action);
    if (it == m_bindings.end()) return std::nullopt;
    return it->second;
}

void ShortcutStore::load() {
    auto bindings = defaultBindings();
    if (!m_defaults.contains(key)) {
        m_bindings = std::move(bindings);
        return;
    }
    const auto data = m_defaults.data(key);
    const auto json = data ? parseJson(*data) : std::nullopt;
    // What could not be read is kept aside at once, as it was, and the user told.
    const auto setAside = [this](bool whole) {
        m_defaults.setAside(
            key, unreadableKey, storeName, QStringLiteral("your keyboard shortcuts in it are damaged"),
            whole ? QStringLiteral("Your keyboard shortcuts are back to their defaults.")
                  : QStringLiteral("Shortcuts that couldn't be read are back to their defaults."));
    };
    if (!json || !json->is_object()) {
        // Not data, or not a JSON object: the defaults apply.
        setAside(true);
        m_bindings = std::move(bindings);
        return;
    }
    bool damaged = false;
    for (ShortcutAction action : ShortcutActions::all()) {
        auto member = json->find(rawValue(action).toStdString());
        if (member == json->end()) continue;  // unknown to the version that saved: its default stays
        if (member->is_null()) {
            bindings.erase(action);
            continue;
        }
        if (auto s = decodeShortcut(*member))
            bindings[action] = *s;
        else
            damaged = true;  // this action keeps its default; the others are as stored
    }
    if (damaged) setAside(false);
    m_bindings = std::move(bindings);
}

void ShortcutStore::save() {
    Json object = Json::object();
    for (ShortcutAction action : ShortcutActions::all()) {
        auto it = m_bindings.find(action);
        object[rawValue(action).toStdString()] =
            it == m_bindings.end() ? Json(nullptr) : encodeShortcut(it->second);
    }
    QByteArray bytes;
    try {
        bytes = toBytes(object);
    } catch (const Json::exception&) {
        return;  // a label that cannot be encoded: the stored value stays as it was
    }
    m_defaults.set(key, bytes);
}

void ShortcutStore::assign(std::map<ShortcutAction, Shortcut> bindings) {
    if (bindings == m_bindings) return;
    m_bindings = std::move(bindings);
    Q_EMIT bindingsChanged();
}

void ShortcutStore::changed() {
    save();
    if (m_onChange) m_onChange();
}

void ShortcutStore::set(const std::optional<Shortcut>& shortcut, ShortcutAction action) {
    auto bindings = m_bindings;
    if (shortcut) {
        if (auto other = conflict(*shortcut, action)) bindings.erase(*other);
        bindings[action] = *shortcut;
    } else {
        bindings.erase(action);
    }
    assign(std::move(bindings));
    changed();
}

void ShortcutStore::resetAll() {
    assign(defaultBindings());
    changed();
}

std::optional<ShortcutAction> ShortcutStore::conflict(const Shortcut& shortcut,
                                                      std::optional<ShortcutAction> excluding) const {
    for (const auto& [action, bound] : m_bindings)
        if (action != excluding && bound.sameCombination(shortcut)) return action;
    return std::nullopt;
}

}  // namespace quillmar
