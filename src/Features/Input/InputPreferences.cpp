#include "Features/Input/InputPreferences.h"

#include "Base/Json.h"
#include "Core/DefaultsRules.h"
#include "Features/Input/InputModule.h"
#include "Features/Input/InputShared.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

// The raw stores, as a restore on a fresh home judges them: every binding must be one this
// build keeps, every per-key window a key code with a length the reader takes as it is.
QString mouseBindingsMisfit(const QByteArray& bytes) {
    const auto json = parseJson(bytes);
    if (!json || !json->is_array()) return u"not a list of bindings"_s;
    return MouseBinding::decodeList(bytes).size() == json->size() ? QString() : u"damaged binding"_s;
}

QString perKeyMisfit(const QVariant& value) {
    static const DefaultsRules::Check lengths = DefaultsRules::dictionaryOf(DefaultsRules::integer(1, 500));
    if (QString why = lengths(value); !why.isEmpty()) return why;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool ok = false;
        const int code = it.key().toInt(&ok, 10);
        if (!ok || code < 0 || code > 127) return u"out of range"_s;
    }
    return {};
}

[[maybe_unused]] const bool s_inputStoresDeclared =
    DefaultsStore::declare(QString::fromLatin1(InputPreferences::kBindingsKey),
                           DefaultsRules::data(&mouseBindingsMisfit)) &&
    DefaultsStore::declare(QString::fromLatin1(InputPreferences::kPerKeyKey), &perKeyMisfit);

Setting<double>::Clamp between(double low, double high) {
    return [low, high](double v) { return std::isfinite(v) ? std::clamp(v, low, high) : low; };
}

Setting<int>::Clamp betweenInt(int low, int high) {
    return [low, high](int v) { return std::clamp(v, low, high); };
}

Setting<QString>::Clamp modifierOr(ModifierKey fallback) {
    return [fallback](QString v) { return ModifierKeys::fromRaw(v) ? v : ModifierKeys::rawValue(fallback); };
}

QStringList allModifiersSorted() {
    QStringList all;
    for (ModifierKey k : ModifierKeys::all) all << ModifierKeys::rawValue(k);
    all.sort();
    return all;
}

/// Unknown names are skipped; a list that names no modifier reads as all four.
QStringList knownModifiers(QStringList raw) {
    QStringList known;
    for (const QString& r : raw)
        if (ModifierKeys::fromRaw(r) && !known.contains(r)) known << r;
    if (known.isEmpty()) return allModifiersSorted();
    known.sort();
    return known;
}

}  // namespace

InputPreferences::InputPreferences(DefaultsStore& store)
    : scrollStep(store, u"input.scroll.step"_s, 40.0, between(20, 120)),
      scrollSmoothness(store, u"input.scroll.smoothness"_s, 0.4, between(0, 1)),
      scrollAcceleration(store, u"input.scroll.acceleration"_s, 0.5, between(0, 1)),
      linesPerNotch(store, u"input.scroll.linesPerNotch"_s, 3, betweenInt(1, 10)),
      invertVertical(store, u"input.scroll.invertVertical"_s, true),
      invertHorizontal(store, u"input.scroll.invertHorizontal"_s, true),
      sidewaysModifierRaw(store, u"input.scroll.sidewaysModifier"_s, u"shift"_s,
                          modifierOr(ModifierKey::shift)),
      wheelZoom(store, u"input.scroll.zoom"_s, false),
      zoomModifierRaw(store, u"input.scroll.zoomModifier"_s, u"option"_s, modifierOr(ModifierKey::option)),
      excludedApps(store, u"input.excludedApps"_s, {}),
      keepDirectionInExcluded(store, u"input.excludedApps.keepDirection"_s, true),
      focusDelay(store, u"input.focus.delay"_s, 0.3, between(0.1, 2)),
      focusRaises(store, u"input.focus.raises"_s, true),
      focusWaitsForStop(store, u"input.focus.waitsForStop"_s, true),
      dragButton(store, u"input.buttons.dragButton"_s, -1, {},
                 [](int b) { return b == -1 || (b >= 2 && b <= 7); }),
      dragFollowsHand(store, u"input.buttons.dragFollowsHand"_s, false),
      middleTap(store, u"input.middleClick.tap"_s, false),
      clickThreshold(store, u"input.clickFilter.threshold"_s, 30.0, between(10, 120)),
      debounceThreshold(store, u"input.debounce.threshold"_s, 5.0, between(1, 80)),
      superSourceRaw(store, u"input.superKey.source"_s, u"capsLock"_s,
                     [](QString v) { return SuperKeySources::fromRaw(v) ? v : u"capsLock"_s; }),
      superModifiersRaw(store, u"input.superKey.modifiers"_s, allModifiersSorted(), knownModifiers),
      superTapActionRaw(store, u"input.superKey.tapAction"_s, u"escape"_s,
                        [](QString v) { return SuperTapActions::fromRaw(v) ? v : u"escape"_s; }),
      superExcluded(store, u"input.superKey.excluded"_s, {}),
      m_store(store) {
    if (const auto data = store.data(QString::fromLatin1(kBindingsKey)))
        m_bindings = MouseBinding::decodeList(*data);
    // Per-key windows: the whole dictionary must be text keys and whole numbers.
    if (const auto dict = store.dictionary(QString::fromLatin1(kPerKeyKey))) {
        bool wellFormed = true;
        for (auto it = dict->begin(); it != dict->end() && wellFormed; ++it) {
            const int type = it->typeId();
            wellFormed = type == QMetaType::LongLong || type == QMetaType::Int ||
                         type == QMetaType::ULongLong || type == QMetaType::UInt;
        }
        if (wellFormed)
            for (auto it = dict->begin(); it != dict->end(); ++it) {
                bool ok = false;
                const int code = it.key().toInt(&ok, 10);
                if (!ok || code < 0 || code > 127) continue;
                m_perKey[code] = int(std::clamp<qint64>(it->toLongLong(), 1, 500));
            }
    }
}

InputPreferences& InputPreferences::shared() { return InputShared::get().preferences(); }

void InputPreferences::changed() { InputModule::setNeedsRefresh(); }

ModifierKey InputPreferences::sidewaysModifier() const {
    return ModifierKeys::fromRaw(sidewaysModifierRaw.get()).value_or(ModifierKey::shift);
}
void InputPreferences::setSidewaysModifier(ModifierKey key) {
    write(sidewaysModifierRaw, ModifierKeys::rawValue(key));
}

ModifierKey InputPreferences::zoomModifier() const {
    return ModifierKeys::fromRaw(zoomModifierRaw.get()).value_or(ModifierKey::option);
}
void InputPreferences::setZoomModifier(ModifierKey key) {
    write(zoomModifierRaw, ModifierKeys::rawValue(key));
}

SuperKeySource InputPreferences::superSource() const {
    return SuperKeySources::fromRaw(superSourceRaw.get()).value_or(SuperKeySource::capsLock);
}
void InputPreferences::setSuperSource(SuperKeySource source) {
    write(superSourceRaw, SuperKeySources::rawValue(source));
}

std::set<ModifierKey> InputPreferences::superModifiers() const {
    std::set<ModifierKey> out;
    for (const QString& r : superModifiersRaw.get())
        if (auto k = ModifierKeys::fromRaw(r)) out.insert(*k);
    if (out.empty()) out = {ModifierKeys::all.begin(), ModifierKeys::all.end()};
    return out;
}

void InputPreferences::setSuperModifiers(const std::set<ModifierKey>& keys) {
    if (keys.empty()) return;  // the super key always holds at least one modifier
    QStringList raw;
    for (ModifierKey k : keys) raw << ModifierKeys::rawValue(k);
    raw.sort();
    write(superModifiersRaw, raw);
}

SuperTapAction InputPreferences::superTapAction() const {
    return SuperTapActions::fromRaw(superTapActionRaw.get()).value_or(SuperTapAction::escape);
}
void InputPreferences::setSuperTapAction(SuperTapAction action) {
    write(superTapActionRaw, SuperTapActions::rawValue(action));
}

void InputPreferences::setBindings(std::vector<MouseBinding> list) {
    const bool differs = list != m_bindings;
    m_bindings = std::move(list);
    m_store.set(QString::fromLatin1(kBindingsKey), MouseBinding::encodeList(m_bindings));
    if (differs) Q_EMIT bindingsChanged();
    changed();
}

void InputPreferences::setBinding(std::optional<MouseAction> action, const MouseTrigger& trigger) {
    std::vector<MouseBinding> list;
    for (const MouseBinding& b : m_bindings)
        if (!(b.trigger == trigger)) list.push_back(b);
    if (action) list.push_back({trigger, *action});
    std::stable_sort(list.begin(), list.end(), [](const MouseBinding& a, const MouseBinding& b) {
        return a.trigger.order() < b.trigger.order();
    });
    setBindings(std::move(list));
}

void InputPreferences::setDebouncePerKey(std::map<int, int> map) {
    const bool differs = map != m_perKey;
    m_perKey = std::move(map);
    QVariantMap stored;
    for (const auto& [code, ms] : m_perKey) stored.insert(QString::number(code), qint64(ms));
    m_store.set(QString::fromLatin1(kPerKeyKey), stored);
    if (differs) Q_EMIT perKeyChanged();
    changed();
}

GlideTuning InputPreferences::glideTuning() const {
    return {scrollStep.get(), scrollSmoothness.get(), scrollAcceleration.get()};
}

uint64_t InputPreferences::superFlags() const { return ModifierKeys::flags(superModifiers()); }

}  // namespace quillmar
