#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

QStringList rawNames(std::initializer_list<FeatureID> ids) {
    QStringList out;
    for (FeatureID id : ids) out.append(rawValue(id));
    return out;
}

// Counts the writes of one key.
struct WriteCounter {
    WriteCounter(DefaultsStore& store, const QString& key) {
        QObject::connect(&store, &DefaultsStore::changed, &context, [this, key](const QString& changed) {
            if (changed == key) ++count;
        });
    }
    QObject context;
    int count = 0;
};

}  // namespace

class FeatureStoreTest : public test::QuillmarTest {};

TEST_F(FeatureStoreTest, FirstStartEnablesTheDefaultsAndWritesBothKeys) {
    FeatureStore store(defaults());
    EXPECT_EQ(store.enabled().size(), 37u);
    EXPECT_EQ(FeatureStore::offByDefault().size(), 26u);
    for (FeatureID id : FeatureCatalog::allFeatures()) {
        EXPECT_EQ(store.isEnabled(id), !FeatureStore::offByDefault().contains(id))
            << rawValue(id).toStdString();
        // The catalogue's own default agrees with the store's list.
        EXPECT_EQ(isOnByDefault(id), !FeatureStore::offByDefault().contains(id));
    }

    const QStringList disabled = *defaults().stringArray(u"features.disabled"_s);
    ASSERT_EQ(disabled.size(), 26);
    QStringList sorted = disabled;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(disabled, sorted);
    EXPECT_EQ(disabled.first(), u"bluetoothSleep"_s);
    EXPECT_EQ(disabled.last(), u"superKey"_s);

    const QStringList known = *defaults().stringArray(u"features.known"_s);
    ASSERT_EQ(known.size(), 63);
    EXPECT_EQ(known.first(), u"monitor"_s);
    EXPECT_EQ(known.last(), u"aiAgents"_s);
}

TEST_F(FeatureStoreTest, DisabledListWithoutKnownListCoversOnlyTheOriginalFeatures) {
    defaults().set(u"features.disabled"_s, QStringList{u"cleaner"_s});
    FeatureStore store(defaults());
    EXPECT_FALSE(store.isEnabled(FeatureID::cleaner));
    EXPECT_TRUE(store.isEnabled(FeatureID::mouseScroll));
    EXPECT_TRUE(store.isEnabled(FeatureID::quitProtection));
    for (FeatureID id : FeatureStore::offByDefault()) {
        if (FeatureStore::originalFeatures().contains(id)) continue;
        EXPECT_FALSE(store.isEnabled(id)) << rawValue(id).toStdString();
    }
    EXPECT_EQ(store.enabled().size(), 63u - 1u - 24u);
    EXPECT_EQ(defaults().stringArray(u"features.known"_s)->size(), 63);
}

TEST_F(FeatureStoreTest, FeaturesMissingFromTheKnownListAreNew) {
    QStringList known;
    for (FeatureID id : FeatureCatalog::allFeatures())
        if (id != FeatureID::fanControl && id != FeatureID::aiAgents) known.append(rawValue(id));
    // The user had switched middle click on; it stays on.
    defaults().set(u"features.known"_s, known);
    defaults().set(u"features.disabled"_s, rawNames({FeatureID::timer}));
    FeatureStore store(defaults());
    EXPECT_FALSE(store.isEnabled(FeatureID::fanControl));
    EXPECT_TRUE(store.isEnabled(FeatureID::aiAgents));
    EXPECT_TRUE(store.isEnabled(FeatureID::middleClick));
    EXPECT_FALSE(store.isEnabled(FeatureID::timer));
    EXPECT_EQ(*defaults().stringArray(u"features.disabled"_s),
              rawNames({FeatureID::fanControl, FeatureID::timer}));
    EXPECT_EQ(defaults().stringArray(u"features.known"_s)->size(), 63);
}

TEST_F(FeatureStoreTest, DamagedStoredValuesNeverFail) {
    struct Case {
        const char* name;
        QVariant disabled;
        QVariant known;
        QStringList expectedDisabled;
    };
    QStringList allKnown;
    for (FeatureID id : FeatureCatalog::allFeatures()) allKnown.append(rawValue(id));
    const QStringList offByDefault = FeatureStore::sortedRawValues(FeatureStore::offByDefault());
    const std::vector<Case> cases{
        // Unknown names are dropped and gone after the write.
        {"unknown name", QStringList{u"cleaner"_s, u"teleporter"_s}, allKnown, {u"cleaner"_s}},
        // A disabled list of another type counts as absent.
        {"disabled not an array", u"cleaner"_s, allKnown, offByDefault},
        // A known list of another type counts as absent: the old-list rule applies.
        {"known not an array", QStringList{}, 42, FeatureStore::sortedRawValues([] {
             FeatureSet s = FeatureStore::offByDefault();
             for (FeatureID id : FeatureStore::originalFeatures()) s.erase(id);
             return s;
         }())},
        // One damaged element does not throw away the rest of the list.
        {"non-string element",
         QVariantList{u"homebrew"_s, 7, u"cleaner"_s},
         allKnown,
         {u"cleaner"_s, u"homebrew"_s}},
    };
    for (const Case& c : cases) {
        DefaultsStore store;
        store.set(u"features.disabled"_s, c.disabled);
        store.set(u"features.known"_s, c.known);
        FeatureStore features(store);
        EXPECT_EQ(*store.stringArray(u"features.disabled"_s), c.expectedDisabled) << c.name;
        EXPECT_EQ(*store.stringArray(u"features.known"_s), allKnown) << c.name;
    }
}

TEST_F(FeatureStoreTest, SettingTheSameStateTwiceWritesAndCallsBackOnce) {
    FeatureStore store(defaults());
    WriteCounter writes(defaults(), u"features.disabled"_s);
    WriteCounter knownWrites(defaults(), u"features.known"_s);
    QSignalSpy spy(&store, &FeatureStore::enabledChanged);
    std::vector<std::pair<FeatureID, bool>> calls;
    store.onChange = [&](FeatureID id, bool on) {
        // The write has happened by the time the callback runs.
        EXPECT_EQ(defaults().stringArray(u"features.disabled"_s)->contains(rawValue(id)), !on);
        calls.emplace_back(id, on);
    };

    store.set(FeatureID::clipboard, false);
    store.set(FeatureID::clipboard, false);
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(knownWrites.count, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(FeatureID::clipboard, false));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<FeatureID>(), FeatureID::clipboard);
    EXPECT_FALSE(store.isEnabled(FeatureID::clipboard));

    store.set(FeatureID::clipboard, true);
    EXPECT_EQ(writes.count, 2);
    EXPECT_FALSE(defaults().stringArray(u"features.disabled"_s)->contains(u"clipboard"_s));

    // A fresh store over the same defaults reads the user's choices back.
    store.set(FeatureID::superKey, true);
    FeatureStore reread(defaults());
    EXPECT_EQ(reread.enabled(), store.enabled());
}

TEST_F(FeatureStoreTest, DisabledListIsSortedByCodePoint) {
    FeatureStore store(defaults());
    store.set(FeatureID::quitApps, false);
    const QStringList disabled = *defaults().stringArray(u"features.disabled"_s);
    const auto at = [&](const char* name) { return disabled.indexOf(QString::fromLatin1(name)); };
    ASSERT_GE(at("quitApps"), 0);
    EXPECT_LT(at("quitApps"), at("quitOnClose"));
    EXPECT_LT(at("quitOnClose"), at("quitProtection"));
    // Upper case sorts before lower case, unlike a case-insensitive or locale-aware compare.
    EXPECT_EQ(FeatureStore::sortedRawValues({FeatureID::cleaner, FeatureID::cleanLinks}),
              (QStringList{u"cleanLinks"_s, u"cleaner"_s}));
}

TEST_F(FeatureStoreTest, CategoryFeaturesFollowDeclarationOrder) {
    EXPECT_EQ(features(FeatureCategory::monitor),
              (std::vector<FeatureID>{FeatureID::monitor, FeatureID::fanControl, FeatureID::speedTest}));
    size_t total = 0;
    for (FeatureCategory c : FeatureCatalog::allCategories()) total += features(c).size();
    EXPECT_EQ(total, 63u);
}
