#include "Features/Tools/Cleaning/UnlockCombo.h"

#include "Base/Json.h"

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace quillmar {

std::vector<uint16_t> UnlockCombo::allKeys() const {
    std::vector<uint16_t> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}

std::optional<QString> UnlockCombo::encoded() const {
    nlohmann::json json;
    json["groups"] = groups;
    json["label"] = label.toStdString();
    try {
        return QString::fromStdString(json.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a label that is not valid text
    }
}

std::optional<UnlockCombo> UnlockCombo::fromEncoded(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const Json json = parseJson(bytes).value_or(Json());
    if (!json.is_object()) return std::nullopt;
    const auto groups = json.find("groups");
    const auto label = json.find("label");
    if (groups == json.end() || label == json.end() || !groups->is_array() || !label->is_string())
        return std::nullopt;
    UnlockCombo combo;
    combo.label = QString::fromStdString(label->get<std::string>());
    for (const auto& g : *groups) {
        if (!g.is_array() || g.empty()) return std::nullopt;
        std::vector<uint16_t> group;
        for (const auto& code : g) {
            if (!code.is_number_unsigned() || code.get<uint64_t>() >= 128) return std::nullopt;
            group.push_back(uint16_t(code.get<uint64_t>()));
        }
        combo.groups.push_back(std::move(group));
    }
    if (combo.groups.size() < 2) return std::nullopt;
    return combo;
}

const UnlockCombo& UnlockCombo::bothCommands() {
    static const UnlockCombo c{{{55}, {54}}, u"Left Super and right Super"_s};
    return c;
}
const UnlockCombo& UnlockCombo::bothShifts() {
    static const UnlockCombo c{{{56}, {60}}, u"Left ⇧ and right ⇧"_s};
    return c;
}
const UnlockCombo& UnlockCombo::escapeAndReturn() {
    static const UnlockCombo c{{{53}, {36, 76}}, u"Esc and Return"_s};
    return c;
}
const std::vector<UnlockCombo>& UnlockCombo::presets() {
    static const std::vector<UnlockCombo> list{bothCommands(), bothShifts(), escapeAndReturn()};
    return list;
}

namespace {

int rank(uint16_t code) {
    static const std::map<uint16_t, int> ranks{{59, 0}, {62, 1}, {58, 2}, {61, 3},
                                               {56, 4}, {60, 5}, {55, 6}, {54, 7}};
    const auto it = ranks.find(code);
    return it == ranks.end() ? 100 : it->second;
}

}  // namespace

std::optional<UnlockCombo> UnlockCombo::custom(const std::vector<std::pair<uint16_t, QString>>& keys) {
    std::vector<std::pair<uint16_t, QString>> distinct;
    for (const auto& k : keys)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const auto& d) { return d.first == k.first; }))
            distinct.push_back(k);
    if (distinct.size() < 2 || distinct.size() > 4) return std::nullopt;
    std::stable_sort(distinct.begin(), distinct.end(),
                     [](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    UnlockCombo combo;
    QStringList names;
    for (const auto& [code, name] : distinct) {
        combo.groups.push_back({code});
        names << name;
    }
    combo.label = names.join(u" + "_s);
    return combo;
}

QString UnlockCombo::name(uint16_t code, const std::optional<QString>& characters) {
    // The Command, Option and Control keys are Super, Alt and Ctrl on this desktop.
    static const std::map<uint16_t, QString> names{{36, u"Return"_s},
                                                   {48, u"Tab"_s},
                                                   {49, u"Space"_s},
                                                   {51, u"Delete"_s},
                                                   {53, u"Esc"_s},
                                                   {54, u"Right Super"_s},
                                                   {55, u"Left Super"_s},
                                                   {56, u"Left ⇧"_s},
                                                   {57, u"Caps Lock"_s},
                                                   {58, u"Left Alt"_s},
                                                   {59, u"Left Ctrl"_s},
                                                   {60, u"Right ⇧"_s},
                                                   {61, u"Right Alt"_s},
                                                   {62, u"Right Ctrl"_s},
                                                   {63, u"fn"_s},
                                                   {76, u"Enter"_s},
                                                   {117, u"Forward Delete"_s},
                                                   {123, u"←"_s},
                                                   {124, u"→"_s},
                                                   {125, u"↓"_s},
                                                   {126, u"↑"_s}};
    if (const auto it = names.find(code); it != names.end()) return it->second;
    if (characters && !characters->isEmpty()) {
        const QChar first = characters->at(0);
        const bool control =
            std::any_of(characters->begin(), characters->end(), [](QChar c) { return c.unicode() < 32; });
        if (!first.isSpace() && !control) return characters->toUpper();
    }
    return u"Key "_s + QString::number(code);
}

std::optional<uint32_t> UnlockCombo::modifierBit(uint16_t code) {
    static const std::map<uint16_t, uint32_t> bits{{54, 0x10},   {55, 0x08},    {56, 0x02}, {57, 0x10000},
                                                   {58, 0x20},   {59, 0x01},    {60, 0x04}, {61, 0x40},
                                                   {62, 0x2000}, {63, 0x800000}};
    const auto it = bits.find(code);
    if (it == bits.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillmar
