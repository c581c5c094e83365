#include "Features/Tools/Cleaning/UnlockCombo.h"

#include "Base/Json.h"
#include "Base/Shortcut.h"

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace quillmar {

std::optional<size_t> UnlockCombo::presetIndex() const {
    const auto& list = presets();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].groups == groups) return i;
    return std::nullopt;
}

QString UnlockCombo::shownLabel() const {
    const auto preset = presetIndex();
    return preset ? presets()[*preset].label : label;
}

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

namespace {
QString both(const char16_t* modifier) {
    const QString word = QString::fromUtf16(modifier);
    return u"Left "_s + word + u" and right "_s + word;
}
}  // namespace

const UnlockCombo& UnlockCombo::bothCommands() {
    static const UnlockCombo c{{{55}, {54}}, both(KeyNames::super)};
    return c;
}
const UnlockCombo& UnlockCombo::bothShifts() {
    static const UnlockCombo c{{{56}, {60}}, both(KeyNames::shift)};
    return c;
}
const UnlockCombo& UnlockCombo::escapeAndReturn() {
    static const UnlockCombo c{
        {{53}, {36, 76}},
        QString::fromUtf16(KeyNames::escape) + u" and "_s + QString::fromUtf16(KeyNames::enter)};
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
    if (QString word = KeyNames::forCode(code); !word.isEmpty()) return word;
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
