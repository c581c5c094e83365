#include "Base/AtomicFile.h"
#include "Base/DecodeLimits.h"
#include "Base/Json.h"
#include "Core/DefaultsStore.h"
#include "Core/PlistCodec.h"
#include "Core/Setting.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimeZone>
#include <QtEndian>

#include <limits>

using namespace quillmar;

class DefaultsStoreTest : public test::QuillmarTest {
protected:
    test::StoreNotices notices;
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

namespace {

QByteArray nestedArrays(int levels, const QByteArray& leaf = "<true/>") {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(levels) + leaf +
           QByteArray("</array>").repeated(levels) + "</plist>";
}

QVariant nestedList(int levels) {
    QVariant v = true;
    for (int i = 0; i < levels; ++i) v = QVariantList{v};
    return v;
}

}  // namespace

TEST(PlistCodecTest, RefusesNestingBeyondTheBoundInEveryForm) {
    // Value levels: the top array is level 1 and the leaf counts as one.
    const int bound = DecodeLimits::maxDepth;
    EXPECT_TRUE(PlistCodec::decode(nestedArrays(bound - 1)).has_value());
    EXPECT_FALSE(PlistCodec::decode(nestedArrays(bound)).has_value());
    // The file that crashed every start: about 13,000 levels.
    EXPECT_FALSE(PlistCodec::decode(nestedArrays(13000)).has_value());

    // The binary form is walked without recursion, references checked.
    const auto binary = [](int levels) {
        QByteArray body = "bplist00";
        std::vector<quint32> offsets;
        for (int i = 0; i < levels; ++i) {
            offsets.push_back(quint32(body.size()));
            if (i + 1 < levels) {
                body += char(0xA1);
                const quint32 next = qToBigEndian(quint32(i + 1));
                body += QByteArray(reinterpret_cast<const char*>(&next), 4);
            } else {
                body += char(0xA0);
            }
        }
        const quint64 table = quint64(body.size());
        for (quint32 o : offsets) {
            const quint32 be = qToBigEndian(o);
            body += QByteArray(reinterpret_cast<const char*>(&be), 4);
        }
        body += QByteArray(6, '\0') + char(4) + char(4);
        for (quint64 v : {quint64(levels), quint64(0), table}) {
            const quint64 be = qToBigEndian(v);
            body += QByteArray(reinterpret_cast<const char*>(&be), 8);
        }
        return body;
    };
    EXPECT_TRUE(PlistCodec::decode(binary(bound)).has_value());
    EXPECT_FALSE(PlistCodec::decode(binary(bound + 1)).has_value());
    EXPECT_FALSE(PlistCodec::decode(binary(20000)).has_value());
    QByteArray cyclic = binary(3);
    cyclic[17] = 0;  // the second array (at 13, its reference at 14..17) points back at the first
    EXPECT_FALSE(PlistCodec::decode(cyclic).has_value());

    // JSON: containers only.
    EXPECT_TRUE(parseJson(QByteArray("[").repeated(bound) + QByteArray("]").repeated(bound)).has_value());
    EXPECT_FALSE(
        parseJson(QByteArray("[").repeated(bound + 1) + QByteArray("]").repeated(bound + 1)).has_value());
    EXPECT_TRUE(
        parseJson("[\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"]").has_value());
    // What cannot be read back is not written either.
    EXPECT_TRUE(PlistCodec::encodeXml(nestedList(bound - 1)).has_value());
    EXPECT_FALSE(PlistCodec::encodeXml(nestedList(bound)).has_value());
}

TEST(PlistCodecTest, RoundTripsAwkwardValuesExactly) {
    const QVariantMap value{
        {"text", QStringLiteral("a < b & c > d\n\twith a tab, \x01 and ü")},
        {"keys <&>", QVariantMap{{"", 1}}},
        {"reals", QVariantList{0.1, -0.0, 1e308, 5e-324, 1.0}},
        {"ints",
         QVariantList{qint64(-1), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}},
        {"empty", QVariantList{QVariantList{}, QVariantMap{}, QString(), QByteArray()}},
        {"data", QByteArray("\x00\xff<", 3)},
        {"date", QDateTime::fromSecsSinceEpoch(-1000, QTimeZone::utc())},
    };
    const auto xml = PlistCodec::encodeXml(value);
    ASSERT_TRUE(xml);
    const auto back = PlistCodec::decode(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, QVariant(value));
}

TEST_F(DefaultsStoreTest, ADeeplyNestedFileIsSetAsideAndTheStoreStarts) {
    ASSERT_TRUE(AtomicFile::write(plistPath(), nestedArrays(13000)));
    DefaultsStore store(plistPath());
    EXPECT_TRUE(store.loadFailed());
    EXPECT_TRUE(store.userValues().isEmpty());
    // Moved aside byte for byte at once, and the user is told where it is.
    ASSERT_EQ(notices.told().size(), 1u);
    const auto problem = notices.setAside(DefaultsStore::storeName);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->copy.contains(QStringLiteral(".corrupt-")));
    EXPECT_EQ(problem->lost, QStringLiteral("Quillmar started with the default settings."));
    QFile kept(problem->copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), nestedArrays(13000));
    EXPECT_FALSE(QFile::exists(plistPath()));
    store.set("k", 1);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(DefaultsStore(plistPath()).integer("k"), 1);
    // Values that could not be read back are refused, not written.
    store.set("deep", nestedList(DecodeLimits::maxDepth));
    EXPECT_FALSE(store.contains("deep"));
}

TEST_F(DefaultsStoreTest, SavingStaysProportionalToTheData) {
    // Many values near the nesting bound: indentation must not multiply the file.
    QVariantList wide;
    for (int i = 0; i < 200; ++i) wide.append(nestedList(DecodeLimits::maxDepth - 3));
    {
        DefaultsStore store(plistPath());
        store.set("wide", wide);
        ASSERT_TRUE(store.flush());
    }
    const qint64 first = QFileInfo(plistPath()).size();
    const qint64 leaves = 200 * (DecodeLimits::maxDepth - 3);
    EXPECT_LT(first, leaves * 40) << "bytes per nested level";
    DefaultsStore reread(plistPath());
    ASSERT_EQ(reread.array("wide"), wide);
    reread.set("panel.tab", QStringLiteral("monitor"));
    ASSERT_TRUE(reread.flush());
    EXPECT_LT(QFileInfo(plistPath()).size(), first + 200);
}

TEST_F(DefaultsStoreTest, AnOversizedValueIsKeptAsideOnceNotRewrittenOnEveryChange) {
    const QByteArray huge(DefaultsStore::kMaxValueBytes + 1024, 'x');
    {
        DefaultsStore store(plistPath());
        store.set("panel.tab", QStringLiteral("home"));
        store.set("junk", QString::fromLatin1(huge));
        ASSERT_TRUE(store.flush());
    }
    const QByteArray original = [&] {
        QFile f(plistPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    DefaultsStore store(plistPath());
    EXPECT_FALSE(store.contains("junk"));
    EXPECT_EQ(store.string("panel.tab"), QStringLiteral("home"));
    ASSERT_EQ(notices.told().size(), 1u);
    const auto problem = notices.setAside(DefaultsStore::storeName);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->lost, QStringLiteral("These settings were left out: junk."));
    QFile copy(problem->copy);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original);
    // The file was written once without it; a tab click now writes a small file.
    EXPECT_LT(QFileInfo(plistPath()).size(), 4096);
    store.set("panel.tab", QStringLiteral("monitor"));
    ASSERT_TRUE(store.flush());
    EXPECT_LT(QFileInfo(plistPath()).size(), 4096);
}

TEST_F(DefaultsStoreTest, AnUnwritableFileIsReportedOnceUntilSavingWorksAgain) {
    // A file where the settings folder should be: no one can write there, not even an administrator.
    const QString folder = QFileInfo(plistPath()).path();
    ASSERT_TRUE(AtomicFile::write(folder, "in the way"));
    DefaultsStore store(plistPath());
    store.set("a", 1);
    EXPECT_FALSE(store.flush());
    store.set("b", 2);
    EXPECT_FALSE(store.flush());
    ASSERT_EQ(notices.count(StoreProblem::Kind::unwritable, DefaultsStore::storeName), 1);
    const auto problem = notices.unwritable(DefaultsStore::storeName);
    EXPECT_EQ(problem->path, plistPath());
    EXPECT_EQ(problem->reason, QStringLiteral("something else is in the way of its folder"));
    // Nothing is lost meanwhile: the values wait in memory and a retry is pending.
    EXPECT_TRUE(store.isSavePending());
    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(DefaultsStore(plistPath()).integer("b"), 2);
    // Written again: the next failure is news again.
    ASSERT_TRUE(QFile::remove(plistPath()) && QDir().rmdir(folder) && AtomicFile::write(folder, "again"));
    store.set("c", 3);
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(notices.count(StoreProblem::Kind::unwritable, DefaultsStore::storeName), 2);
}

TEST_F(DefaultsStoreTest, AFullDiskKeepsTheFileAndTheValuesUntilThereIsRoom) {
    test::FullDisk disk(QFileInfo(plistPath()).path());
    {
        DefaultsStore store(plistPath());
        store.set("kept", 1);
        ASSERT_TRUE(store.flush());
    }
    const QByteArray before = [&] {
        QFile f(plistPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    DefaultsStore store(plistPath());
    disk.fill();
    store.set("new", 2);
    EXPECT_FALSE(store.flush());
    QFile after(plistPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    ASSERT_TRUE(notices.unwritable(DefaultsStore::storeName));
    EXPECT_EQ(notices.unwritable(DefaultsStore::storeName)->reason, QStringLiteral("the disk is full"));
    EXPECT_TRUE(notices.unwritable(DefaultsStore::storeName)->message().contains(plistPath()));
    disk.free();
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(DefaultsStore(plistPath()).integer("new"), 2);
}

TEST_F(DefaultsStoreTest, OneTooDeepValueCostsOnlyItsOwnKey) {
    const QByteArray deep =
        QByteArray("<array>").repeated(5000) + "<true/>" + QByteArray("</array>").repeated(5000);
    const QByteArray file =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>panel.tab</key>"
        "<string>home</string><key>a &amp; b</key>" +
        deep + "<key>empty</key><true/></dict></plist>";
    ASSERT_TRUE(AtomicFile::write(plistPath(), file));
    DefaultsStore store(plistPath());
    EXPECT_FALSE(store.loadFailed());
    EXPECT_EQ(store.string("panel.tab"), QStringLiteral("home"));
    EXPECT_EQ(store.boolValue("empty"), true);
    EXPECT_FALSE(store.contains("a & b"));
    const auto problem = notices.setAside(DefaultsStore::storeName);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->lost, QStringLiteral("These settings were left out: a & b."));
    EXPECT_TRUE(problem->copy.contains(QStringLiteral(".too-deep-")));
    QFile copy(problem->copy);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), file);
    // The file itself no longer holds it.
    EXPECT_LT(QFileInfo(plistPath()).size(), 4096);
}
