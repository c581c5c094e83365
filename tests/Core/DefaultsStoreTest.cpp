#include "Core/AtomicFile.h"
#include "Core/DefaultsStore.h"
#include "Core/PlistCodec.h"
#include "Core/Setting.h"
#include "support/QuillmarTest.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace quillmar;

class DefaultsStoreTest : public test::QuillmarTest {
protected:
    // Two missing levels, as on a first start with no config folder at all.
    QString plistPath() const { return root() + QStringLiteral("/config/prefs/com.quillmar.app.plist"); }
};

TEST_F(DefaultsStoreTest, TypedReadsTreatAnotherTypeAsAbsent) {
    DefaultsStore store;
    store.registerDefaults({{"limit", 200}, {"name", "hex"}});
    store.set("limit", QStringLiteral("lots"));  // wrong type written by someone else
    store.set("name", 7);
    EXPECT_EQ(store.integer("limit"), 200);  // falls back to the registered default
    EXPECT_EQ(store.string("name"), QStringLiteral("hex"));
    EXPECT_FALSE(store.boolValue("limit").has_value());
    store.set("list", QVariantList{QStringLiteral("a"), 3});
    EXPECT_FALSE(store.stringArray("list").has_value());
    EXPECT_TRUE(store.array("list").has_value());
    store.set("n", 3);
    EXPECT_EQ(store.doubleValue("n"), 3.0);  // an integer is also a number
}

TEST_F(DefaultsStoreTest, PersistsEveryTypeThroughAPropertyList) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    {
        DefaultsStore store(plistPath());
        store.set("b", true);
        store.set("i", -42);
        store.set("big", qint64(1) << 40);
        store.set("d", 2.5);
        store.set("s", QStringLiteral("ünïcode"));
        store.set("data", QByteArray("\x00\x01\xff", 3));
        store.set("date", when);
        store.set("list", QStringList{"x", "y"});
        store.set("map", QVariantMap{{"k", 1}});
        ASSERT_TRUE(store.flush());
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(plistPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(plistPath()).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    DefaultsStore reread(plistPath());
    EXPECT_FALSE(reread.loadFailed());
    EXPECT_EQ(reread.boolValue("b"), true);
    EXPECT_EQ(reread.integer("i"), -42);
    EXPECT_EQ(reread.integer("big"), qint64(1) << 40);
    EXPECT_EQ(reread.doubleValue("d"), 2.5);
    EXPECT_EQ(reread.string("s"), QStringLiteral("ünïcode"));
    EXPECT_EQ(reread.data("data"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(reread.date("date"), when);
    EXPECT_EQ(reread.stringArray("list"), (QStringList{"x", "y"}));
    EXPECT_EQ(reread.dictionary("map")->value("k").toLongLong(), 1);
}

TEST_F(DefaultsStoreTest, CorruptFileIsKeptAsideAndNeverOverwritten) {
    ASSERT_TRUE(AtomicFile::write(plistPath(), "<plist>garbage"));
    DefaultsStore store(plistPath());
    EXPECT_TRUE(store.loadFailed());
    store.set("k", 1);
    ASSERT_TRUE(store.flush());
    const QStringList aside = QDir(QFileInfo(plistPath()).path()).entryList({"*.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(plistPath()).path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("<plist>garbage"));
    EXPECT_EQ(DefaultsStore(plistPath()).integer("k"), 1);
}

TEST_F(DefaultsStoreTest, SettingWritesThroughAndNotifiesOnlyOnChange) {
    Setting<qint64> limit(defaults(), "clipboard.limit", 200);
    QSignalSpy spy(&limit, &SettingSignals::changed);
    EXPECT_EQ(limit.get(), 200);
    EXPECT_FALSE(defaults().contains("clipboard.limit"));  // nothing written until set
    limit.set(200);
    EXPECT_TRUE(defaults().contains("clipboard.limit"));
    EXPECT_EQ(spy.count(), 0);
    limit.set(0);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(defaults().integer("clipboard.limit"), 0);

    Setting<double> clamped(defaults(), "gap", 4, [](double v) { return std::clamp(v, 0.0, 40.0); });
    clamped.set(99);
    EXPECT_EQ(clamped.get(), 40.0);
}

TEST(PlistCodecTest, RejectsWhatIsNotAPropertyList) {
    EXPECT_FALSE(PlistCodec::decode("").has_value());
    EXPECT_FALSE(PlistCodec::decode("not a plist at all").has_value());
    EXPECT_FALSE(PlistCodec::encodeXml(QVariant()).has_value());
}
