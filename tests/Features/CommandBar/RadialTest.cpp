#include "Base/Json.h"
#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Core/ShortcutStore.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/CommandBar/CommandModule.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/QuickPanel/QuickPanelController.h"
#include "Features/CommandBar/Radial/RadialItem.h"
#include "Features/CommandBar/Radial/RadialKeysRecorder.h"
#include "Features/CommandBar/Radial/RadialMenuController.h"
#include "Features/CommandBar/Radial/RadialSettingsPage.h"
#include "Features/CommandBar/Radial/RadialSliceList.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/CommandBar/Radial/RadialWheel.h"
#include "Features/CommandBar/Sources/AppIndex.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Platform/Events/ClickMonitor.h"
#include "Platform/Events/Events.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "Settings/SettingsForm.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;
using K = RadialSlice::Kind;

namespace {

RadialSlice slice(K kind, const QString& title, const QString& value = {}) {
    RadialSlice s;
    s.kind = kind;
    s.title = title;
    s.value = value;
    return s;
}

RadialSlice keysSlice(const QString& title) {
    RadialSlice s = slice(K::keys, title);
    s.keys = Shortcut{40, ShortcutModifier::control, u"K"_s};
    return s;
}

QString writeEntry(const QString& dir, const QString& id, const QString& name) {
    QDir().mkpath(dir);
    const QString path = dir + u"/"_s + id + u".desktop"_s;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\n");
    return path;
}

class RadialTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        CommandToolCatalog::setFeatureCheck([](FeatureID) { return true; });
    }
    void TearDown() override {
        CommandToolCatalog::setFeatureCheck(
            [](FeatureID id) { return FeatureStore::shared().isEnabled(id); });
        QuillmarTest::TearDown();
    }
};

// --- store ---

TEST_F(RadialTest, FreshStoreShowsTheStarterWheelAndStoresNothing) {
    RadialStore store(defaults());
    ASSERT_EQ(store.profiles().size(), 1u);
    const RadialProfile& p = store.profiles().front();
    EXPECT_EQ(p.name, u"Default"_s);
    EXPECT_TRUE(p.bundleIDs.isEmpty());
    ASSERT_EQ(p.slices.size(), 8u);
    QStringList titles;
    for (const RadialSlice& s : p.slices) titles << s.title;
    EXPECT_EQ(titles, (QStringList{u"Files"_s, u"Clipboard"_s, u"Windows"_s, u"Play or pause"_s,
                                   u"Dark mode"_s, u"Lock screen"_s, u"Downloads"_s, u"Color picker"_s}));
    // Written from "~", a wheel restored into another home opens that home's Downloads.
    EXPECT_TRUE(p.slices[6].value.startsWith(u"~/"_s)) << p.slices[6].value.toStdString();
    const RadialSlice& windows = p.slices[2];
    EXPECT_EQ(windows.symbol, u"rectangle.split.2x2"_s);
    ASSERT_EQ(windows.children.size(), 8u);
    EXPECT_EQ(windows.children[0].value, u"shortcut.leftHalf"_s);
    EXPECT_EQ(windows.children[7].value, u"shortcut.bottomRight"_s);
    // The four corners look different from each other on the wheel.
    QSet<char32_t> corners;
    for (size_t i = 4; i < 8; ++i)
        corners.insert(*Symbols::codepoint(RadialSliceIcon::symbol(windows.children[i])));
    EXPECT_EQ(corners.size(), 4);
    EXPECT_FALSE(defaults().contains(RadialStore::key));
}

TEST_F(RadialTest, StoredWheelsRoundTripAndOptionalKeysStayOut) {
    RadialProfile p;
    p.name = u"Editor"_s;
    p.bundleIDs = {u"org.example.Editor"_s};
    RadialSlice sub = slice(K::submenu, u"More"_s);
    sub.symbol = u"star"_s;
    sub.children = {keysSlice(u"Cut"_s), slice(K::url, u"Site"_s, u"example.org"_s)};
    p.slices = {slice(K::tool, QString(), u"toggle.darkMode"_s), sub};
    const QByteArray data = RadialCoding::encode({p});
    const auto decoded = RadialCoding::decode(data);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->profiles.size(), 1u);
    EXPECT_EQ(decoded->profiles.front(), p);
    const QString text = QString::fromUtf8(data);
    EXPECT_EQ(text.count(u"\"symbol\""_s), 1);  // only the submenu has one
    EXPECT_EQ(text.count(u"\"keys\":"_s), 1);
    EXPECT_TRUE(text.contains(p.id.toString(QUuid::WithoutBraces).toUpper()));
}

TEST_F(RadialTest, UnreadableDocumentsFallBackToStarterAndAreKeptAsideAndTold) {
    struct Row {
        const char* name;
        QByteArray data;
        bool unreadable;
    };
    const Row rows[] = {
        {"empty array", "[]", false},
        {"an object, not a list", R"({"slices":[]})", true},
        {"not JSON", "{{{", true},
        {"too deep", QByteArray(200, '['), true},
    };
    for (const Row& r : rows) {
        test::StoreNotices notices;
        defaults().remove(RadialStore::key);
        defaults().remove(RadialStore::damagedKey);
        defaults().set(RadialStore::key, r.data);
        RadialStore store(defaults());
        ASSERT_EQ(store.profiles().size(), 1u) << r.name;
        EXPECT_EQ(store.profiles().front().name, u"Default"_s) << r.name;
        EXPECT_EQ(defaults().data(RadialStore::key), r.data) << r.name;  // untouched until a change
        EXPECT_EQ(notices.setAside(RadialStore::storeName).has_value(), r.unreadable) << r.name;
        RadialProfile changed = store.profiles().front();
        changed.name = u"Mine"_s;
        store.update(changed);
        EXPECT_EQ(RadialCoding::decode(*defaults().data(RadialStore::key))->profiles.front().name, u"Mine"_s)
            << r.name;
        if (r.unreadable)
            EXPECT_EQ(defaults().data(RadialStore::damagedKey), r.data) << r.name;
        else
            EXPECT_FALSE(defaults().contains(RadialStore::damagedKey)) << r.name;
    }
}

namespace {
QByteArray wheel(const char* id, const char* name, const QByteArray& slices) {
    return QByteArray(R"({"id":")") + id + R"(","name":")" + name + R"(","bundleIDs":[],"slices":[)" +
           slices + "]}";
}
const QByteArray kKeysSlice =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964A1","kind":"keys","title":"Cut","value":"","keys":{"keyCode":7,"modifiers":4096,"keyLabel":"X"},"children":[]})";
// A kind of a later version, with a key this one has never heard of.
const QByteArray kLaterSlice =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964A2","kind":"script","title":"Run","value":"x.sh","children":[],"runs":{"shell":"zsh"}})";
const QByteArray kNoChildren =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964A3","kind":"app","title":"A","value":"/x"})";
}  // namespace

TEST_F(RadialTest, WheelsAreReadOneByOneAndSlicesOfLaterKindsKeptAsTheyAre) {
    struct Row {
        const char* name;
        QByteArray data;
        QStringList names;  // the wheels read ("Default": the starter wheel in the damaged default's place)
        int damaged;
    };
    const Row rows[] = {
        {"later kind in one wheel",
         "[" + wheel("6F9619FF-8B86-D011-B42D-00C04FC96401", "Main", kKeysSlice) + "," +
             wheel("6F9619FF-8B86-D011-B42D-00C04FC96402", "Editor", kLaterSlice + "," + kKeysSlice) + "]",
         {u"Main"_s, u"Editor"_s},
         0},
        {"later kind inside a submenu",
         "[" +
             wheel(
                 "6F9619FF-8B86-D011-B42D-00C04FC96401", "Main",
                 R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964B1","kind":"submenu","title":"More","value":"","children":[)" +
                     kLaterSlice + "]}") +
             "]",
         {u"Main"_s},
         0},
        {"one damaged later wheel",
         "[" + wheel("6F9619FF-8B86-D011-B42D-00C04FC96401", "Main", kKeysSlice) + "," +
             wheel("6F9619FF-8B86-D011-B42D-00C04FC96402", "Broken", kNoChildren) + "," +
             wheel("6F9619FF-8B86-D011-B42D-00C04FC96403", "Editor", kLaterSlice) + "]",
         {u"Main"_s, u"Editor"_s},
         1},
        {"damaged default wheel",
         "[" + wheel("6F9619FF-8B86-D011-B42D-00C04FC96401", "Main", kNoChildren) + "," +
             wheel("6F9619FF-8B86-D011-B42D-00C04FC96402", "Editor", kKeysSlice) + ",42]",
         {u"Default"_s, u"Editor"_s},
         2},
    };
    for (const Row& r : rows) {
        test::StoreNotices notices;
        defaults().remove(RadialStore::key);
        defaults().remove(RadialStore::damagedKey);
        defaults().set(RadialStore::key, r.data);
        RadialStore store(defaults());
        QStringList names;
        for (const RadialProfile& p : store.profiles()) names << p.name;
        EXPECT_EQ(names, r.names) << r.name;
        EXPECT_EQ(notices.setAside(RadialStore::storeName).has_value(), r.damaged > 0) << r.name;
        EXPECT_EQ(defaults().contains(RadialStore::damagedKey), r.damaged > 0) << r.name;
        if (r.damaged > 0) {
            EXPECT_EQ(parseJson(*defaults().data(RadialStore::damagedKey))->size(), size_t(r.damaged))
                << r.name;
        }

        // Written back after a change, the later kind's record is there byte for byte.
        RadialProfile changed = store.profiles().back();
        changed.name += u" (mine)"_s;
        store.update(changed);
        const QByteArray saved = *defaults().data(RadialStore::key);
        EXPECT_EQ(saved.contains(kLaterSlice), r.data.contains(kLaterSlice)) << r.name;
        EXPECT_EQ(RadialCoding::decode(saved)->damagedCount, 0) << r.name;
    }

    // Never on the wheel, and shown as unknown (not editable) in the settings.
    RadialSlice later =
        RadialCoding::decode("[" + wheel("6F9619FF-8B86-D011-B42D-00C04FC96401", "Main", kLaterSlice) + "]")
            ->profiles.front()
            .slices.front();
    ASSERT_TRUE(later.isUnknown());
    EXPECT_EQ(later.title, u"Run"_s);
    EXPECT_FALSE(RadialItem::resolve(later, 0));
    EXPECT_EQ(RadialSliceList::summary(later), u"Made by a newer version · kept as it is"_s);
}

TEST_F(RadialTest, EveryDamagedCopyIsKeptAside) {
    // Two damaged documents in turn, each replaced by an edit: both copies stay.
    const QByteArray first = "[" + wheel("6F9619FF-8B86-D011-B42D-00C04FC96401", "Main", kKeysSlice) + "," +
                             wheel("6F9619FF-8B86-D011-B42D-00C04FC96402", "One", kNoChildren) + "]";
    const QByteArray second = "{{{";
    for (const QByteArray& data : {first, second}) {
        defaults().set(RadialStore::key, data);
        RadialStore store(defaults());
        store.update(store.profiles().front());
    }
    const auto kept = parseJson(*defaults().data(RadialStore::damagedKey));
    ASSERT_TRUE(kept && kept->is_array());
    EXPECT_EQ(kept->front()["name"], "One");
    EXPECT_EQ(defaults().data(RadialStore::damagedKey + u".2"_s), second);
}

TEST_F(RadialTest, ProfileForAnAppTakesTheEarliestLaterWheel) {
    RadialStore store(defaults());
    RadialProfile def = store.profiles().front();
    def.bundleIDs = {u"A"_s};
    RadialProfile w1, w2, w3;
    w1.name = u"W1"_s;
    w1.bundleIDs = {u"B"_s};
    w2.name = u"W2"_s;
    w2.bundleIDs = {u"A"_s};
    w3.name = u"W3"_s;
    w3.bundleIDs = {u"B"_s};
    store.setProfiles({def, w1, w2, w3});
    EXPECT_EQ(store.profile(u"A"_s)->name, u"W2"_s);
    EXPECT_EQ(store.profile(u"B"_s)->name, u"W1"_s);
    EXPECT_EQ(store.profile(u"a"_s)->name, u"Default"_s);  // case matters
    EXPECT_EQ(store.profile(std::nullopt)->name, u"Default"_s);

    store.remove(def.id);
    EXPECT_EQ(store.profiles().size(), 4u);
    RadialProfile stranger;
    stranger.name = u"X"_s;
    store.update(stranger);
    EXPECT_EQ(store.profiles().size(), 4u);
    store.remove(w1.id);
    EXPECT_EQ(store.profile(u"B"_s)->name, u"W3"_s);
}

TEST_F(RadialTest, AddingAWheelForAnAppCopiesTheDefaultWithFreshIdentifiers) {
    RadialStore store(defaults());
    const QString entry = writeEntry(root() + u"/apps"_s, u"org.example.Editor"_s, u"Editor"_s);
    const RadialProfile before = store.profiles().front();
    const auto made = store.addProfile(entry);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, u"Editor"_s);
    EXPECT_EQ(made->bundleIDs, QStringList{u"org.example.Editor"_s});
    ASSERT_EQ(made->slices.size(), before.slices.size());
    for (size_t i = 0; i < before.slices.size(); ++i) {
        EXPECT_NE(made->slices[i].id, before.slices[i].id);
        EXPECT_EQ(made->slices[i].title, before.slices[i].title);
        for (size_t k = 0; k < before.slices[i].children.size(); ++k)
            EXPECT_NE(made->slices[i].children[k].id, before.slices[i].children[k].id);
    }
    EXPECT_EQ(store.profiles().front(), before);
    EXPECT_TRUE(defaults().contains(RadialStore::key));
    // Again: the same wheel, nothing added.
    EXPECT_EQ(store.addProfile(entry)->id, made->id);
    EXPECT_EQ(store.profiles().size(), 2u);
    // What is no application entry makes no wheel.
    QFile junk(root() + u"/notes.txt"_s);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.close();
    EXPECT_FALSE(store.addProfile(junk.fileName()));
    EXPECT_FALSE(store.addProfile(root() + u"/missing.desktop"_s));
}

TEST_F(RadialTest, ALauncherInASubfolderIsKnownByTheWorkspacesId) {
    // Entries below "applications/kde" are named "kde-…", as the workspace names their programs.
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (root() + u"/data"_s).toUtf8());
    const QString entry = writeEntry(root() + u"/data/applications/kde"_s, u"editor"_s, u"Kate Editor"_s);
    RadialStore store(defaults());
    const auto made = store.addProfile(entry);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->bundleIDs, QStringList{u"kde-editor"_s});
    EXPECT_EQ(store.profile(u"kde-editor"_s)->id, made->id);

    // Opening the launcher brings its running program forward instead of starting another.
    auto& workspace = machine().workspace();
    const auto running = workspace.launch(u"kde-editor"_s, u"Kate Editor"_s);
    workspace.activate(workspace.launch(u"org.example.Other"_s, u"Other"_s));
    CommandActivation::open(entry);
    EXPECT_EQ(workspace.frontmostApplication(), running);
    qputenv("XDG_DATA_HOME", oldDataHome);
}

// Paths inside the home are written from "~" and found again from it; others stay as they are.
TEST(RadialApps, PathsInsideTheHomeAreWrittenFromTilde) {
    const QString home = QDir::homePath();
    const std::pair<QString, QString> cases[] = {
        {home + u"/Downloads"_s, u"~/Downloads"_s},
        {home, u"~"_s},
        {home + u"x/Downloads"_s, home + u"x/Downloads"_s},
        {u"/usr/share/applications/a.desktop"_s, u"/usr/share/applications/a.desktop"_s},
    };
    for (const auto& [path, written] : cases) {
        EXPECT_EQ(RadialApps::tildeForHome(path), written) << path.toStdString();
        EXPECT_EQ(RadialApps::expandTilde(RadialApps::tildeForHome(path)), path) << path.toStdString();
    }
}

TEST(RadialLinks, NormalizesTypedAddresses) {
    struct Row {
        const char* typed;
        std::optional<const char*> url;
    };
    const Row rows[] = {
        {"  example.org  ", "https://example.org"},
        {"localhost:8080/admin", "https://localhost:8080/admin"},
        {"example.org:8443", "https://example.org:8443"},
        {"mailto:me@example.org", "mailto:me@example.org"},
        {"https://exa mple.org", std::nullopt},
        {"word", std::nullopt},
        {"://example.org", std::nullopt},
        // A dotted head before a colon is a host, whatever follows; a port that is
        // no number makes no valid link.
        {"example.org:/docs", "https://example.org/docs"},
        {"my.host:path/x", std::nullopt},
        {"", std::nullopt},
        {"ftp://files.example.org/a", "ftp://files.example.org/a"},
    };
    for (const Row& r : rows) {
        const auto url = RadialLinks::normalize(QString::fromUtf8(r.typed));
        if (!r.url) {
            EXPECT_FALSE(url) << r.typed;
            continue;
        }
        ASSERT_TRUE(url) << r.typed;
        EXPECT_EQ(url->toString(), QString::fromUtf8(*r.url)) << r.typed;
    }
}

// --- geometry ---

TEST(RadialGeometry, AnglesMapToSlicesClockwiseFromTheTop) {
    struct Row {
        QPointF d;
        int count;
        std::optional<int> slice;
    };
    const Row rows[] = {
        {{0, 100}, 4, 0},  {{100, 0}, 4, 1},  {{0, -100}, 4, 2},  {{-100, 0}, 4, 3},   {{70, 71}, 4, 0},
        {{71, 70}, 4, 1},  {{-50, 60}, 8, 7}, {{50, 60}, 8, 1},   {{0, 39.9}, 4, {}},  {{-30, -80}, 1, 0},
        {{10, 90}, 0, {}}, {{0, 100}, 3, 0},  {{100, -60}, 3, 1}, {{-100, -60}, 3, 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RadialGeometry::sliceAt(r.d, r.count), r.slice)
            << r.d.x() << "," << r.d.y() << " of " << r.count;
}

// The default slices' titles read whole on one line with the default eight slices at the regular
// and large sizes (the compact one may cut them); a title that fits keeps the full 10 points.
TEST(RadialGeometry, DefaultTitlesFitTheirLabels) {
    for (const char* size : {"regular", "large"}) {
        const double width =
            RadialGeometry::labelWidth(RadialGeometry::outerRadius(QString::fromUtf8(size)), 8);
        for (const QString& title :
             {u"Play or pause"_s, u"Color picker"_s, u"Lock screen"_s, u"Downloads"_s}) {
            const QFont font = RadialGeometry::titleFont(title, width);
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(title), width)
                << size << " " << title.toStdString();
            EXPECT_GE(font.pointSizeF(), Theme::font(8.5, QFont::Medium).pointSizeF());
        }
    }
    EXPECT_EQ(RadialGeometry::titleFont(u"Mute"_s, 76), Theme::font(10, QFont::Medium));
}

TEST(RadialGeometry, SizesFollowTheTable) {
    struct Row {
        const char* size;
        double R, hub, label8, panel;
    };
    const Row rows[] = {{"compact", 124, 44, 55.97, 320},
                        {"regular", 148, 48.84, 67.30, 368},
                        {"large", 176, 58.08, 76, 424},
                        {"huge", 148, 48.84, 67.30, 368}};
    for (const Row& r : rows) {
        const double R = RadialGeometry::outerRadius(QString::fromUtf8(r.size));
        EXPECT_EQ(R, r.R) << r.size;
        EXPECT_NEAR(RadialGeometry::hubRadius(R), r.hub, 0.005) << r.size;
        EXPECT_NEAR(RadialGeometry::labelWidth(R, 8), r.label8, 0.005) << r.size;
        EXPECT_EQ(RadialGeometry::labelWidth(R, 4), 76) << r.size;
        EXPECT_EQ(2 * RadialGeometry::margin(R), r.panel) << r.size;
    }
}

// --- items ---

TEST_F(RadialTest, SlicesResolveOrHide) {
    const QString folder = root() + u"/docs"_s;
    QDir().mkpath(folder);
    RadialSlice tool = slice(K::tool, QString(), u"toggle.darkMode"_s);
    const auto resolvedTool = RadialItem::resolve(tool, 0);
    ASSERT_TRUE(resolvedTool);
    EXPECT_EQ(resolvedTool->title, CommandToolCatalog::tool(u"toggle.darkMode"_s)->title);
    tool.title = u"Night"_s;
    EXPECT_EQ(RadialItem::resolve(tool, 0)->title, u"Night"_s);

    const auto url = RadialItem::resolve(slice(K::url, u"Local"_s, u"localhost:8080"_s), 0);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->symbol, u"globe"_s);
    const auto dir = RadialItem::resolve(slice(K::folder, u"Docs"_s, folder), 0);
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->symbol, u"folder"_s);
    EXPECT_TRUE(RadialItem::resolve(keysSlice(u"Cut"_s), 0));

    EXPECT_FALSE(RadialItem::resolve(slice(K::folder, u"Gone"_s, root() + u"/gone"_s), 0));
    EXPECT_FALSE(RadialItem::resolve(slice(K::tool, u"X"_s, u"no.such.tool"_s), 0));
    EXPECT_FALSE(RadialItem::resolve(slice(K::url, u"X"_s, u"word"_s), 0));
    EXPECT_FALSE(RadialItem::resolve(slice(K::keys, u"No keys"_s), 0));
    CommandToolCatalog::setFeatureCheck([](FeatureID id) { return id != FeatureID::quickToggles; });
    EXPECT_FALSE(RadialItem::resolve(slice(K::tool, u"Night"_s, u"toggle.darkMode"_s), 0));
    CommandToolCatalog::setFeatureCheck([](FeatureID) { return true; });

    // Submenus: the first eight children that resolve, one level only.
    RadialSlice sub = slice(K::submenu, u"More"_s);
    for (int i = 0; i < 10; ++i)
        sub.children.push_back(i % 3 == 1 ? slice(K::folder, u"Gone"_s, root() + u"/gone"_s)
                                          : keysSlice(u"K"_s));
    const auto resolvedSub = RadialItem::resolve(sub, 0);
    ASSERT_TRUE(resolvedSub);
    EXPECT_EQ(resolvedSub->children.size(), 5u);  // of the first eight, 1, 4 and 7 are gone
    EXPECT_EQ(resolvedSub->symbol, u"circle.grid.cross"_s);
    EXPECT_FALSE(RadialItem::resolve(sub, 1));
    RadialSlice nested = slice(K::submenu, u"Outer"_s);
    nested.children = {sub};
    EXPECT_FALSE(RadialItem::resolve(nested, 0));
}

TEST_F(RadialTest, ChoosingAFileThatWentAwaySaysItIsMissing) {
    const QString file = root() + u"/report.txt"_s;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const auto item = RadialItem::resolve(slice(K::file, u"Report"_s, file), 0);
    ASSERT_TRUE(item);
    item->perform();
    EXPECT_EQ(machine().workspace().openedURLs().value(0), QUrl::fromLocalFile(file));
    QFile::remove(file);
    item->perform();
    EXPECT_EQ(machine().workspace().openedURLs().size(), 1);
}

// --- controller ---

class RadialControllerTest : public RadialTest {
protected:
    void SetUp() override {
        RadialTest::SetUp();
        prefs = std::make_unique<CommandPreferences>(defaults());
        shortcuts = std::make_unique<ShortcutStore>(defaults());
        store = std::make_unique<RadialStore>(defaults());
        RadialProfile p = store->profiles().front();
        p.name = u"Main"_s;
        p.slices.clear();
        for (const char* t : {"One", "Two", "Three", "Four"})
            p.slices.push_back(keysSlice(QString::fromUtf8(t)));
        RadialSlice sub = slice(K::submenu, u"More"_s);
        sub.children = {keysSlice(u"Inner A"_s), keysSlice(u"Inner B"_s)};
        p.slices.push_back(sub);
        store->update(p);
        controller =
            std::make_unique<RadialMenuController>(RadialMenuController::Context{*store, *prefs, *shortcuts});
        controller->pointerLocation = [this] { return pointer; };
        controller->visibleFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1440, 900)); };
        controller->lastFrontmost = [] { return Platform::AppRef(); };
        controller->clockMs = [this] { return now; };
        controller->performHook = [this](const RadialItem& item) { performed << item.title; };
    }
    void TearDown() override {
        controller.reset();
        machine().events().setModifierFlags(0);
        RadialTest::TearDown();
    }
    void bindShortcut(uint32_t modifiers) {
        shortcuts->set(Shortcut{49, modifiers, u"Space"_s}, ShortcutAction::radialMenu);
    }
    /// Moves the pointer to `offset` from the centre and lets the tracking tick see it.
    void pointAt(QPointF offset) {
        pointer = controller->center() + offset;
        controller->tick();
    }

    std::unique_ptr<CommandPreferences> prefs;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<RadialStore> store;
    std::unique_ptr<RadialMenuController> controller;
    QPointF pointer{700, 450};
    qint64 now = 1000;
    QStringList performed;
};

TEST_F(RadialControllerTest, SummonOpensTheWheelAndSummonAgainCloses) {
    controller->summon(false);
    ASSERT_TRUE(controller->isOpen());
    EXPECT_TRUE(controller->isTracking());
    EXPECT_EQ(controller->model.items.size(), 5u);
    EXPECT_EQ(controller->model.centerTitle(), u"Main"_s);
    EXPECT_EQ(controller->model.centerSubtitle(), u"Click a slice"_s);
    EXPECT_FALSE(controller->model.holding);
    ASSERT_TRUE(controller->panel());
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(controller->panel()->width(), 368);
    EXPECT_TRUE(waitUntil([&] { return controller->model.appeared; }));
    controller->summon(true);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_FALSE(controller->isTracking());
    EXPECT_TRUE(waitUntil([&] { return !controller->panel()->isVisible(); }));
}

TEST_F(RadialControllerTest, TheWheelStaysInsideTheScreen) {
    pointer = {5, 5};
    controller->summon(false);
    EXPECT_EQ(controller->center(), QPointF(184, 184));
    controller->close();
    prefs->radialAtPointer.set(false);
    controller->summon(false);
    EXPECT_EQ(controller->center(), QPointF(720, 450));
}

TEST_F(RadialControllerTest, ThePointerArmsAfterEightPointsAndTheHubHighlightsNothing) {
    controller->summon(false);
    pointAt({0, 5});  // within 8 points of where the wheel opened
    EXPECT_FALSE(controller->isArmed());
    EXPECT_FALSE(controller->model.highlighted);
    pointAt({0, 30});  // armed, but inside the dead zone
    EXPECT_TRUE(controller->isArmed());
    EXPECT_FALSE(controller->model.highlighted);
    pointAt({0, 80});
    EXPECT_EQ(controller->model.highlighted, 0);
    EXPECT_EQ(controller->model.centerTitle(), u"One"_s);
    EXPECT_FALSE(controller->model.centerSubtitle());
    pointAt({80, 0});
    EXPECT_EQ(controller->model.highlighted, 1);
}

TEST_F(RadialControllerTest, HoldModeRunsTheSliceUnderThePointerOnRelease) {
    prefs->radialMode.set(u"hold"_s);
    bindShortcut(ShortcutModifier::control | ShortcutModifier::option);
    machine().events().setModifierFlags(Platform::EventFlags::control | Platform::EventFlags::option);
    controller->summon(true);
    ASSERT_TRUE(controller->model.holding);
    EXPECT_EQ(controller->model.centerSubtitle(), u"Point and release"_s);
    pointAt({80, 0});
    machine().events().setModifierFlags(Platform::EventFlags::control);  // one of them let go
    controller->tick();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(waitUntil([&] { return !performed.isEmpty(); }));
    EXPECT_EQ(performed, QStringList{u"Two"_s});

    // Released with nothing highlighted: the wheel closes and nothing runs.
    machine().events().setModifierFlags(Platform::EventFlags::control | Platform::EventFlags::option);
    controller->summon(true);
    machine().events().setModifierFlags(0);
    controller->checkRelease();
    EXPECT_FALSE(controller->isOpen());
}

TEST_F(RadialControllerTest, AdaptiveModeKeepsTheWheelOpenAfterAQuickOrAnEmptyRelease) {
    bindShortcut(ShortcutModifier::command);
    machine().events().setModifierFlags(Platform::EventFlags::command);
    controller->summon(true);
    ASSERT_TRUE(controller->model.holding);
    now += 150;
    pointAt({80, 0});
    machine().events().setModifierFlags(0);
    controller->checkRelease();
    EXPECT_TRUE(controller->isOpen());
    EXPECT_FALSE(controller->model.holding);
    controller->model.highlighted.reset();
    EXPECT_EQ(controller->model.centerSubtitle(), u"Click a slice"_s);

    controller->close();
    machine().events().setModifierFlags(Platform::EventFlags::command);
    controller->summon(true);
    now += 500;
    machine().events().setModifierFlags(0);
    controller->checkRelease();  // nothing highlighted
    EXPECT_TRUE(controller->isOpen());

    controller->close();
    machine().events().setModifierFlags(Platform::EventFlags::command);
    controller->summon(true);
    now += 500;
    pointAt({0, -80});  // straight down: the fourth of five
    machine().events().setModifierFlags(0);
    controller->tick();
    EXPECT_TRUE(waitUntil([&] { return !performed.isEmpty(); }));
    EXPECT_EQ(performed, QStringList{u"Four"_s});
}

TEST_F(RadialControllerTest, ShortcutsWithoutModifiersAndThePanelActionOpenForClicking) {
    bindShortcut(0);
    controller->summon(true);
    EXPECT_FALSE(controller->model.holding);
    controller->close();
    bindShortcut(ShortcutModifier::command);
    machine().events().setModifierFlags(Platform::EventFlags::command);
    controller->summon(false);
    EXPECT_FALSE(controller->model.holding);
    controller->close();
    prefs->radialMode.set(u"press"_s);
    controller->summon(true);
    EXPECT_FALSE(controller->model.holding);
}

TEST_F(RadialControllerTest, KeysMoveTheHighlightChooseAndGoBack) {
    controller->summon(false);
    controller->handleKey(124, {});  // Right
    EXPECT_EQ(controller->model.highlighted, 0);
    controller->close();
    controller->summon(false);
    controller->handleKey(123, {});  // Left
    EXPECT_EQ(controller->model.highlighted, 4);
    controller->handleKey(125, {});  // Down wraps to 0
    EXPECT_EQ(controller->model.highlighted, 0);
    EXPECT_FALSE(controller->isArmed());

    controller->handleKey(21, u"5"_s);  // the submenu
    EXPECT_TRUE(controller->isOpen());
    EXPECT_EQ(controller->model.submenuTitle, u"More"_s);
    ASSERT_EQ(controller->model.items.size(), 2u);
    controller->handleKey(20, u"3"_s);  // only two items: nothing
    EXPECT_TRUE(controller->isOpen());
    EXPECT_TRUE(performed.isEmpty());
    controller->handleKey(53, {});  // Escape: back to the wheel
    EXPECT_FALSE(controller->model.submenuTitle);
    EXPECT_EQ(controller->model.items.size(), 5u);
    controller->handleKey(20, u"3"_s);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(waitUntil([&] { return !performed.isEmpty(); }));
    EXPECT_EQ(performed, QStringList{u"Three"_s});

    controller->summon(false);
    controller->handleKey(53, {});
    EXPECT_FALSE(controller->isOpen());
}

TEST_F(RadialControllerTest, ClicksChooseGoBackOrClose) {
    controller->summon(false);
    pointer = controller->center() + QPointF(0, 42);  // outside the dead zone, inside the hub
    controller->click(false);
    EXPECT_FALSE(controller->isOpen());

    controller->summon(false);
    pointer = controller->center() + QPointF(-90, 30);  // the submenu's sector
    controller->click(false);
    ASSERT_EQ(controller->model.submenuTitle, u"More"_s);
    controller->click(true);  // right click: back
    EXPECT_FALSE(controller->model.submenuTitle);
    pointer = controller->center() + QPointF(0, 160);  // beyond R + 10
    controller->click(false);
    EXPECT_FALSE(controller->isOpen());

    controller->summon(false);
    pointer = controller->center() + QPointF(100, 0);
    controller->click(false);
    EXPECT_TRUE(waitUntil([&] { return !performed.isEmpty(); }));
    EXPECT_EQ(performed, QStringList{u"Two"_s});
}

TEST_F(RadialControllerTest, TheFrontAppPicksItsWheelAndOtherAppsCloseIt) {
    RadialProfile editor;
    editor.name = u"Editor wheel"_s;
    editor.bundleIDs = {u"org.example.Editor"_s};
    editor.slices = {keysSlice(u"Save"_s)};
    auto list = store->profiles();
    list.push_back(editor);
    store->setProfiles(list);
    const auto app = machine().workspace().launch(u"org.example.Editor"_s, u"Editor"_s);
    machine().workspace().activate(app);
    controller->summon(false);
    EXPECT_EQ(controller->model.profileName, u"Editor wheel"_s);
    EXPECT_EQ(controller->model.items.size(), 1u);

    const auto other = machine().workspace().launch(u"org.example.Other"_s, u"Other"_s);
    machine().workspace().activate(other);
    EXPECT_FALSE(controller->isOpen());

    controller->summon(false);
    EXPECT_EQ(controller->model.profileName, u"Main"_s);
    if (auto clicks =
            std::dynamic_pointer_cast<Platform::SimClickMonitor>(Platform::services().clickMonitor)) {
        clicks->click(QPoint(5, 5));
        EXPECT_FALSE(controller->isOpen());
    }
}

TEST_F(RadialControllerTest, ClosingTheWheelOverTheQuickPanelKeepsThePanelsClickWatch) {
    auto clicks = std::dynamic_pointer_cast<Platform::SimClickMonitor>(Platform::services().clickMonitor);
    ASSERT_TRUE(clicks);
    QuickPanelController quick(*prefs);
    quick.show();
    ASSERT_TRUE(quick.isOpen());
    controller->summon(false);
    ASSERT_TRUE(controller->isOpen());
    controller->summon(true);
    ASSERT_FALSE(controller->isOpen());
    EXPECT_TRUE(clicks->isRunning());
    clicks->click(QPoint(5, 5));
    EXPECT_FALSE(quick.isOpen());
    EXPECT_FALSE(clicks->isRunning());
    quick.tearDown();
}

TEST_F(RadialControllerTest, AWheelWithEveryItemHiddenSaysSoAndTearDownDropsThePanel) {
    RadialProfile p = store->profiles().front();
    p.slices = {slice(K::folder, u"Gone"_s, root() + u"/gone"_s)};
    store->update(p);
    controller->summon(false);
    EXPECT_TRUE(controller->model.items.empty());
    EXPECT_EQ(controller->model.centerTitle(), u"No slices"_s);
    EXPECT_EQ(controller->model.centerSubtitle(), u"Add some in Settings"_s);
    controller->handleKey(124, {});
    EXPECT_FALSE(controller->model.highlighted);
    controller->tearDown();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_FALSE(controller->panel());
    EXPECT_TRUE(controller->model.items.empty());
}

TEST_F(RadialTest, TheCommandModuleHoldsTheControllerExactlyWhileTheFeatureIsOn) {
    FeatureStore features(defaults());
    features.set(FeatureID::commandBar, false);
    features.set(FeatureID::radialMenu, true);
    CommandModule module;
    module.apply(features);
    ASSERT_TRUE(module.radial());
    EXPECT_FALSE(module.radial()->isOpen());
    features.set(FeatureID::radialMenu, false);
    module.apply(features);
    EXPECT_FALSE(module.radial());
    // The action counts as handled without a controller, so no other module is asked.
    EXPECT_TRUE(module.perform(ShortcutAction::radialMenu));
    QStringList actions;
    for (const PanelAction& a : module.panelActions()) actions << a.id;
    EXPECT_EQ(actions, (QStringList{u"commandBar.open"_s, u"quickPanel.open"_s, u"radialMenu.open"_s}));
    EXPECT_EQ(module.panelActions().back().subtitle, u"A wheel of apps and actions"_s);
    // Each page is a scrolling form itself, so the settings pane shows it at its full height.
    QStringList pages;
    for (const ModuleSettingsPage& page : module.settingsPages()) {
        pages << page.id;
        std::unique_ptr<QWidget> content(page.content());
        EXPECT_TRUE(qobject_cast<SettingsForm*>(content.get())) << page.id.toStdString();
    }
    EXPECT_EQ(pages, (QStringList{u"commandBar"_s, u"quickPanel"_s, u"radialMenu"_s}));
}

// --- key recorder ---

TEST(RadialKeysRecorder, KeyTable) {
    struct Row {
        const char* name;
        uint32_t keyCode;
        KeyEventModifiers flags;
        bool anyFlag;
        std::optional<uint32_t> modifiers;
    };
    const Row rows[] = {
        {"Esc alone cancels", 53, {}, false, std::nullopt},
        {"Esc with Ctrl is kept", 53, {.control = true}, true, ShortcutModifier::control},
        {"Esc with the keypad flag is kept, without it", 53, {}, true, 0u},
        {"Ctrl+Alt+K", 40, {.control = true, .option = true}, true, 0x1800u},
        {"a plain letter", 0, {}, false, 0u},
        {"Return", 36, {}, false, 0u},
        {"Shift+Super+F5", 96, {.shift = true, .command = true}, true, 0x300u},
    };
    for (const Row& r : rows) {
        const auto recorded = RadialKeysRecorder::record(r.keyCode, r.flags, r.anyFlag, std::nullopt);
        ASSERT_EQ(recorded.has_value(), r.modifiers.has_value()) << r.name;
        if (!recorded) continue;
        EXPECT_EQ(recorded->keyCode, r.keyCode) << r.name;
        EXPECT_EQ(recorded->modifiers, *r.modifiers) << r.name;
        EXPECT_EQ(recorded->keyLabel, Shortcut::label(r.keyCode, std::nullopt)) << r.name;
    }
}

// --- settings ---

TEST_F(RadialTest, TheAppPanelStartsInTheUsersLaunchersAndListsTheirNames) {
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (root() + u"/data"_s).toUtf8());
    const QString entry = writeEntry(root() + u"/data/applications"_s, u"org.example.Editor"_s, u"Editor"_s);
    const auto dialog = RadialSliceEditor::chooser(K::app, u"Choose"_s, {});
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
              QDir(root() + u"/data/applications"_s).canonicalPath());
    dialog->show();
    QAbstractItemView* list = nullptr;
    QModelIndex index;
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>(u"listView"_s)) {
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            if (!model) continue;
            list = view;
            index = model->index(entry);
            if (index.isValid()) return true;
        }
        return false;
    }));
    // What the list draws for the launcher: its name, not "org.example.Editor.desktop".
    EXPECT_EQ(RadialSliceEditor::launcherLabel(entry), u"Editor"_s);
    EXPECT_EQ(RadialSliceEditor::launcherLabel(root() + u"/notes.txt"_s), u"notes.txt"_s);
    QStyleOptionViewItem option;
    option.initFrom(list);
    EXPECT_LT(list->itemDelegateForIndex(index)->sizeHint(option, index).width(),
              list->fontMetrics().horizontalAdvance(u"org.example.Editor.desktop"_s));
    dialog->hide();
    qputenv("XDG_DATA_HOME", oldDataHome);
}

TEST_F(RadialTest, SliceListSummariesAndLimits) {
    RadialSlice sub = slice(K::submenu, u"More"_s);
    sub.children = {keysSlice(u"A"_s)};
    struct Row {
        RadialSlice s;
        QString summary;
    };
    const std::vector<Row> rows = {
        {slice(K::app, u"Gone"_s, root() + u"/gone.desktop"_s), u"App · missing"_s},
        {slice(K::folder, u"Here"_s, root()), u"Folder"_s},
        {slice(K::url, u"W"_s, QString()), u"Website"_s},
        {slice(K::url, u"W"_s, u"example.org"_s), u"example.org"_s},
        {slice(K::tool, u"T"_s, u"no.such"_s), u"Action no longer available"_s},
        {keysSlice(u"K"_s), u"Presses "_s + Shortcut{40, ShortcutModifier::control, u"K"_s}.display()},
        {slice(K::keys, u"K"_s), u"No keys set"_s},
        {sub, u"Submenu · 1 slice"_s},
    };
    for (const Row& r : rows) EXPECT_EQ(RadialSliceList::summary(r.s), r.summary) << r.s.title.toStdString();
    sub.children.push_back(keysSlice(u"B"_s));
    EXPECT_EQ(RadialSliceList::summary(sub), u"Submenu · 2 slices"_s);
    CommandToolCatalog::setFeatureCheck([](FeatureID id) { return id != FeatureID::quickToggles; });
    EXPECT_EQ(RadialSliceList::summary(slice(K::tool, u"D"_s, u"toggle.darkMode"_s)),
              quillmar::title(FeatureID::quickToggles) + u" is off"_s);

    RadialSliceList list({}, 0);
    EXPECT_TRUE(findVisible<QWidget>(&list, u"noSlices"_s) || list.findChild<QWidget*>(u"noSlices"_s));
    int writes = 0;
    list.onChange = [&](const std::vector<RadialSlice>&) { ++writes; };
    for (int i = 0; i < 7; ++i) list.append(keysSlice(QString::number(i)));
    EXPECT_TRUE(list.addButton()->isEnabled());
    list.append(keysSlice(u"7"_s));
    EXPECT_FALSE(list.addButton()->isEnabled());
    list.append(keysSlice(u"8"_s));
    EXPECT_EQ(list.slices().size(), 8u);
    EXPECT_EQ(writes, 8);
    list.move(0, -1);
    list.move(7, 1);
    EXPECT_EQ(writes, 8);
    list.move(0, 1);
    EXPECT_EQ(list.slices()[0].title, u"1"_s);
    list.remove(list.slices()[0].id);
    EXPECT_EQ(list.slices().size(), 7u);
    // A dropped row moves to where it was dropped.
    list.moveTo(0, 6);
    EXPECT_EQ(list.slices()[6].title, u"0"_s);
    EXPECT_EQ(list.slices()[0].title, u"2"_s);
    for (const auto& [group, tools] : RadialSliceList::grouped(CommandToolCatalog::everything()))
        for (const CommandTool& t : tools) EXPECT_NE(t.id, u"shortcut.radialMenu"_s);
}

TEST_F(RadialTest, EditorValidityAndSaving) {
    struct Row {
        RadialSlice s;
        bool allowsSubmenu;
        bool valid;
    };
    const std::vector<Row> rows = {
        {slice(K::url, u"   "_s, u"example.org"_s), true, false},
        {slice(K::url, u"Site"_s, u" example.org "_s), true, true},
        {slice(K::url, u"Site"_s, u"word"_s), true, false},
        {slice(K::app, u"App"_s, QString()), true, false},
        {slice(K::tool, u"T"_s, u"toggle.darkMode"_s), true, true},
        {slice(K::keys, u"K"_s), true, false},
        {keysSlice(u"K"_s), true, true},
        {slice(K::submenu, u"More"_s), true, true},
        {slice(K::submenu, u"More"_s), false, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RadialSliceEditor::isValid(r.s, r.allowsSubmenu), r.valid) << r.s.title.toStdString();
    const RadialSlice saved = RadialSliceEditor::finished(slice(K::url, u"\tSite "_s, u"  example.org\t"_s));
    EXPECT_EQ(saved.title, u"Site"_s);
    EXPECT_EQ(saved.value, u"example.org"_s);

    // "Choose…" keeps a title the user gave; a new slice takes the chosen name.
    const QString entry = writeEntry(root() + u"/apps"_s, u"org.example.Paint"_s, u"Paint"_s);
    RadialSliceEditor kept(slice(K::app, u"Mine"_s, QString()), false, true);
    kept.prompts.choose = [&](K) { return std::optional<QString>(entry); };
    kept.findChild<QPushButton*>(u"choosePath"_s)->click();
    EXPECT_EQ(kept.slice().title, u"Mine"_s);
    EXPECT_EQ(kept.slice().value, entry);
    RadialSliceEditor fresh(slice(K::app, u"App"_s, QString()), true, true);
    fresh.prompts.choose = kept.prompts.choose;
    EXPECT_FALSE(fresh.saveButton()->isEnabled());
    fresh.findChild<QPushButton*>(u"choosePath"_s)->click();
    EXPECT_EQ(fresh.slice().title, u"Paint"_s);
    EXPECT_TRUE(fresh.saveButton()->isEnabled());
    EXPECT_EQ(fresh.saveButton()->text(), u"Add"_s);
    RadialSliceEditor sub(slice(K::submenu, u"More"_s), true, false);
    EXPECT_FALSE(sub.saveButton()->isEnabled());

    // A link's address field: the warning and Save follow what is typed.
    RadialSliceEditor link(slice(K::url, u"Site"_s, QString()), true, true);
    auto* address = link.findChild<QLineEdit*>(u"sliceAddress"_s);
    auto* warning = link.findChild<QWidget*>(u"addressWarning"_s);
    ASSERT_TRUE(address && warning);
    EXPECT_FALSE(warning->isVisibleTo(&link));  // nothing typed yet
    EXPECT_FALSE(link.saveButton()->isEnabled());
    address->setText(u"word"_s);
    EXPECT_TRUE(warning->isVisibleTo(&link));
    EXPECT_FALSE(link.saveButton()->isEnabled());
    address->setText(u"example.org"_s);
    EXPECT_FALSE(warning->isVisibleTo(&link));
    EXPECT_TRUE(link.saveButton()->isEnabled());
    EXPECT_EQ(link.slice().value, u"example.org"_s);
}

TEST_F(RadialTest, SettingsPageManagesWheels) {
    CommandPreferences prefs(defaults());
    RadialStore store(defaults());
    RadialSettingsPage page(store, prefs);
    EXPECT_EQ(page.wheelPicker()->count(), 1);
    EXPECT_EQ(page.wheelPicker()->itemText(0), u"Default (any app)"_s);
    EXPECT_FALSE(page.deleteButton()->isVisibleTo(&page));

    const QString entry = writeEntry(root() + u"/apps"_s, u"org.example.Editor"_s, u"Editor"_s);
    page.chooseApp = [&] { return std::optional<QString>(entry); };
    page.addProfile();
    ASSERT_EQ(store.profiles().size(), 2u);
    EXPECT_EQ(page.shownProfile()->name, u"Editor"_s);
    EXPECT_EQ(page.wheelPicker()->currentText(), u"Editor"_s);
    EXPECT_TRUE(page.deleteButton()->isVisibleTo(&page));
    page.addProfile();
    EXPECT_EQ(store.profiles().size(), 2u);

    // Renaming writes at each keystroke.
    page.nameField()->selectAll();
    QTest::keyClicks(page.nameField(), u"Code"_s);
    EXPECT_EQ(store.profiles()[1].name, u"Code"_s);

    // The preview counts stored slices, hidden ones included.
    RadialProfile edited = store.profiles()[1];
    edited.slices = {keysSlice(u"A"_s), keysSlice(u"B"_s), slice(K::folder, u"Gone"_s, root() + u"/gone"_s)};
    store.update(edited);
    EXPECT_EQ(page.preview()->centerSubtitle(), u"3 of 8"_s);
    EXPECT_EQ(page.preview()->items().size(), 2u);

    bool asked = false;
    page.confirm = [&](const QString& title, const QString&, const QString&) {
        asked = true;
        EXPECT_EQ(title, u"Delete the “Code” wheel?"_s);
        return false;
    };
    page.deleteShown();
    EXPECT_TRUE(asked);
    EXPECT_EQ(store.profiles().size(), 2u);
    page.confirm = [](const QString&, const QString&, const QString&) { return true; };
    page.deleteShown();
    EXPECT_EQ(store.profiles().size(), 1u);
    EXPECT_EQ(page.wheelPicker()->currentText(), u"Default (any app)"_s);

    for (RadialMode mode : {RadialMode::adaptive, RadialMode::press, RadialMode::hold})
        EXPECT_TRUE(RadialSettingsPage::footer(mode).endsWith(
            u" Holding works with shortcuts that use Super, Alt, Ctrl or Shift; others open the wheel for clicking."_s));
}

// --- renderings for a person to look at ---

TEST_F(RadialTest, RendersTheWheelPageAndEditor) {
    RadialStore store(defaults());
    CommandPreferences prefs(defaults());
    RadialProfile p = store.profiles().front();
    p.slices = {slice(K::folder, u"Home"_s, root()),
                slice(K::tool, QString(), u"shortcut.clipboardPicker"_s),
                keysSlice(u"Undo"_s),
                slice(K::url, u"Docs"_s, u"example.org"_s),
                slice(K::tool, QString(), u"toggle.darkMode"_s),
                slice(K::tool, QString(), u"shortcut.colorPicker"_s)};
    RadialSlice sub = slice(K::submenu, u"Windows"_s);
    sub.symbol = u"rectangle.split.2x2"_s;
    sub.children = {slice(K::tool, u"Left half"_s, u"shortcut.leftHalf"_s)};
    p.slices.push_back(sub);
    p.slices.push_back(slice(K::tool, QString(), u"toggle.lockScreen"_s));
    store.update(p);
    for (bool dark : {false, true}) {
        const QString suffix = dark ? u"-dark.png"_s : u"-light.png"_s;
        QWidget frame;
        paintAsPanel(frame, dark);
        frame.resize(380, 380);
        RadialModel model;
        model.items = RadialItem::resolveAll(p.slices, 0);
        model.highlighted = 1;
        model.profileName = p.name;
        model.appeared = true;
        RadialMenuView view(model, &frame);
        view.setGeometry(frame.rect());
        model.notify();
        EXPECT_TRUE(frame.grab().save(outputDirectory() + u"/radial-wheel"_s + suffix));

        QWidget pageFrame;
        paintAsPanel(pageFrame, dark);
        pageFrame.resize(640, 1500);
        RadialSettingsPage page(store, prefs, &pageFrame);
        page.setGeometry(pageFrame.rect());
        EXPECT_TRUE(pageFrame.grab().save(outputDirectory() + u"/radial-settings"_s + suffix));

        RadialSliceEditor editor(sub, false, true);
        paintAsPanel(editor, dark);
        EXPECT_TRUE(editor.grab().save(outputDirectory() + u"/radial-editor"_s + suffix));
    }
    Theme::setDarkOverride(std::nullopt);
}

}  // namespace
