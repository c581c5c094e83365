#include "Features/QuitApps/GuardConfig.h"

#include "Base/Json.h"
#include "Core/DefaultsRules.h"
#include "Core/DefaultsStore.h"

#include <QPointer>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace quillmar {

QString rawValue(GuardedShortcut s) { return s == GuardedShortcut::quit ? u"quit"_s : u"close"_s; }
// Linux desktops quit and close with Ctrl, where the Mac uses ⌘.
QString keyLabel(GuardedShortcut s) { return s == GuardedShortcut::quit ? u"Ctrl+Q"_s : u"Ctrl+W"_s; }
QString verb(GuardedShortcut s) { return s == GuardedShortcut::quit ? u"quit"_s : u"close"_s; }

QString rawValue(GuardMode m) {
    switch (m) {
        case GuardMode::hold: return u"hold"_s;
        case GuardMode::doublePress: return u"doublePress"_s;
        case GuardMode::extraModifier: return u"extraModifier"_s;
    }
    return {};
}
std::optional<GuardMode> guardModeFromRaw(const QString& raw) {
    for (GuardMode m : {GuardMode::hold, GuardMode::doublePress, GuardMode::extraModifier})
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}
QString rawValue(GuardScope s) { return s == GuardScope::allApps ? u"allApps"_s : u"onlyListed"_s; }
std::optional<GuardScope> guardScopeFromRaw(const QString& raw) {
    for (GuardScope s : {GuardScope::allApps, GuardScope::onlyListed})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}
QString rawValue(ExtraModifier e) {
    switch (e) {
        case ExtraModifier::option: return u"option"_s;
        case ExtraModifier::shift: return u"shift"_s;
        case ExtraModifier::control: return u"control"_s;
    }
    return {};
}
std::optional<ExtraModifier> extraModifierFromRaw(const QString& raw) {
    for (ExtraModifier e : {ExtraModifier::option, ExtraModifier::shift, ExtraModifier::control})
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}
QString keyLabel(GuardedShortcut s, ExtraModifier e) {
    // The extra "control" is the Super key here, Ctrl being the guarded chord's own.
    const QString key = s == GuardedShortcut::quit ? u"Q"_s : u"W"_s;
    switch (e) {
        case ExtraModifier::option: return u"Ctrl+Alt+"_s + key;
        case ExtraModifier::shift: return u"Ctrl+Shift+"_s + key;
        case ExtraModifier::control: return u"Ctrl+Super+"_s + key;
    }
    return {};
}
uint64_t flags(ExtraModifier e) {
    switch (e) {
        case ExtraModifier::option: return 0x180000;
        case ExtraModifier::shift: return 0x120000;
        case ExtraModifier::control: return 0x140000;
    }
    return 0;
}

QString title(GuardMode mode, GuardedShortcut shortcut, ExtraModifier extra) {
    switch (mode) {
        case GuardMode::hold: return u"Hold "_s + keyLabel(shortcut);
        case GuardMode::doublePress: return u"Press "_s + keyLabel(shortcut) + u" twice"_s;
        case GuardMode::extraModifier: return u"Press "_s + keyLabel(shortcut, extra);
    }
    return {};
}

std::optional<GuardMode> GuardConfig::modeFor(const std::optional<QString>& bundleID) const {
    if (scope == GuardScope::allApps) {
        if (!bundleID) return mode;
        for (const GuardRule& r : exceptions)
            if (r.bundleID == *bundleID) return r.mode;
        return mode;
    }
    if (!bundleID) return std::nullopt;
    for (const GuardRule& r : included)
        if (r.bundleID == *bundleID) return r.mode.value_or(mode);
    return std::nullopt;
}

uint64_t GuardConfig::window() const {
    const double seconds = doublePressInterval + 0.1;
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return uint64_t(std::min(seconds, 3600.0) * 1e9);
}

double GuardConfig::hold() const {
    if (!std::isfinite(holdDuration)) return 0.8;
    return std::clamp(holdDuration, 0.0, 3600.0);
}

namespace {
Json encodeRules(const std::vector<GuardRule>& rules) {
    Json out = Json::array();
    for (const GuardRule& r : rules) {
        Json o = Json::object();
        o["bundleID"] = r.bundleID;
        if (r.mode) o["mode"] = rawValue(*r.mode);
        out.push_back(std::move(o));
    }
    return out;
}

std::optional<std::vector<GuardRule>> decodeRules(const Json& j, int& skipped) {
    if (!j.is_array()) return std::nullopt;
    std::vector<GuardRule> out;
    for (const Json& o : j) {
        if (!o.is_object() || !o.contains("bundleID") || !o["bundleID"].is_string()) {
            ++skipped;
            continue;
        }
        GuardRule r;
        r.bundleID = QString::fromStdString(o["bundleID"].get<std::string>());
        if (o.contains("mode") && !o["mode"].is_null()) {
            const auto m = o["mode"].is_string()
                               ? guardModeFromRaw(QString::fromStdString(o["mode"].get<std::string>()))
                               : std::nullopt;
            if (!m) {
                ++skipped;
                continue;
            }
            r.mode = m;
        }
        out.push_back(std::move(r));
    }
    return out;
}
}  // namespace

QByteArray GuardConfig::encode() const {
    Json j = Json::object();
    j["mode"] = rawValue(mode);
    j["scope"] = rawValue(scope);
    j["holdDuration"] = holdDuration;
    j["doublePressInterval"] = doublePressInterval;
    j["extraModifier"] = rawValue(extraModifier);
    j["exceptions"] = encodeRules(exceptions);
    j["included"] = encodeRules(included);
    return toBytes(j);
}

std::optional<GuardConfig> GuardConfig::decode(const QByteArray& data, int* skippedRules) {
    const auto parsed = parseJson(data);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& j = *parsed;
    auto text = [&](const char* key) -> std::optional<QString> {
        if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
        return QString::fromStdString(j[key].get<std::string>());
    };
    auto number = [&](const char* key) -> std::optional<double> {
        if (!j.contains(key) || !j[key].is_number()) return std::nullopt;
        return j[key].get<double>();
    };
    const auto modeText = text("mode");
    const auto scopeText = text("scope");
    const auto extraText = text("extraModifier");
    const auto mode = modeText ? guardModeFromRaw(*modeText) : std::nullopt;
    const auto scope = scopeText ? guardScopeFromRaw(*scopeText) : std::nullopt;
    const auto extra = extraText ? extraModifierFromRaw(*extraText) : std::nullopt;
    const auto hold = number("holdDuration");
    const auto interval = number("doublePressInterval");
    if (!mode || !scope || !extra || !hold || !interval || !j.contains("exceptions") ||
        !j.contains("included"))
        return std::nullopt;
    int skipped = 0;
    auto exceptions = decodeRules(j["exceptions"], skipped);
    auto included = decodeRules(j["included"], skipped);
    if (!exceptions || !included) return std::nullopt;
    if (skippedRules) *skippedRules = skipped;
    GuardConfig c;
    c.mode = *mode;
    c.scope = *scope;
    c.extraModifier = *extra;
    c.holdDuration = *hold;
    c.doublePressInterval = *interval;
    c.exceptions = std::move(*exceptions);
    c.included = std::move(*included);
    return c;
}

namespace {
QString guardMisfit(const QByteArray& bytes) {
    int skipped = 0;
    if (!GuardConfig::decode(bytes, &skipped)) return u"not a protection record"_s;
    return skipped > 0 ? u"damaged rule"_s : QString();
}

// A backup restored on a fresh home is judged by these before anything here has been stored.
[[maybe_unused]] const bool s_protectionDeclared =
    DefaultsStore::declare(ProtectionSettings::key(GuardedShortcut::quit),
                           DefaultsRules::data(&guardMisfit)) &&
    DefaultsStore::declare(ProtectionSettings::key(GuardedShortcut::close),
                           DefaultsRules::data(&guardMisfit)) &&
    DefaultsStore::declare(u"quitProtection.excluded"_s, DefaultsRules::textList());
}  // namespace

ProtectionSettings::ProtectionSettings(DefaultsStore& store) : m_store(store) {
    m_quit = load(GuardedShortcut::quit);
    m_close = load(GuardedShortcut::close);
}

ProtectionSettings& ProtectionSettings::shared() {
    static std::unique_ptr<ProtectionSettings> instance;
    static QPointer<DefaultsStore>
        over;  // cleared when the store goes, so a new one at the same address is seen
    DefaultsStore& standard = DefaultsStore::standard();
    if (!instance || !over || over != &standard) {
        instance = std::make_unique<ProtectionSettings>(standard);
        over = &standard;
    }
    return *instance;
}

QString ProtectionSettings::key(GuardedShortcut s) {
    return s == GuardedShortcut::quit ? u"windows.protection.quit"_s : u"windows.protection.close"_s;
}

GuardConfig ProtectionSettings::load(GuardedShortcut s) {
    const QString k = key(s);
    if (m_store.contains(k)) {
        const auto data = m_store.data(k);
        int skipped = 0;
        auto config = data ? GuardConfig::decode(*data, &skipped) : std::nullopt;
        // Stored bytes this version cannot read are kept beside the value, never lost.
        if (!config || skipped > 0)
            m_store.setAside(k, k + u".unreadable"_s, storeName,
                             u"your quit and close protection rules in it are damaged"_s,
                             config ? u"Rules that couldn't be read are left out."_s
                                    : u"Your quit and close protection rules are back to their defaults."_s);
        if (config) return *config;
    }
    GuardConfig fallback;
    if (s == GuardedShortcut::quit)
        for (const QString& id : m_store.stringArray(u"quitProtection.excluded"_s).value_or(QStringList{}))
            fallback.exceptions.push_back({id, std::nullopt});
    return fallback;
}

void ProtectionSettings::save(GuardedShortcut s) { m_store.set(key(s), config(s).encode()); }

void ProtectionSettings::set(GuardedShortcut s, GuardConfig value) {
    GuardConfig& field = s == GuardedShortcut::quit ? m_quit : m_close;
    const bool differs = !(field == value);
    field = std::move(value);
    save(s);
    if (differs) Q_EMIT changed(s);
}

void ProtectionSettings::update(GuardedShortcut s, const std::function<void(GuardConfig&)>& change) {
    GuardConfig copy = config(s);
    change(copy);
    set(s, std::move(copy));
}

// --- the key guard machine ---

void KeyGuardMachine::expire(uint64_t now, uint64_t window) {
    if (phase.kind == PhaseKind::awaitingSecond && phase.since + window < now) phase = {};
}

GuardAction KeyGuardMachine::keyDown(std::optional<GuardMode> mode, uint64_t modifiers, ExtraModifier extra,
                                     int32_t pid, uint64_t now, uint64_t window, bool isRepeat) {
    if (isRepeat) return swallowingPress ? GuardAction::swallow : GuardAction::pass;
    if (!mode) return GuardAction::pass;
    const uint64_t masked = modifiers & kModifierMask;
    const bool alone = masked == kGuardModifier;
    switch (*mode) {
        case GuardMode::hold:
            if (!alone) return GuardAction::pass;
            phase = {PhaseKind::holding, pid, 0};
            swallowingPress = true;
            return GuardAction::beginHold;
        case GuardMode::doublePress:
            if (!alone) return GuardAction::pass;
            swallowingPress = true;
            if (phase.kind == PhaseKind::awaitingSecond && phase.pid == pid && now >= phase.since &&
                now - phase.since <= window) {
                phase = {};
                return GuardAction::perform;
            }
            phase = {PhaseKind::awaitingSecond, pid, now};
            return GuardAction::remindSecondPress;
        case GuardMode::extraModifier:
            if (masked == flags(extra)) {
                phase = {};
                swallowingPress = true;
                return GuardAction::perform;
            }
            if (alone) {
                swallowingPress = true;
                return GuardAction::remindExtraModifier;
            }
            return GuardAction::pass;
    }
    return GuardAction::pass;
}

bool KeyGuardMachine::keyUp() {
    swallowingPress = false;
    if (phase.kind != PhaseKind::holding) return false;
    phase = {};
    return true;
}

bool KeyGuardMachine::commandReleased() {
    if (phase.kind != PhaseKind::holding) return false;
    phase = {};
    return true;
}

bool KeyGuardMachine::holdTimerFired() { return commandReleased(); }

}  // namespace quillmar
