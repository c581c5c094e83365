#include "Base/Json.h"
#include "Features/Mixer/MixerStore.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <cmath>

namespace quillmar::test {
namespace {

using MixerStoreTest = QuillmarTest;

const QString kKey = QString::fromLatin1(MixerStore::kKey);

TEST_F(MixerStoreTest, RoundTripsEverythingThroughThePreference) {
    {
        MixerStore store(&defaults());
        store.setPosition(0.5, QStringLiteral("com.b"));
        store.setMuted(true, QStringLiteral("com.z"));
        store.setMuted(true, QStringLiteral("com.a"));
        store.setRoute(QStringLiteral("  usb-dac\t\n"), QStringLiteral("com.b"));
        store.toggleFavorite(QStringLiteral("com.z"));
        store.toggleFavorite(QStringLiteral("com.b"));
        store.remember(QStringLiteral("Bee"), QStringLiteral("com.b"));
        store.setOptedIn(true, QStringLiteral("com.microsoft.teams"));
        store.setBoostLimit(1.5);
        store.setShowsSilentApps(false);
        EXPECT_TRUE(store.hasPendingSave());
        EXPECT_FALSE(defaults().contains(kKey));  // nothing is written before the delay
        store.flush();
        EXPECT_FALSE(store.hasPendingSave());
    }
    const auto json = parseJson(*defaults().data(kKey));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["muted"], Json::parse(R"(["com.a","com.z"])"));  // sets are written sorted

    MixerStore loaded(&defaults());
    EXPECT_EQ(loaded.levels().value(QStringLiteral("com.b")), 0.5);
    EXPECT_EQ(loaded.muted().size(), 2);
    EXPECT_EQ(loaded.route(QStringLiteral("com.b")), QStringLiteral("usb-dac"));
    EXPECT_EQ(loaded.favorites(), (QStringList{"com.z", "com.b"}));
    EXPECT_EQ(loaded.names().value(QStringLiteral("com.b")), QStringLiteral("Bee"));
    EXPECT_TRUE(loaded.optedIn().contains(QStringLiteral("com.microsoft.teams")));
    EXPECT_EQ(loaded.boostLimit(), 1.5);
    EXPECT_FALSE(loaded.showsSilentApps());
    EXPECT_FALSE(loaded.loadFailed());
}

TEST_F(MixerStoreTest, ASaveFollowsTheLastChangeOfABurst) {
    MixerStore store(&defaults());
    int writes = 0;
    QObject::connect(&defaults(), &DefaultsStore::changed,
                     [&](const QString& key) { writes += key == kKey; });
    for (int i = 0; i < 10; ++i) store.setPosition(0.1 * i, QStringLiteral("k"));
    ASSERT_TRUE(waitUntil([&] { return writes > 0; }));
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(store.hasPendingSave());
}

TEST_F(MixerStoreTest, AnUnreadableRecordLoadsAsDefaultsAndIsSetAsideAndTold) {
    const QByteArray valid =
        R"({"levels":{},"muted":[],"routes":{},"favorites":[],"names":{},"optedIn":[],"boostLimit":2,"showsSilentApps":true})";
    struct Case {
        const char* what;
        QVariant stored;
    };
    for (const Case& c : std::vector<Case>{
             {"not JSON", QByteArray("{levels")},
             {"a missing member", QByteArray(R"({"levels":{},"muted":[]})")},
             {"a member of the wrong type", QByteArray(valid).replace("\"muted\":[]", "\"muted\":{}")},
             {"a number among names", QByteArray(valid).replace("\"names\":{}", "\"names\":{\"k\":3}")},
             {"a string instead of data", QStringLiteral("levels")},
         }) {
        SCOPED_TRACE(c.what);
        test::StoreNotices notices;
        defaults().remove(QString::fromLatin1(MixerStore::kCorruptKey));
        defaults().set(kKey, c.stored);
        MixerStore store(&defaults());
        EXPECT_TRUE(store.loadFailed());
        // Kept aside at once, and the user hears of it.
        EXPECT_EQ(defaults().object(QString::fromLatin1(MixerStore::kCorruptKey)), c.stored);
        ASSERT_TRUE(notices.setAside(MixerStore::storeName));
        EXPECT_TRUE(store.levels().isEmpty());
        EXPECT_EQ(store.boostLimit(), 2.0);
        EXPECT_TRUE(store.showsSilentApps());
        EXPECT_EQ(defaults().object(kKey), c.stored);  // untouched until a change is saved

        store.setPosition(0.3, QStringLiteral("k"));
        store.flush();
        EXPECT_EQ(defaults().object(QString::fromLatin1(MixerStore::kCorruptKey)), c.stored);
        EXPECT_TRUE(parseJson(*defaults().data(kKey)).has_value());
        MixerStore reloaded(&defaults());
        EXPECT_EQ(reloaded.levels().value(QStringLiteral("k")), 0.3);
    }
}

TEST_F(MixerStoreTest, OneDamagedMemberOrEntryCostsOnlyItself) {
    const QByteArray stored =
        R"({"levels":{"a":0.5,"b":"loud"},"muted":{},"routes":{"a":"usb"},"favorites":["a",7],"names":{"a":"App"},)"
        R"("optedIn":[],"boostLimit":1.5})";
    defaults().set(kKey, stored);
    MixerStore store(&defaults());
    EXPECT_EQ(store.levels(), (QMap<QString, double>{{QStringLiteral("a"), 0.5}}));
    EXPECT_TRUE(store.muted().isEmpty());
    EXPECT_EQ(store.route(QStringLiteral("a")), QStringLiteral("usb"));
    EXPECT_EQ(store.favorites(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(store.boostLimit(), 1.5);
    EXPECT_TRUE(store.showsSilentApps());  // missing: the default
    // What was skipped is kept aside before the first save replaces the record.
    EXPECT_TRUE(store.loadFailed());
    store.setPosition(0.3, QStringLiteral("k"));
    store.flush();
    EXPECT_EQ(defaults().object(QString::fromLatin1(MixerStore::kCorruptKey)), QVariant(stored));
}

TEST_F(MixerStoreTest, LoadingDropsFullLevelsAndClampsTheBoostLimit) {
    defaults().set(
        kKey,
        QByteArray(R"({"levels":{"a":1.004,"b":1.0,"c":0.4},"muted":[],"routes":{},)"
                   R"("favorites":[],"names":{},"optedIn":[],"boostLimit":0.5,"showsSilentApps":true})"));
    MixerStore store(&defaults());
    EXPECT_EQ(store.levels().keys(), QStringList{"c"});
    EXPECT_EQ(store.boostLimit(), 1.0);
}

TEST_F(MixerStoreTest, LevelsAreClampedAndFullLevelsRemoved) {
    MixerStore store(&defaults());
    const QString k = QStringLiteral("k");
    store.setPosition(1.003, k);
    EXPECT_FALSE(store.hasPendingSave());  // nothing to change
    struct Case {
        double position;
        std::optional<double> stored;
    };
    store.setBoostLimit(1.5);
    store.flush();
    for (const Case& c : std::vector<Case>{{0.5, 0.5},
                                           {0.996, std::nullopt},
                                           {0.994, 0.994},
                                           {-1, 0.0},
                                           {3.0, 1.5},
                                           {std::nan(""), std::nullopt},
                                           {INFINITY, std::nullopt}}) {
        store.setPosition(c.position, k);
        EXPECT_EQ(store.levels().contains(k) ? std::optional<double>(store.levels().value(k)) : std::nullopt,
                  c.stored)
            << c.position;
    }
    store.setPosition(1.5, k);
    store.setBoostLimit(1.25);
    store.applyBoostLimit();
    EXPECT_EQ(store.levels().value(k), 1.25);
    store.setBoostLimit(1.0);
    store.applyBoostLimit();
    EXPECT_FALSE(store.levels().contains(k));
}

TEST_F(MixerStoreTest, RoutesAreSanitised) {
    MixerStore store(&defaults());
    const QString k = QStringLiteral("k");
    store.setRoute(QStringLiteral("dac"), k);
    store.setRoute(QStringLiteral("  \n"), k);
    EXPECT_FALSE(store.route(k).has_value());
    store.setRoute(QStringLiteral("a\tb"), k);
    EXPECT_EQ(store.route(k), QStringLiteral("ab"));
    store.setRoute(QString(600, QLatin1Char('x')), k);
    EXPECT_EQ(store.route(k)->size(), 512);
    store.remember(QString(), k);
    store.remember(QStringLiteral("Name"), k);
    store.remember(QString(), k);
    EXPECT_EQ(store.names().value(k), QStringLiteral("Name"));
}

}  // namespace
}  // namespace quillmar::test
