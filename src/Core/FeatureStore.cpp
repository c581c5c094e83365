#include "Core/FeatureStore.h"

#include "Core/DefaultsStore.h"
#include "Core/StoreScoped.h"

#include <algorithm>

namespace quillmar {
namespace {

// Reads a stored list of feature names. Anything but an array counts as absent;
// elements that are not strings or name no feature are dropped one by one, so a
// single damaged entry does not throw away the rest of the user's choices.
std::optional<FeatureSet> readFeatureList(const DefaultsStore& defaults, const QString& key) {
    const std::optional<QVariantList> list = defaults.array(key);
    if (!list) return std::nullopt;
    FeatureSet out;
    for (const QVariant& item : *list) {
        if (item.typeId() != QMetaType::QString) continue;
        if (auto id = featureFromRaw(item.toString())) out.insert(*id);
    }
    return out;
}

// The known list keeps names that this version does not know, too (the user may
// go back to a later version); only its membership test matters here.
std::optional<QStringList> readKnownNames(const DefaultsStore& defaults, const QString& key) {
    const std::optional<QVariantList> list = defaults.array(key);
    if (!list) return std::nullopt;
    QStringList out;
    for (const QVariant& item : *list)
        if (item.typeId() == QMetaType::QString) out.append(item.toString());
    return out;
}

}  // namespace

FeatureStore::FeatureStore(DefaultsStore& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    const std::optional<FeatureSet> storedDisabled = readFeatureList(m_defaults, key);
    FeatureSet disabled = storedDisabled ? *storedDisabled : offByDefault();

    if (const std::optional<QStringList> known = readKnownNames(m_defaults, knownKey)) {
        // Features this user has never seen: the off-by-default ones start off.
        for (FeatureID id : offByDefault())
            if (!known->contains(rawValue(id))) disabled.insert(id);
    } else if (storedDisabled) {
        // A list from before the known list existed covers only the original
        // off-by-default features; every later one is new to this user.
        for (FeatureID id : offByDefault())
            if (!originalFeatures().contains(id)) disabled.insert(id);
    }

    for (FeatureID id : FeatureCatalog::allFeatures())
        if (!disabled.contains(id)) m_enabled.insert(id);

    writeDisabled();
    QStringList all;
    for (FeatureID id : FeatureCatalog::allFeatures()) all.append(rawValue(id));
    m_defaults.set(knownKey, all);
}

FeatureStore& FeatureStore::shared() {
    // Built over the standard store and gone with it, so it never reads a store that ended.
    static StoreScoped<FeatureStore> holder;
    return holder.get([] { return new FeatureStore(DefaultsStore::standard()); });
}

const FeatureSet& FeatureStore::offByDefault() {
    static const FeatureSet set{
        FeatureID::mouseScroll,    FeatureID::quitProtection,      FeatureID::closeProtection,
        FeatureID::radialMenu,     FeatureID::musicBlocker,        FeatureID::dockPreview,
        FeatureID::dockClicks,     FeatureID::maximizeButton,      FeatureID::dragSnap,
        FeatureID::fixedSpaces,    FeatureID::quitOnClose,         FeatureID::smoothScroll,
        FeatureID::linearScroll,   FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
        FeatureID::sidewaysScroll, FeatureID::sideButtons,         FeatureID::mouseButtons,
        FeatureID::middleClick,    FeatureID::clickFilter,         FeatureID::keyDebounce,
        FeatureID::superKey,       FeatureID::extraBrightness,     FeatureID::bluetoothSleep,
        FeatureID::fanControl,     FeatureID::finderShortcuts,
    };
    return set;
}

const FeatureSet& FeatureStore::originalFeatures() {
    static const FeatureSet set{FeatureID::mouseScroll, FeatureID::quitProtection};
    return set;
}

void FeatureStore::set(FeatureID id, bool on) {
    if (on == isEnabled(id)) return;
    if (on)
        m_enabled.insert(id);
    else
        m_enabled.erase(id);
    Q_EMIT enabledChanged(id, on);
    writeDisabled();
    if (onChange) onChange(id, on);
}

QStringList FeatureStore::sortedRawValues(const FeatureSet& features) {
    QStringList names;
    for (FeatureID id : features) names.append(rawValue(id));
    // QString's operator< compares UTF-16 code units, which orders the ASCII
    // raw values exactly by code point (unlike a locale-aware compare).
    std::sort(names.begin(), names.end());
    return names;
}

void FeatureStore::writeDisabled() {
    FeatureSet disabled;
    for (FeatureID id : FeatureCatalog::allFeatures())
        if (!m_enabled.contains(id)) disabled.insert(id);
    m_defaults.set(key, sortedRawValues(disabled));
}

}  // namespace quillmar
