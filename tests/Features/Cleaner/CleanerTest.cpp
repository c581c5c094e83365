#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/ColumnWindow.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/Cleaner/Cleaner.h"
#include "Features/Cleaner/CleanerSettings.h"
#include "Features/Cleaner/CleanerView.h"
#include "Features/Cleaner/FlatpakStandIn.h"
#include "Platform/Hardware/SimHardware.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/SimMachine.h"
#include "Platform/Workspace/FreedesktopTrash.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include "Design/Theme.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {
namespace {

using CleanerCatalog::CategoryID;

class CleanerTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        TrashGuard::setHomeForTesting(m_home.path());
        m_cache = qgetenv("XDG_CACHE_HOME");
        m_data = qgetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        TrashGuard::setHomeForTesting({});
        qputenv("XDG_CACHE_HOME", m_cache);
        qputenv("XDG_DATA_HOME", m_data);
        test::QuillmarTest::TearDown();
    }
    QString home(const QString& relative) const { return m_home.path() + u'/' + relative; }
    void file(const QString& relative, qint64 bytes = 5000) {
        const QString path = home(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    CleanerCatalog::Places places(const QString& cache = QStringLiteral(".cache"),
                                  const QString& data = QStringLiteral(".local/share")) const {
        CleanerCatalog::Places p;
        p.home = m_home.path();
        p.cache = home(cache);
        p.data = home(data);
        p.downloads = home(QStringLiteral("Downloads"));
        p.aptArchives = home(QStringLiteral("apt/archives"));
        p.crashReports = home(QStringLiteral("crash"));
        p.runningPrograms = [running = running] { return running; };
        p.openFiles = [open = open] { return open; };
        p.ownCache = home(cache + QStringLiteral("/Quillmar"));
        return p;
    }

    QTemporaryDir m_home;
    QByteArray m_cache, m_data;
    QStringList running;
    std::vector<std::pair<QString, QStringList>> open;
};

/// category -> titles, in the discovered order.
std::map<CategoryID, QStringList> titles(const std::vector<CleanerCatalog::Discovery>& found) {
    std::map<CategoryID, QStringList> out;
    for (const auto& d : found)
        for (const auto& item : d.items) out[d.id] << item.title;
    return out;
}

TEST_F(CleanerTest, CatalogueFindsEachLocationOnceUnderItsCategory) {
    // The same tree under the usual folders and under folders a desktop moved elsewhere.
    for (const auto& [cache, data] : {std::pair{QStringLiteral(".cache"), QStringLiteral(".local/share")},
                                      std::pair{QStringLiteral("xdg/cache"), QStringLiteral("xdg/data")}}) {
        SCOPED_TRACE(cache.toStdString());
        file(cache + QStringLiteral("/pip/wheels/a.whl"));
        file(cache + QStringLiteral("/go-build/00/x"));
        file(cache + QStringLiteral("/mozilla/firefox/cache2/e"));
        file(cache + QStringLiteral("/chromium/Default/Cache/e"));
        file(cache + QStringLiteral("/thumbnails/large/t.png"));
        file(cache + QStringLiteral("/org.gnome.Maps/tiles"));
        // The application's own cache, and caches of programs that run now.
        file(cache + QStringLiteral("/Quillmar/DiskImages/icon.png"));
        file(cache + QStringLiteral("/openbox/state"));
        file(cache + QStringLiteral("/holder/open.db"));
        file(cache + QStringLiteral("/kept/a"));
        QFile::link(home(cache + QStringLiteral("/kept")), home(cache + QStringLiteral("/linked")));
        file(data + QStringLiteral("/xorg/Xorg.0.log.old"));
        file(data + QStringLiteral("/xorg/Xorg.0.log"));
        file(data + QStringLiteral("/Trash/files/old.txt"));
        file(QStringLiteral(".gradle/caches/x"));
        file(QStringLiteral(".npm/_cacache/x"));
        file(QStringLiteral("core.1234"));
        file(QStringLiteral("core.dump.txt"));
        file(QStringLiteral("apt/archives/vim.deb"));
        running = {QStringLiteral("firefox-esr"), QStringLiteral("openbox")};
        open = {{QStringLiteral("sqlite3"),
                 {home(cache + QStringLiteral("/holder/open.db")), QStringLiteral("/dev/null")}}};

        const CleanerCatalog::Options options{{home(cache + QStringLiteral("/kept"))}, 50, 30};
        const auto found = CleanerCatalog::discover(options, places(cache, data));
        std::map<CategoryID, QStringList> expected{
            {CategoryID::developer, {QStringLiteral("Gradle"), QStringLiteral("Go build cache")}},
            {CategoryID::packages,
             {QStringLiteral("npm"), QStringLiteral("pip"), QStringLiteral("System packages")}},
            {CategoryID::browsers, {QStringLiteral("Firefox"), QStringLiteral("Chromium")}},
            {CategoryID::logs, {QStringLiteral("Xorg.0.log.old"), QStringLiteral("core.1234")}},
            {CategoryID::caches,
             {QStringLiteral("holder"), QStringLiteral("openbox"), QStringLiteral("org.gnome.Maps"),
              QStringLiteral("Thumbnails")}},
            {CategoryID::trash, {QStringLiteral("Items in the Trash")}},
        };
        EXPECT_EQ(titles(found), expected);
        for (const auto& d : found)
            for (const auto& item : d.items) {
                if (item.title == u"Firefox") {
                    EXPECT_EQ(item.busy, QStringLiteral("Firefox is running"));
                    EXPECT_FALSE(item.isSelected) << "a running browser's cache is left alone";
                    EXPECT_TRUE(CleanerCatalog::targets(item, {}).isEmpty());
                }
                if (item.title == u"System packages") {
                    EXPECT_EQ(item.command, QStringLiteral("sudo apt-get clean"));
                    EXPECT_TRUE(CleanerCatalog::targets(item, {}).isEmpty()) << "read-only";
                }
                if (item.title == u"Chromium" || item.title == u"org.gnome.Maps") {
                    EXPECT_TRUE(item.isSelected);
                }
                if (item.title == u"openbox" || item.title == u"holder") {
                    EXPECT_EQ(item.busy, (item.title == u"openbox" ? QStringLiteral("openbox")
                                                                   : QStringLiteral("sqlite3")) +
                                             QStringLiteral(" is running"));
                    EXPECT_FALSE(item.isSelected) << "a running program's cache waits until it quits";
                    EXPECT_TRUE(CleanerCatalog::targets(item, {}).isEmpty());
                }
                if (item.title == u"Items in the Trash") {
                    EXPECT_EQ(item.subtitle, QStringLiteral("1 item"));
                }
            }
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        running.clear();
        open.clear();
    }
}

// The running programs and the files they hold come from the machine's process list: this
// user's programs only, and never this process's own files.
TEST_F(CleanerTest, RunningProgramsAndOpenFilesComeFromTheProcessList) {
    const auto process = [](int32_t pid, const QString& name, const QStringList& files, bool own = true) {
        Platform::SimProcess p;
        p.pid = pid;
        p.name = name;
        p.openFiles = files;
        p.ownedByUser = own;
        return p;
    };
    const QString db = home(QStringLiteral(".cache/holder/open.db"));
    machine().hardware->edit([&](Platform::SimHardwareState& s) {
        s.processes = std::vector<Platform::SimProcess>{
            process(10, QStringLiteral("sqlite3"), {home(QString()), db, QStringLiteral("/dev/null")}),
            process(11, QStringLiteral("idle"), {}),
            process(12, QStringLiteral("postgres"), {db}, false),
            process(int32_t(QCoreApplication::applicationPid()), QStringLiteral("quillmar"), {db}),
        };
    });
    const CleanerCatalog::Places p = CleanerCatalog::Places::current();
    ASSERT_TRUE(p.runningPrograms && p.openFiles);
    EXPECT_EQ(p.runningPrograms(),
              (QStringList{QStringLiteral("sqlite3"), QStringLiteral("idle"), QStringLiteral("quillmar")}));
    const std::vector<std::pair<QString, QStringList>> expected{
        {QStringLiteral("sqlite3"), {home(QString()), db, QStringLiteral("/dev/null")}}};
    EXPECT_EQ(p.openFiles(), expected);
}

TEST_F(CleanerTest, TargetsStayInsideTheHomeAndOutsideExclusions) {
    file(QStringLiteral(".cache/app/a"));
    file(QStringLiteral(".cache/app/.hidden"));
    file(QStringLiteral(".cache/app/keep/b"));
    CleanerCatalog::Item folder;
    folder.path = home(QStringLiteral(".cache/app"));
    folder.keepsFolder = true;
    QStringList got = CleanerCatalog::targets(folder, {home(QStringLiteral(".cache/app/keep"))});
    got.sort();
    EXPECT_EQ(
        got, (QStringList{home(QStringLiteral(".cache/app/.hidden")), home(QStringLiteral(".cache/app/a"))}));
    CleanerCatalog::Item outside;
    outside.path = QStringLiteral("/etc/hostname");
    EXPECT_TRUE(CleanerCatalog::targets(outside, {}).isEmpty());
    QFile::link(QStringLiteral("/etc"), home(QStringLiteral("etc-link")));
    outside.path = home(QStringLiteral("etc-link/hostname"));
    EXPECT_TRUE(CleanerCatalog::targets(outside, {}).isEmpty()) << "never through a symbolic link";
}

// The thumbnail cache keeps its size folders, which a running file manager made when it
// started and writes into: a clean moves the pictures in them and leaves every folder.
TEST_F(CleanerTest, TheThumbnailCacheKeepsItsFoldersAndLosesItsPictures) {
    file(QStringLiteral(".cache/thumbnails/normal/a.png"), 9000);
    file(QStringLiteral(".cache/thumbnails/large/b.png"), 9000);
    file(QStringLiteral(".cache/thumbnails/fail/gnome-thumbnail-factory/c.png"), 100);
    ASSERT_TRUE(QDir().mkpath(home(QStringLiteral(".cache/thumbnails/x-large"))));
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    cleaner.scan();
    ASSERT_TRUE(test::waitUntil([&] { return !cleaner.isScanning(); }));
    const Cleaner::Category* caches = cleaner.category(CategoryID::caches);
    ASSERT_NE(caches, nullptr);
    const auto it =
        std::find_if(caches->items.begin(), caches->items.end(),
                     [](const CleanerCatalog::Item& i) { return i.title == QStringLiteral("Thumbnails"); });
    ASSERT_NE(it, caches->items.end());
    QStringList got = CleanerCatalog::targets(*it, {});
    got.sort();
    EXPECT_EQ(got, (QStringList{home(QStringLiteral(".cache/thumbnails/fail/gnome-thumbnail-factory/c.png")),
                                home(QStringLiteral(".cache/thumbnails/large/b.png")),
                                home(QStringLiteral(".cache/thumbnails/normal/a.png"))}));
    // What it frees is the pictures' blocks, not the folders that stay.
    qint64 pictures = 0;
    for (const QString& p : got) pictures += DiskUsage::size(p);
    EXPECT_EQ(it->size, pictures);

    std::optional<Cleaner::Tally> done;
    cleaner.selectNone();
    cleaner.toggle(*it, CategoryID::caches);
    cleaner.clean(true, [&](Cleaner::Tally t) { done = t; });
    ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(done->moved, pictures);
    EXPECT_EQ(machine().workspace().recycledFiles().size(), 3);
    for (const char* folder : {"normal", "large", "x-large", "fail/gnome-thumbnail-factory"})
        EXPECT_TRUE(QFileInfo(home(QStringLiteral(".cache/thumbnails/") + QLatin1String(folder))).isDir())
            << folder;
}

TEST_F(CleanerTest, CrashReportsAreTheUsersOwnAndLeaveOnlyWhileTheyAre) {
    // The crash reporter's folder lies outside the home.
    QTemporaryDir crash;
    const auto report = [&](const QString& name, const QByteArray& text) {
        QFile f(crash.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return crash.filePath(name);
    };
    const QString named =
        report(QStringLiteral("_usr_bin_fixture_app.1000.crash"),
               "ProblemType: Crash\nDate: Thu Dec 17 10:00:00 2026\nExecutablePath: /usr/bin/fixture_app\n");
    const QString bare = report(QStringLiteral("_opt_tool.1000.crash"), "ProblemType: Crash\n");
    report(QStringLiteral("_opt_tool.1000.upload"), "");
    QFile::link(named, crash.filePath(QStringLiteral("linked.crash")));
    const QString theirs = report(QStringLiteral("_usr_bin_zz.1001.crash"), "ExecutablePath: /usr/bin/zz\n");
    const bool root = ::getuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 4242, 4242), 0);
    }

    CleanerCatalog::Places p = places();
    p.crashReports = crash.path();
    const auto found = CleanerCatalog::discover({}, p);
    QStringList expected{QStringLiteral("_opt_tool.1000.crash"), QStringLiteral("fixture_app")};
    if (!root) expected << QStringLiteral("zz");  // no other user's file can be made here
    EXPECT_EQ(titles(found)[CategoryID::logs], expected);
    const CleanerCatalog::Item* item = nullptr;
    for (const auto& d : found)
        for (const auto& i : d.items)
            if (i.path == named) item = &i;
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isCrashReport);
    EXPECT_TRUE(item->isSelected) << "recommended, as logs are";
    EXPECT_EQ(CleanerCatalog::targets(*item, {}), QStringList{named});
    EXPECT_TRUE(CleanerCatalog::targets(*item, {crash.path()}).isEmpty()) << "excluded";

    // Replaced by a link, or no longer this user's: it stays.
    CleanerCatalog::Item changed = *item;
    changed.path = crash.filePath(QStringLiteral("linked.crash"));
    EXPECT_TRUE(CleanerCatalog::targets(changed, {}).isEmpty());
    if (root) {
        changed.path = theirs;
        EXPECT_TRUE(CleanerCatalog::targets(changed, {}).isEmpty());
    }
    // An item that is not a crash report never leaves the home.
    changed.path = bare;
    changed.isCrashReport = false;
    EXPECT_TRUE(CleanerCatalog::targets(changed, {}).isEmpty());
}

TEST_F(CleanerTest, LargeDownloadsNeedSizeAndAgeOrAreOldInstallers) {
    const QDateTime now = QDateTime::currentDateTime();
    file(QStringLiteral("Downloads/big.zip"), 3'000'000);
    file(QStringLiteral("Downloads/small.txt"), 10);
    file(QStringLiteral("Downloads/tool.AppImage"), 10);
    file(QStringLiteral("Downloads/disc.ISO"), 10);
    const auto titles = [&](int mb, int days, const QDateTime& at) {
        QStringList out;
        for (const auto& item :
             CleanerCatalog::largeDownloads(home(QStringLiteral("Downloads")), mb, days, at))
            out << item.title;
        return out;
    };
    EXPECT_TRUE(titles(2, 1, now).isEmpty()) << "saved today";
    // Big and old enough; the small installers are not a week old yet.
    EXPECT_EQ(titles(2, 1, now.addDays(3)), QStringList{QStringLiteral("big.zip")});
    EXPECT_TRUE(titles(4, 1, now.addDays(3)).isEmpty());
    // A week on, installers count at any size; other small files still don't.
    EXPECT_EQ(titles(4, 1, now.addDays(8)),
              (QStringList{QStringLiteral("disc.ISO"), QStringLiteral("tool.AppImage")}));
    const auto big = CleanerCatalog::largeDownloads(home(QStringLiteral("Downloads")), 2, 1, now.addDays(3));
    ASSERT_EQ(big.size(), 1u);
    EXPECT_GE(big[0].size, 3'000'000) << "allocated bytes, read with the listing";
    EXPECT_TRUE(big[0].subtitle.contains(QStringLiteral(" · last changed ")))
        << big[0].subtitle.toStdString();
    EXPECT_FALSE(big[0].keptByOtherName);
    EXPECT_EQ(big[0].freeable(), big[0].size);
    // With a second name elsewhere it is still listed at its size, but removing it frees nothing.
    QDir().mkpath(home(QStringLiteral("Videos")));
    ASSERT_EQ(::link(QFile::encodeName(home(QStringLiteral("Downloads/big.zip"))).constData(),
                     QFile::encodeName(home(QStringLiteral("Videos/big.zip"))).constData()),
              0);
    const auto linked =
        CleanerCatalog::largeDownloads(home(QStringLiteral("Downloads")), 2, 1, now.addDays(3));
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].size, big[0].size);
    EXPECT_TRUE(linked[0].keptByOtherName);
    EXPECT_EQ(linked[0].freeable(), 0);
}

TEST_F(CleanerTest, SizesMatchDuPerLocation) {
    file(QStringLiteral(".cache/app/a"), 12345);
    file(QStringLiteral(".cache/app/deep/er/b"), 70000);
    file(QStringLiteral(".cache/app/.c"), 1);
    file(QStringLiteral(".cache/app/empty"), 0);
    ASSERT_EQ(::link(QFile::encodeName(home(QStringLiteral(".cache/app/a"))).constData(),
                     QFile::encodeName(home(QStringLiteral(".cache/app/deep/a-again"))).constData()),
              0);
    QFile::link(home(QStringLiteral(".cache/app/a")), home(QStringLiteral(".cache/app/a-link")));
    file(QStringLiteral(".gradle/caches/modules/m.jar"), 250000);
    // A file whose other name lies outside the location: du counts it, cleaning frees none of it.
    file(QStringLiteral("Documents/kept.bin"), 90000);
    ASSERT_EQ(::link(QFile::encodeName(home(QStringLiteral("Documents/kept.bin"))).constData(),
                     QFile::encodeName(home(QStringLiteral(".cache/app/kept.bin"))).constData()),
              0);
    const qint64 kept = DiskUsage::size(home(QStringLiteral("Documents/kept.bin")));
    ASSERT_GT(kept, 0);
    EXPECT_EQ(DiskUsage::freeable(home(QStringLiteral(".cache/app/kept.bin"))), 0);
    EXPECT_EQ(DiskUsage::freeable(home(QStringLiteral(".cache/app"))),
              DiskUsage::size(home(QStringLiteral(".cache/app"))) - kept)
        << "both names of a inside count once; kept.bin stays with its other name";
    for (const QString& location :
         {home(QStringLiteral(".cache/app")), home(QStringLiteral(".gradle/caches"))}) {
        QProcess du;
        du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"), location});
        ASSERT_TRUE(du.waitForFinished(test::scaled(20000)));
        const qint64 theirs = QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toLongLong();
        EXPECT_EQ(DiskUsage::size(location), theirs) << location.toStdString();
    }
    // A kept folder is listed with what cleaning frees: du's figure without the folder's own blocks.
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    cleaner.scan();
    ASSERT_TRUE(test::waitUntil([&] { return cleaner.lastScan().has_value(); }));
    const Cleaner::Category* caches = cleaner.category(CategoryID::caches);
    ASSERT_TRUE(caches);
    struct stat own {};
    ASSERT_EQ(::lstat(QFile::encodeName(home(QStringLiteral(".cache/app"))).constData(), &own), 0);
    EXPECT_EQ(caches->items.at(0).size,
              DiskUsage::size(home(QStringLiteral(".cache/app"))) - kept - qint64(own.st_blocks) * 512);
}

TEST_F(CleanerTest, ScanMeasuresSortsSelectsExcludesAndCleans) {
    auto& prefs = AppsPreferences::shared();
    file(QStringLiteral(".cache/small/a"), 4000);
    file(QStringLiteral(".cache/large/a"), 400000);
    QDir().mkpath(home(QStringLiteral(".cache/empty")));
    file(QStringLiteral(".local/share/Trash/files/old.txt"), 9000);
    file(QStringLiteral(".npm/_cacache/x"), 20000);

    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    int completions = 0;
    cleaner.scan([&] { ++completions; });
    cleaner.scan([&] { completions += 100; });  // refused while the first runs
    EXPECT_TRUE(cleaner.isScanning());
    ASSERT_TRUE(test::waitUntil([&] { return !cleaner.isScanning(); }));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(cleaner.lastScan().has_value());
    EXPECT_FALSE(cleaner.scanFraction());
    std::vector<CategoryID> ids;
    for (const auto& c : cleaner.categories()) {
        ids.push_back(c.id);
        EXPECT_TRUE(c.isMeasured);
    }
    EXPECT_EQ(ids, (std::vector<CategoryID>{CategoryID::caches, CategoryID::packages, CategoryID::runtimes,
                                            CategoryID::trash}))
        << "without Flatpak its category stays, with the reason and nothing to clean";
    const Cleaner::Category* caches = cleaner.category(CategoryID::caches);
    ASSERT_EQ(caches->items.size(), 2u) << "the empty folder is dropped";
    EXPECT_EQ(caches->items[0].title, QStringLiteral("large")) << "largest first";
    EXPECT_EQ(cleaner.selectedCount(), 2) << "the caches are recommended; packages and the Trash are not";
    // What the footnote says follows where the selection goes: the Trash is emptied for good.
    EXPECT_EQ(CleanerText::footnote(cleaner),
              QStringLiteral("Everything goes to the Trash, so you can still get it back."));
    cleaner.toggle(CategoryID::trash);
    EXPECT_EQ(
        CleanerText::footnote(cleaner),
        QStringLiteral("Emptying the Trash deletes its items for good; everything else goes to the Trash."));
    cleaner.selectNone();
    cleaner.toggle(CategoryID::trash);
    EXPECT_EQ(CleanerText::footnote(cleaner),
              QStringLiteral("Emptying the Trash deletes its items for good."));
    cleaner.selectDefaults();
    EXPECT_FALSE(cleaner.isTrashSelected());

    cleaner.toggle(CategoryID::packages);
    cleaner.toggle(CategoryID::trash);
    EXPECT_TRUE(cleaner.isTrashSelected());
    cleaner.toggle(caches->items[1], CategoryID::caches);
    EXPECT_EQ(cleaner.selectedCount(), 3);
    cleaner.exclude(cleaner.category(CategoryID::packages)->items[0]);
    EXPECT_FALSE(cleaner.category(CategoryID::packages)) << "its last item gone, so is the category";
    EXPECT_EQ(prefs.cleanerExcluded.get(), QStringList{home(QStringLiteral(".npm/_cacache"))});

    int emptied = 0;
    cleaner.emptyTrash = [&](QObject*, const Cleaner::TrashEntries&,
                             std::function<void(Cleaner::TrashEmptying)> done) {
        ++emptied;
        done({.ok = true, .freed = 9000 + 4096});
    };
    // The Trash counts what emptying it measured it freed, not the listed size; what went to
    // the Trash afterwards is still on the disk and is counted as moved, not freed.
    const Cleaner::Tally expected{
        9000 + 4096, cleaner.selectedSize() - cleaner.category(CategoryID::trash)->selectedSize()};
    ASSERT_GT(expected.moved, 0);
    std::optional<Cleaner::Tally> freed;
    cleaner.clean(false, [&](Cleaner::Tally tally) { freed = tally; });
    ASSERT_TRUE(test::waitUntil([&] {
        return freed.has_value() && !cleaner.isScanning() &&
               cleaner.category(CategoryID::caches)->items.size() == 1;
    })) << "the rescan after the clean shows what is left";
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(freed->freed, expected.freed);
    EXPECT_EQ(freed->moved, expected.moved);
    EXPECT_EQ(machine().workspace().recycledFiles(), QStringList{home(QStringLiteral(".cache/large/a"))});
    EXPECT_TRUE(QDir(home(QStringLiteral(".cache/large"))).exists()) << "the folder itself stays";
    EXPECT_FALSE(cleaner.category(CategoryID::packages)) << "the excluded location stays unlisted";
}

// Where no Trash service runs, the desktop's tool exits happily and deletes nothing:
// the clean empties the Trash's folders itself and says what that freed, measured.
TEST_F(CleanerTest, EmptyingTheTrashWithoutATrashServiceEmptiesItAndSaysWhatItFreed) {
    if (QFileInfo::exists(QStringLiteral("/usr/libexec/gvfsd")) ||
        QFileInfo::exists(QStringLiteral("/usr/lib/gvfs/gvfsd")))
        GTEST_SKIP() << "a Trash service is installed here; this case is about its absence";
    const QString data = home(QStringLiteral(".local/share"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString trash = data + QStringLiteral("/Trash");
    for (int i = 0; i < 19; ++i) file(QStringLiteral(".local/share/Trash/files/item%1.bin").arg(i), 300000);
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    for (int i = 0; i < 19; ++i)
        test::writeText(
            trash + QStringLiteral("/info/item%1.bin.trashinfo").arg(i),
            QStringLiteral("[Trash Info]\nPath=/x/item%1.bin\nDeletionDate=2024-01-01T00:00:00\n").arg(i));
    const qint64 before = Platform::FreedesktopTrash::measure({trash}).bytes;
    ASSERT_GT(before, 19 * 300000);

    HUD::shared().isEnabled = [] { return true; };
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    cleaner.scan();
    ASSERT_TRUE(test::waitUntil([&] { return !cleaner.isScanning(); }));
    cleaner.selectNone();
    cleaner.toggle(CategoryID::trash);
    ASSERT_TRUE(cleaner.isTrashSelected());
    std::optional<Cleaner::Tally> freed;
    cleaner.clean(false, [&](Cleaner::Tally tally) { freed = tally; });
    ASSERT_TRUE(test::waitUntil([&] { return freed.has_value(); }, 60000));
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
    EXPECT_EQ(freed->freed, before) << "what the Trash no longer holds";
    EXPECT_EQ(freed->moved, 0);
    EXPECT_EQ(HUD::shared().message(), Cleaner::freedText(before));

    // A file whose other name stays outside the Trash gives nothing back when it is emptied.
    file(QStringLiteral("Documents/report.pdf"), 200000);
    ASSERT_EQ(::link(QFile::encodeName(home(QStringLiteral("Documents/report.pdf"))).constData(),
                     QFile::encodeName(trash + QStringLiteral("/files/report.pdf")).constData()),
              0);
    file(QStringLiteral(".local/share/Trash/files/alone.bin"), 8000);
    const qint64 alone = DiskUsage::size(trash + QStringLiteral("/files/alone.bin"));
    std::optional<Cleaner::TrashEmptying> linked;
    Cleaner::emptyTrashEntries(&cleaner, Platform::FreedesktopTrash::entries({trash}),
                               [&](Cleaner::TrashEmptying r) { linked = r; });
    ASSERT_TRUE(test::waitUntil([&] { return linked.has_value(); }, 60000));
    EXPECT_TRUE(linked->ok);
    EXPECT_EQ(linked->freed, alone) << "the report's blocks stay with its other name";
    EXPECT_TRUE(QFileInfo::exists(home(QStringLiteral("Documents/report.pdf"))));

    // What could not be deleted is named, and only what went counts.
    file(QStringLiteral(".local/share/Trash/files/stuck/inside.bin"), 8000);
    file(QStringLiteral(".local/share/Trash/files/gone.bin"), 8000);
    test::writeText(
        trash + QStringLiteral("/info/stuck.trashinfo"),
        QStringLiteral("[Trash Info]\nPath=/x/My%20stuck%20folder\nDeletionDate=2024-01-01T00:00:00\n"));
    const QString stuck = trash + QStringLiteral("/files/stuck");
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    const auto loosen = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), stuck});
    });
    const qint64 second = Platform::FreedesktopTrash::measure({trash}).bytes;
    std::optional<Cleaner::TrashEmptying> result;
    Cleaner::emptyTrashEntries(&cleaner, Platform::FreedesktopTrash::entries({trash}),
                               [&](Cleaner::TrashEmptying r) { result = r; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 60000));
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->freed, second - Platform::FreedesktopTrash::measure({trash}).bytes);
    EXPECT_GT(result->freed, 0);
    EXPECT_EQ(result->problem, QStringLiteral("\u201cMy stuck folder\u201d couldn't be deleted \u00b7 ") +
                                   Format::bytes(uint64_t(result->freed), Format::ByteStyle::file) +
                                   QStringLiteral(" freed"));
}

// A page whose content fits shows no scroll bar, also after it is built again while open;
// one that overflows does.
TEST_F(CleanerTest, APageScrollsOnlyWhenItsContentOverflows) {
    file(QStringLiteral(".local/share/Trash/files/old.txt"), 9000);
    file(QStringLiteral(".local/share/Trash/files/older.txt"), 9000);
    for (int i = 0; i < 30; ++i) file(QStringLiteral(".cache/app%1/data").arg(i), 9000);
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    CleanerView view(cleaner);
    view.resize(780, 520);
    view.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return !cleaner.isScanning() && cleaner.category(CategoryID::trash); }));
    QString shown = QStringLiteral("page.trash");
    const auto bar = [&] {
        auto* page = view.findChild<QWidget*>(shown);
        auto* scroll = page ? qobject_cast<QScrollArea*>(page) : nullptr;
        return scroll ? scroll->verticalScrollBar() : nullptr;
    };
    view.go(CategoryID::trash);
    ASSERT_TRUE(test::waitUntil([&] { return bar() && view.findChild<QWidget*>(shown)->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar()->isVisible()) << "nothing to scroll: range " << bar()->maximum();
    cleaner.toggle(CategoryID::trash);  // the page is built again
    ASSERT_TRUE(test::waitUntil([&] { return bar() && view.findChild<QWidget*>(shown)->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar()->isVisible()) << "nothing to scroll: range " << bar()->maximum();
    shown = QStringLiteral("page.caches");
    view.go(CategoryID::caches);
    EXPECT_TRUE(test::waitUntil([&] { return bar() && bar()->isVisible(); })) << "a long list scrolls";
    auto* page = qobject_cast<QScrollArea*>(view.findChild<QWidget*>(shown));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->horizontalScrollBar()->isVisible()) << "a page never scrolls sideways";
}

// At the window's smallest size (520 × 400) nothing is cut: the bar with Clean and the
// selection count stays whole at the foot, and a long page scrolls up and down, never sideways.
TEST_F(CleanerTest, AtItsSmallestSizeTheBarStaysWholeAndThePageScrolls) {
    for (int i = 0; i < 30; ++i) file(QStringLiteral(".cache/app%1/data").arg(i), 9000);
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    QWidget window;  // as the window router holds it: the view fills a window of that size
    window.setMinimumSize(520, 400);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new CleanerView(cleaner);
    layout->addWidget(view);
    window.resize(520, 400);
    window.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return !cleaner.isScanning() && cleaner.category(CategoryID::caches); }));
    view->go(CategoryID::caches);
    const auto inside = [&](QWidget* w) {
        return w && w->isVisible() &&
               window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    };
    ASSERT_TRUE(test::waitUntil([&] {
        auto* page = qobject_cast<QScrollArea*>(view->findChild<QWidget*>(QStringLiteral("page.caches")));
        return page && page->isVisible() && page->verticalScrollBar()->isVisible();
    })) << "a long list scrolls";
    QCoreApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(520, 400)) << "the view fits the window, not the other way round";
    EXPECT_TRUE(inside(view->cleanButton())) << "Clean stays at the foot, whole";
    TextLabel* count = nullptr;  // the bar's present one; the ones it replaced are hidden
    for (auto* label : view->findChildren<TextLabel*>(QStringLiteral("selectedCount")))
        if (label->isVisible()) count = label;
    ASSERT_TRUE(count);
    EXPECT_TRUE(inside(count)) << count->mapTo(&window, QPoint(0, 0)).x() << ","
                               << count->mapTo(&window, QPoint(0, 0)).y() << " " << count->width() << "x"
                               << count->height();
    EXPECT_FALSE(count->isCut()) << count->text().toStdString() << " at " << count->width();
    auto* page = qobject_cast<QScrollArea*>(view->findChild<QWidget*>(QStringLiteral("page.caches")));
    ASSERT_TRUE(page);
    EXPECT_TRUE(inside(page->verticalScrollBar())) << "the scroll bar is on screen";
    EXPECT_FALSE(page->horizontalScrollBar()->isVisible()) << "a page never scrolls sideways";
    EXPECT_TRUE(inside(view->scanButton()));
    for (auto* title : view->header()->findChildren<TextLabel*>())
        if (title->isVisible() && title->maxLines() == 1)
            EXPECT_FALSE(title->isCut())
                << "the page's title keeps its words: " << title->text().toStdString();

    // The overview's category rows keep their titles whole, the longest ones too.
    file(QStringLiteral(".local/share/Trash/files/old.txt"), 9000);
    file(QStringLiteral(".local/share/xorg/Xorg.0.log.old"), 9000);
    file(QStringLiteral(".cache/mozilla/firefox/cache2/e"), 9000);
    cleaner.scan();
    ASSERT_TRUE(
        test::waitUntil([&] { return !cleaner.isScanning() && cleaner.category(CategoryID::trash); }));
    view->go(std::nullopt);
    const auto rowTitles = [&] {
        std::vector<TextLabel*> out;
        for (auto* row : view->findChildren<QWidget*>())
            if (row->isVisible() && row->objectName().startsWith(u"categoryRow."))
                if (auto* title = row->findChild<TextLabel*>(QStringLiteral("title"))) out.push_back(title);
        return out;
    };
    ASSERT_TRUE(test::waitUntil([&] { return rowTitles().size() >= 4; }))
        << "caches, browsers, logs and the Trash are listed";
    QCoreApplication::processEvents();
    for (TextLabel* title : rowTitles())
        EXPECT_FALSE(title->isCut()) << title->text().toStdString() << " at " << title->width();
    QScrollArea* overview = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        overview = qobject_cast<QScrollArea*>(view->pageWidget());
        return overview && overview->objectName() == u"page.overview" && overview->isVisible();
    })) << "the overview shows";
    QCoreApplication::processEvents();
    EXPECT_FALSE(overview->horizontalScrollBar()->isVisible()) << "the overview scrolls sideways";
    EXPECT_LE(overview->widget()->minimumSizeHint().width(), overview->viewport()->width())
        << "the overview's rows need more than the pane has, so it scrolls sideways";
}

// At the window's smallest size the Trash page shows its one row without scrolling, and no
// size on it is cut.
TEST_F(CleanerTest, AtItsSmallestSizeTheTrashPageShowsItsRowWhole) {
    file(QStringLiteral(".local/share/Trash/files/holiday.jpg"), 300000);
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    QWidget window;
    window.setMinimumSize(520, 400);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new CleanerView(cleaner);
    layout->addWidget(view);
    window.resize(520, 400);
    window.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return !cleaner.isScanning() && cleaner.category(CategoryID::trash); }));
    view->go(CategoryID::trash);
    QScrollArea* page = nullptr;
    QWidget* row = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        page = qobject_cast<QScrollArea*>(view->findChild<QWidget*>(QStringLiteral("page.trash")));
        row = page ? page->findChild<QWidget*>(QStringLiteral("itemRow")) : nullptr;
        return row && row->isVisible();
    }));
    QCoreApplication::processEvents();
    const QRect seen(page->viewport()->mapTo(&window, QPoint(0, 0)), page->viewport()->size());
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(seen.contains(QRect(row->mapTo(&window, QPoint(0, 0)), row->size())))
        << "the row lies under the fold: " << row->mapTo(&window, QPoint(0, 0)).y() << "+" << row->height()
        << " in " << seen.top() << "+" << seen.height();
    for (auto* label : page->findChildren<TextLabel*>())
        if (label->isVisible() && (label->objectName() == u"counts" || label->objectName() == u"size"))
            EXPECT_FALSE(label->isCut()) << label->text().toStdString() << " at " << label->width();
}

// A manual clean ends with one message: what kept the Trash or failed comes first and names
// what stayed with the whole clean's freed size; "Freed …" names only what left the disk, and
// what went to the Trash is said to be moved there.
TEST_F(CleanerTest, ACleanSaysInOneMessageWhatStayedOrWhatItFreed) {
    const QString warning = QStringLiteral("exclamationmark.triangle");
    const QString sparkles = QStringLiteral("sparkles");
    Cleaner::TrashEmptying kept{.ok = false, .freed = 3000, .left = 2, .firstLeft = QStringLiteral("stuck")};
    kept.problem = QStringLiteral("unused");
    const Cleaner::TrashEmptying emptied{.ok = true, .freed = 3000};
    const auto size = [](qint64 b) { return Format::bytes(uint64_t(b), Format::ByteStyle::file); };
    const Cleaner::Tally both{311'000, 709'000}, deleted{311'000, 0}, moved{0, 709'000};
    const struct {
        Cleaner::Tally tally;
        int failures;
        std::optional<Cleaner::TrashEmptying> trash;
        QString flatpak;
        Cleaner::Result expected;
    } cases[] = {
        {deleted,
         0,
         kept,
         {},
         {QStringLiteral("Couldn't empty the Trash"), warning,
          QStringLiteral("\u201cstuck\u201d and 1 more couldn't be deleted \u00b7 ") + size(311'000) +
              QStringLiteral(" freed"),
          true}},
        {both,
         1,
         kept,
         {},
         {QStringLiteral("Couldn't empty the Trash"), warning,
          QStringLiteral("\u201cstuck\u201d and 1 more couldn't be deleted \u00b7 ") + size(311'000) +
              QStringLiteral(" freed \u00b7 moved ") + size(709'000) +
              QStringLiteral(" to the Trash \u00b7 some other items couldn't be removed"),
          true}},
        {deleted, 0, emptied, {}, {QStringLiteral("Freed ") + size(311'000), sparkles, std::nullopt, false}},
        {both,
         0,
         emptied,
         {},
         {QStringLiteral("Freed ") + size(311'000), sparkles,
          QStringLiteral("Moved ") + size(709'000) + QStringLiteral(" to the Trash"), false}},
        {moved,
         2,
         std::nullopt,
         {},
         {QStringLiteral("Some items couldn't be moved"), warning, QStringLiteral("They may be in use"),
          true}},
        {moved,
         0,
         std::nullopt,
         QStringLiteral("no remote"),
         {QStringLiteral("Flatpak couldn't remove the unused runtimes"), warning, QStringLiteral("no remote"),
          true}},
        // Only moved: nothing left the disk, so nothing is called freed.
        {moved,
         0,
         std::nullopt,
         {},
         {QStringLiteral("Moved ") + size(709'000) + QStringLiteral(" to the Trash"), sparkles, std::nullopt,
          false}},
    };
    for (const auto& [tally, failures, trash, flatpak, expected] : cases) {
        const Cleaner::Result said = Cleaner::result(tally, failures, trash, flatpak);
        EXPECT_EQ(said.title, expected.title);
        EXPECT_EQ(said.detail, expected.detail);
        EXPECT_EQ(said.symbol, expected.symbol);
        EXPECT_EQ(said.failed, expected.failed) << expected.title.toStdString();
    }
    EXPECT_EQ(CleanerText::finishedText(0, 709'000, 0),
              size(709'000) + QStringLiteral(" moved to the Trash"));
    EXPECT_EQ(
        CleanerText::finishedText(311'000, 709'000, 0),
        size(311'000) + QStringLiteral(" freed · ") + size(709'000) + QStringLiteral(" moved to the Trash"));
    EXPECT_EQ(Cleaner::lastResultText(moved),
              QStringLiteral("Moved ") + size(709'000) + QStringLiteral(" to the Trash"));
    EXPECT_EQ(Cleaner::lastResultText({}), QStringLiteral("Nothing to clean"));
    // A failure is given time to be read, longer than a success, which is longer than a glance.
    EXPECT_GT(HUD::stayMs(HUD::Stay::failure), HUD::stayMs(HUD::Stay::result));
    EXPECT_GE(HUD::stayMs(HUD::Stay::result), 4000);
}

// The summary counts the categories a clean can act on: not one that is unavailable (no
// Flatpak here), holds only what an administrator can clear (the system's packages) or only
// what is in use (a running browser's cache).
TEST_F(CleanerTest, TheSummaryCountsOnlyCategoriesThatCanBeCleaned) {
    file(QStringLiteral(".cache/app/a"), 40000);
    file(QStringLiteral("apt/archives/tool.deb"), 90000);
    file(QStringLiteral(".cache/mozilla/firefox/cache2/e"), 5000);
    running = {QStringLiteral("firefox-esr")};
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    cleaner.scan();
    ASSERT_TRUE(test::waitUntil([&] { return !cleaner.isScanning(); }));
    const Cleaner::Category* runtimes = cleaner.category(CategoryID::runtimes);
    ASSERT_TRUE(runtimes && runtimes->note && runtimes->items.empty()) << "Flatpak is unavailable here";
    const auto packages = std::ranges::find_if(cleaner.categories(), [](const Cleaner::Category& c) {
        return c.items.size() == 1 && c.items[0].title == QStringLiteral("System packages");
    });
    ASSERT_NE(packages, cleaner.categories().end()) << "the system's packages hold a category alone";
    const Cleaner::Category* browsers = cleaner.category(CategoryID::browsers);
    ASSERT_TRUE(browsers && browsers->items.size() == 1 && !browsers->items[0].busy.isEmpty())
        << "the running browser's cache is listed, in use";
    EXPECT_FALSE(cleaner.canClean(*browsers));
    cleaner.toggle(CategoryID::browsers);
    EXPECT_TRUE(cleaner.selectedItems(*browsers).empty()) << "nothing in it can be chosen";
    const int shown = int(cleaner.categories().size());
    ASSERT_GE(shown, 4) << "the cache's category too";
    EXPECT_EQ(
        CleanerText::heroDetail(cleaner),
        QStringLiteral("of ") + CleanerText::bytes(cleaner.totalSize()) + QStringLiteral(" found in ") +
            QString::number(shown - 3) +
            (shown - 3 == 1 ? QStringLiteral(" category, plus ") : QStringLiteral(" categories, plus ")) +
            CleanerText::bytes(cleaner.administratorSize()) +
            QStringLiteral(" only an administrator can clear"));
    EXPECT_GE(cleaner.totalSize(), 40000);
    EXPECT_EQ(cleaner.cleanableSelectedSize(), cleaner.selectedSize()) << "every choice here can be cleaned";
    // The column's heading adds up the sizes its rows show, the ones nothing can clean now among
    // them.
    qint64 rows = 0;
    for (const auto& c : cleaner.categories())
        if (CleanerText::columnSize(c) == CleanerText::bytes(c.size())) rows += c.size();
    ASSERT_GT(rows, cleaner.totalSize());
    CleanerView view(cleaner);
    QStringList texts;
    for (TextLabel* label : view.findChildren<TextLabel*>()) texts << label->text();
    for (QLabel* label : view.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(CleanerText::bytes(rows) + QStringLiteral(" found")))
        << texts.filter(QStringLiteral(" found")).join(QStringLiteral(" | ")).toStdString();
}

// A Trash made a file takes nothing: its category stays, locked, with the Trash's reason, and a
// clean whose moves it refused says that reason rather than guessing.
TEST_F(CleanerTest, ABrokenTrashIsShownLockedWithItsReason) {
    file(QStringLiteral(".local/share/Trash"), 10);
    file(QStringLiteral(".cache/app/a"), 40000);
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    cleaner.scan();
    ASSERT_TRUE(test::waitUntil([&] { return !cleaner.isScanning(); }));
    const Cleaner::Category* trash = cleaner.category(CategoryID::trash);
    ASSERT_NE(trash, nullptr) << "the Trash vanished from the list";
    EXPECT_TRUE(trash->items.empty());
    const QString why = Platform::FreedesktopTrash::homeProblem(home(QStringLiteral(".local/share/Trash")));
    ASSERT_TRUE(why.contains(QStringLiteral("isn't a folder you can use"))) << why.toStdString();
    EXPECT_EQ(trash->note, why);
    EXPECT_EQ(CleanerText::rowSize(*trash), QStringLiteral("Locked"));
    // A folder of one's own, or none yet, is no problem.
    EXPECT_TRUE(Platform::FreedesktopTrash::homeProblem(home(QStringLiteral("nothing/Trash"))).isEmpty());
    EXPECT_TRUE(Platform::FreedesktopTrash::homeProblem(home(QStringLiteral(".cache"))).isEmpty());

    // Before anything is asked: the bar says the Trash takes nothing, and the move is not offered.
    EXPECT_EQ(CleanerText::footnote(cleaner),
              QStringLiteral("Your Trash folder isn't one you can use, so nothing can be moved to it."));
    EXPECT_FALSE(CleanerText::canClean(cleaner));
    EXPECT_TRUE(CleanerText::trashRefusal(cleaner));
    // The cache keeps its stored choice, yet nothing anywhere counts it as selected or found: it
    // could only go to that Trash.
    const Cleaner::Category* caches = cleaner.category(CategoryID::caches);
    ASSERT_TRUE(caches && !caches->items.empty() && caches->items[0].isSelected);
    EXPECT_FALSE(cleaner.canClean(*caches));
    EXPECT_EQ(cleaner.selectedCount(), 0);
    EXPECT_EQ(cleaner.selectedSize(), 0);
    EXPECT_EQ(cleaner.selectedSize(*caches), 0);
    EXPECT_TRUE(cleaner.selectedItems(*caches).empty());
    cleaner.toggle(CategoryID::caches);
    EXPECT_TRUE(caches->items[0].isSelected) << "a category that can't be cleaned can't be toggled";
    EXPECT_EQ(cleaner.cleanableSelectedSize(), 0);
    EXPECT_TRUE(CleanerText::heroDetail(cleaner).startsWith(QStringLiteral("of ") + CleanerText::bytes(0) +
                                                            QStringLiteral(" found in 0 categories")))
        << CleanerText::heroDetail(cleaner).toStdString();

    // When nothing moved, the title says so; "some" only when others did move.
    const QString refused = why + QStringLiteral(", so nothing was moved");
    const Cleaner::Result none = Cleaner::result({0, 0}, 3, std::nullopt, {}, refused);
    EXPECT_EQ(none.title, QStringLiteral("Couldn't move to the Trash"));
    EXPECT_EQ(none.detail, refused);
    EXPECT_TRUE(none.failed);
    const Cleaner::Result some = Cleaner::result({0, 40000}, 1, std::nullopt, {}, refused);
    EXPECT_EQ(some.title, QStringLiteral("Some items couldn't be moved"));
}

TEST_F(CleanerTest, ScheduledRunCleansRecommendedItemsOnlyAndReports) {
    auto& prefs = AppsPreferences::shared();
    file(QStringLiteral(".cache/app/a"), 8000);
    file(QStringLiteral(".local/share/Trash/files/old.txt"), 9000);
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    cleaner.emptyTrash = [](QObject*, const Cleaner::TrashEntries&,
                            std::function<void(Cleaner::TrashEmptying)>) {
        FAIL() << "a scheduled run never empties";
    };
    cleaner.applySchedule(true);
    EXPECT_FALSE(cleaner.job().isArmed()) << "off by default";
    prefs.setCleanerFrequency(ScheduleFrequency::daily);
    cleaner.applySchedule(true);
    EXPECT_TRUE(cleaner.job().isArmed());
    EXPECT_TRUE(prefs.cleanerScheduleSince.get().has_value());
    cleaner.runScheduled();
    ASSERT_TRUE(
        test::waitUntil([&] { return prefs.cleanerLastRun.get().has_value() && !cleaner.isScanning(); }));
    EXPECT_EQ(machine().workspace().recycledFiles(), QStringList{home(QStringLiteral(".cache/app/a"))});
    EXPECT_TRUE(prefs.cleanerLastResult.get()->startsWith(QStringLiteral("Moved ")))
        << "caches moved to the Trash are still on the disk";
    ASSERT_EQ(machine().notifications->posted.size(), 1);
    EXPECT_EQ(machine().notifications->posted.first().identifier, QStringLiteral("quillmar.apps.cleaner"));
    EXPECT_TRUE(machine().notifications->posted.first().body.endsWith(
        QStringLiteral(" of caches and logs to the Trash.")));
    cleaner.stop();
    EXPECT_FALSE(cleaner.job().isArmed());
}

TEST(FlatpakRuntimesTest, ReadsSizesAndTheRowsFlatpakWouldRemove) {
    const std::pair<QString, std::optional<qint64>> sizes[] = {
        {QStringLiteral("1.2 GB"), 1'200'000'000},
        {QString::fromUtf8("261.5\u00a0MB"), 261'500'000},  // GLib's no-break space
        {QStringLiteral("512.0 kB"), 512'000},
        {QStringLiteral("880 bytes"), 880},
        {QStringLiteral("1,5 GB"), 1'500'000'000},
        {QStringLiteral("2.0 GiB"), 2LL * 1024 * 1024 * 1024},
        {QStringLiteral("big"), std::nullopt},
        {QStringLiteral("12"), std::nullopt},
    };
    for (const auto& [text, bytes] : sizes)
        EXPECT_EQ(FlatpakRuntimes::parseSize(text), bytes) << text.toStdString();

    const std::vector<FlatpakRuntimes::Runtime> installed = FlatpakRuntimes::parseList(
        {QStringLiteral("org.gnome.Platform/x86_64/45\t1.1 GB"), QStringLiteral("Ref\tInstalled Size"),
         QStringLiteral("org.gnome.Platform/x86_64/46\t1.2 GB"),
         QStringLiteral("org.freedesktop.Platform.GL.default/x86_64/23.08\t300.0 MB"),
         QStringLiteral("org.freedesktop.Platform.GL.default/i386/23.08\t280.0 MB"),
         QStringLiteral("org.example.Odd/x86_64/1\tsoon")});
    ASSERT_EQ(installed.size(), 4u) << "the heading and a row without a size are skipped";
    EXPECT_EQ(installed[1],
              (FlatpakRuntimes::Runtime{QStringLiteral("org.gnome.Platform/x86_64/46"), 1'200'000'000}));
    // Pinned refs are named but kept; an architecture column tells the two GL runtimes apart; a
    // row of something not installed counts for nothing.
    const QStringList shown{
        QStringLiteral("These runtimes in installation 'user' are pinned and won't be removed; see "
                       "flatpak-pin(1):"),
        QStringLiteral("  runtime/org.gnome.Platform/x86_64/46"),
        QString(),
        QStringLiteral("        ID                                    Arch    Branch   Op"),
        QStringLiteral(" 1.     org.gnome.Platform                    x86_64  45       r"),
        QStringLiteral(" 2.\torg.freedesktop.Platform.GL.default\ti386\t23.08\tr"),
        QStringLiteral(" 3.     org.example.Gone                      x86_64  1        r"),
        QString(),
        QStringLiteral("Proceed with these changes to the user installation? [Y/n]: n")};
    const auto unused = FlatpakRuntimes::parseUnused(shown, installed);
    ASSERT_EQ(unused.size(), 2u);
    EXPECT_EQ(unused[0].ref, QStringLiteral("org.gnome.Platform/x86_64/45"));
    EXPECT_EQ(unused[1].ref, QStringLiteral("org.freedesktop.Platform.GL.default/i386/23.08"));
    EXPECT_EQ(FlatpakRuntimes::removedSize(installed, {installed[1], installed[2]}),
              1'100'000'000 + 280'000'000);
    EXPECT_TRUE(
        FlatpakRuntimes::parseUnused({QStringLiteral("Nothing unused to uninstall")}, installed).empty());
}

// With Flatpak's stand-in on hand: the user's unused runtimes are one item, sized as Flatpak
// sizes them and removed by Flatpak when chosen; the system's are shown with the command; pinned
// and used ones are never offered.
// The settings page: which schedule rows a frequency shows, what choosing one stores, the next and
// last clean, the size names and the never-clean list with the real folder chooser.
TEST_F(CleanerTest, SettingsPageShowsTheScheduleAndKeepsTheNeverCleanList) {
    auto& prefs = AppsPreferences::shared();
    prefs.setCleanerFrequency(ScheduleFrequency::off);
    prefs.cleanerLastRun.set(std::nullopt);
    prefs.cleanerLastResult.set(std::nullopt);
    prefs.cleanerExcluded.set({});
    Cleaner cleaner;
    cleaner.places = [this] { return places(); };
    std::unique_ptr<QWidget> page(makeCleanerSettings(cleaner));
    const auto shown = [&](const QString& title) {
        for (TextLabel* l : page->findChildren<TextLabel*>())
            if (l->text() == title && l->isVisibleTo(page.get())) return true;
        return false;
    };
    EXPECT_TRUE(shown(QStringLiteral("Clean automatically")));
    for (const char* hidden : {"On", "At", "Notify me when it's done", "Next clean", "Last clean"})
        EXPECT_FALSE(shown(QString::fromLatin1(hidden))) << hidden;

    auto* frequency = page->findChild<QComboBox*>(QStringLiteral("frequency"));
    frequency->setCurrentIndex(1);
    Q_EMIT frequency->activated(1);
    EXPECT_EQ(prefs.cleanerFrequencyRaw.get(), QStringLiteral("daily"));
    EXPECT_TRUE(prefs.cleanerScheduleSince.get().has_value());
    cleaner.applySchedule(true);  // what the module does when the page applies it
    EXPECT_TRUE(shown(QStringLiteral("At")));
    EXPECT_TRUE(shown(QStringLiteral("Notify me when it's done")));
    EXPECT_TRUE(shown(QStringLiteral("Next clean")));
    EXPECT_FALSE(shown(QStringLiteral("On")));
    frequency->setCurrentIndex(2);
    Q_EMIT frequency->activated(2);
    EXPECT_TRUE(shown(QStringLiteral("On")));
    prefs.cleanerLastRun.set(QDateTime::currentDateTime().addSecs(-300));
    EXPECT_EQ(page->findChild<TextLabel*>(QStringLiteral("lastClean"))->text(), QStringLiteral("5 min. ago"));
    prefs.cleanerLastResult.set(QStringLiteral("Freed 12 MB"));
    EXPECT_EQ(page->findChild<TextLabel*>(QStringLiteral("lastClean"))->text(),
              QStringLiteral("5 min. ago · Freed 12 MB"));
    frequency->setCurrentIndex(0);
    Q_EMIT frequency->activated(0);
    EXPECT_FALSE(prefs.cleanerScheduleSince.get().has_value()) << "off forgets the anchor";
    EXPECT_FALSE(shown(QStringLiteral("Last clean")));
    cleaner.stop();

    auto* size = page->findChild<QComboBox*>(QStringLiteral("downloadsMB"));
    EXPECT_EQ(size->itemText(size->count() - 1), QStringLiteral("1 GB"));
    Q_EMIT size->activated(size->count() - 1);
    EXPECT_EQ(prefs.cleanerDownloadsMB.get(), 1000);

    // The never-clean list: the hint while empty, a folder added once however often it is chosen.
    auto* list = page->findChild<QListWidget*>(QStringLiteral("excludedList"));
    auto* remove = page->findChild<QPushButton*>(QStringLiteral("removeExcluded"));
    EXPECT_TRUE(page->findChild<TextLabel*>(QStringLiteral("excludedHint"))->isVisibleTo(page.get()));
    EXPECT_FALSE(list->isVisibleTo(page.get()));
    EXPECT_FALSE(remove->isVisibleTo(page.get()));
    const QString keep = home(QStringLiteral(".cache/keep"));
    QDir().mkpath(keep);
    const auto choose = [&](const QString& folder) {
        QTimer::singleShot(0, [&] {
            test::waitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->setDirectory(folder);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        page->findChild<QPushButton*>(QStringLiteral("addExcluded"))->click();
    };
    choose(keep);
    choose(keep);
    EXPECT_EQ(prefs.cleanerExcluded.get(), QStringList{keep})
        << prefs.cleanerExcluded.get().join(u'|').toStdString();
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->isVisibleTo(page.get()));
    EXPECT_FALSE(remove->isEnabled()) << "nothing selected";
    list->setCurrentRow(0);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_TRUE(prefs.cleanerExcluded.get().isEmpty());
    EXPECT_TRUE(page->findChild<TextLabel*>(QStringLiteral("excludedHint"))->isVisibleTo(page.get()));
}

TEST_F(CleanerTest, UnusedFlatpakRuntimesAreListedByFlatpakAndRemovedByIt) {
    QTemporaryDir bin;
    const QString flatpak = test::writeFlatpakRuntimesStandIn(
        bin.path(), QString::fromUtf8("user\torg.gnome.Platform/x86_64/45\t1.1\u00a0GB\tunused\n"
                                      "user\torg.kde.Platform/x86_64/6.7\t900.0 MB\tunused\n"
                                      "user\torg.gnome.Platform/x86_64/46\t1.2 GB\tused\n"
                                      "user\torg.example.Kept/x86_64/1\t50.0 MB\tpinned\n"
                                      "system\torg.freedesktop.Platform/x86_64/23.08\t700.0 MB\tunused\n"));
    CleanerCatalog::Places p = places();
    p.flatpak = flatpak;
    p.flatpakSystem = home(QStringLiteral("system-flatpak"));
    file(QStringLiteral(".local/share/flatpak/runtime/org.gnome.Platform/x86_64/45/files/lib"), 7000);

    const auto found = CleanerCatalog::discover({}, p);
    const auto runtimes =
        std::find_if(found.begin(), found.end(), [](const auto& d) { return d.id == CategoryID::runtimes; });
    ASSERT_NE(runtimes, found.end());
    EXPECT_FALSE(runtimes->note);
    ASSERT_EQ(runtimes->items.size(), 2u);
    const CleanerCatalog::Item& mine = runtimes->items[0];
    EXPECT_EQ(mine.size, 2'000'000'000);
    EXPECT_EQ(mine.action, CleanerCatalog::Item::Action::uninstallUnused);
    EXPECT_TRUE(
        mine.subtitle.startsWith(QStringLiteral("2 runtimes: org.gnome.Platform 45, org.kde.Platform 6.7")))
        << mine.subtitle.toStdString();
    EXPECT_FALSE(mine.isSelected) << "removing software is the user's choice";
    EXPECT_TRUE(CleanerCatalog::targets(mine, {}).isEmpty()) << "nothing of it goes to the Trash";
    const CleanerCatalog::Item& system = runtimes->items[1];
    EXPECT_EQ(system.action, CleanerCatalog::Item::Action::readOnly);
    EXPECT_EQ(system.size, 700'000'000);
    EXPECT_EQ(system.command, QStringLiteral("flatpak uninstall --unused --system"));
    EXPECT_TRUE(test::readText(bin.filePath(QStringLiteral("runtimes"))).contains(u"45\t1.1"))
        << "listing removed nothing";

    Cleaner cleaner;
    cleaner.places = [p] { return p; };
    cleaner.scan();
    ASSERT_TRUE(test::waitUntil([&] { return !cleaner.isScanning(); }));
    const Cleaner::Category* category = cleaner.category(CategoryID::runtimes);
    ASSERT_TRUE(category);
    EXPECT_EQ(category->size(), 2'700'000'000) << "Flatpak's sizes, not a walk of its folders";
    cleaner.selectNone();
    cleaner.toggle(CategoryID::runtimes);
    EXPECT_EQ(cleaner.selectedSize(), 2'000'000'000) << "the system's runtimes can't be chosen";
    const CleanerText::Confirmation asked = CleanerText::confirmation(cleaner);
    EXPECT_EQ(asked.message, QStringLiteral("Remove unused Flatpak runtimes?"));
    EXPECT_TRUE(asked.informative.startsWith(QStringLiteral("Flatpak removes 2 GB")))
        << asked.informative.toStdString();

    // A removal Flatpak refuses frees nothing and says why.
    test::writeText(bin.filePath(QStringLiteral("refuse")), QStringLiteral("Can't remove, in use"));
    std::optional<qint64> freed;
    cleaner.clean(false, [&](Cleaner::Tally tally) { freed = tally.freed; });
    ASSERT_TRUE(test::waitUntil([&] { return freed.has_value() && !cleaner.isScanning(); }));
    EXPECT_EQ(*freed, 0);
    EXPECT_TRUE(cleaner.category(CategoryID::runtimes));

    QFile::remove(bin.filePath(QStringLiteral("refuse")));
    QFile::remove(bin.filePath(QStringLiteral("calls")));
    freed.reset();
    cleaner.toggle(CategoryID::runtimes);
    cleaner.clean(false, [&](Cleaner::Tally tally) { freed = tally.freed; });
    ASSERT_TRUE(test::waitUntil([&] { return freed.has_value() && !cleaner.isScanning(); }));
    EXPECT_EQ(*freed, 2'000'000'000);
    const QStringList calls = test::readText(bin.filePath(QStringLiteral("calls"))).split(u'\n');
    EXPECT_EQ(calls.mid(0, 6),
              (QStringList{QStringLiteral("uninstall"), QStringLiteral("--unused"), QStringLiteral("--user"),
                           QStringLiteral("-y"), QStringLiteral("--noninteractive"), QStringLiteral("--")}))
        << "one argument list, the user's installation only";
    EXPECT_TRUE(machine().workspace().recycledFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(
        home(QStringLiteral(".local/share/flatpak/runtime/org.gnome.Platform/x86_64/45/files/lib"))))
        << "Flatpak's folders are Flatpak's to change";
    const Cleaner::Category* after = cleaner.category(CategoryID::runtimes);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->items.size(), 1u) << "the rescan finds only the system's";
    EXPECT_EQ(after->items[0].action, CleanerCatalog::Item::Action::readOnly);

    // Where Flatpak isn't installed, the category says so and offers nothing.
    p.flatpak.clear();
    const auto without = CleanerCatalog::discover({}, p);
    const auto none = std::find_if(without.begin(), without.end(),
                                   [](const auto& d) { return d.id == CategoryID::runtimes; });
    ASSERT_NE(none, without.end());
    EXPECT_TRUE(none->items.empty());
    EXPECT_EQ(none->note, QStringLiteral("Flatpak isn't installed, so there are no runtimes to remove."));
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

// The Trash category follows the Trash while the Cleaner is open: it counts what every Trash
// folder holds, takes in what is trashed later with the user's choice kept, and a clean
// deletes only what the confirmation showed, even when the Trash took more meanwhile.
TEST_F(CleanerTest, TheTrashFollowsItsFoldersAndACleanDeletesOnlyWhatWasShown) {
    const QString trash = home(QStringLiteral(".local/share/Trash"));
    const auto trashed = [&](const QString& name, qint64 bytes) {
        file(QStringLiteral(".local/share/Trash/files/") + name, bytes);
        test::writeText(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"),
                        QStringLiteral("[Trash Info]\nPath=/x/") + name +
                            QStringLiteral("\nDeletionDate=2024-01-01T00:00:00\n"));
    };
    QDir().mkpath(trash + QStringLiteral("/info"));
    trashed(QStringLiteral("a.bin"), 40000);
    trashed(QStringLiteral("b.bin"), 40000);
    // A second volume's Trash is the user's Trash too.
    const QString volume = home(QStringLiteral("volume/.Trash-1000"));
    QDir().mkpath(volume + QStringLiteral("/info"));
    file(QStringLiteral("volume/.Trash-1000/files/c.bin"), 40000);
    CleanerCatalog::Places p = places();
    p.volumeTrashes = [volume] { return QStringList{volume}; };

    Cleaner cleaner;
    cleaner.places = [p] { return p; };
    cleaner.scan();
    ASSERT_TRUE(test::waitUntil([&] { return !cleaner.isScanning(); }));
    const auto trashCategory = [&] { return cleaner.category(CategoryID::trash); };
    ASSERT_TRUE(trashCategory());
    EXPECT_EQ(CleanerText::itemCount(*trashCategory()), 3) << "what the Trash holds, not its one row";
    EXPECT_EQ(trashCategory()->items.front().subtitle, QStringLiteral("3 items"));
    const qint64 three = trashCategory()->size();
    EXPECT_EQ(three, Platform::FreedesktopTrash::measure({trash, volume}).bytes);
    cleaner.selectNone();
    cleaner.toggle(CategoryID::trash);
    const CleanerText::Confirmation only = CleanerText::confirmation(cleaner);
    EXPECT_EQ(only.message, QStringLiteral("Empty the Trash?"));
    EXPECT_EQ(only.informative, QStringLiteral("Emptying the Trash deletes its 3 items (") +
                                    CleanerText::bytes(three) +
                                    QStringLiteral(") for good and can't be undone."));
    EXPECT_EQ(only.action, QStringLiteral("Clean and Empty Trash"));

    // What the question shows, then another program trashes a file while it is open.
    const Cleaner::TrashEntries shown = cleaner.trashEntries();
    trashed(QStringLiteral("late.bin"), 40000);
    ASSERT_TRUE(test::waitUntil([&] {
        return trashCategory() && CleanerText::itemCount(*trashCategory()) == 4;
    })) << "the Trash category did not follow the Trash";
    EXPECT_GT(trashCategory()->size(), three);
    EXPECT_TRUE(cleaner.isTrashSelected()) << "the choice stays with the Trash";
    EXPECT_EQ(trashCategory()->items.front().subtitle, QStringLiteral("4 items"));

    std::optional<Cleaner::Tally> tally;
    cleaner.clean(
        false, [&](Cleaner::Tally t) { tally = t; }, shown);
    ASSERT_TRUE(test::waitUntil([&] { return tally.has_value() && !cleaner.isScanning(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/files/a.bin")));
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/info/a.bin.trashinfo")));
    EXPECT_FALSE(QFileInfo::exists(volume + QStringLiteral("/files/c.bin")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/late.bin"))) << "it was not shown";
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/late.bin.trashinfo")));
    EXPECT_EQ(tally->freed, three);
    ASSERT_TRUE(trashCategory());
    EXPECT_EQ(CleanerText::itemCount(*trashCategory()), 1);

    // Emptied by someone else, the Trash leaves the list.
    QFile::remove(trash + QStringLiteral("/files/late.bin"));
    QFile::remove(trash + QStringLiteral("/info/late.bin.trashinfo"));
    EXPECT_TRUE(test::waitUntil([&] { return !trashCategory(); })) << "an empty Trash is still listed";
}

}  // namespace
}  // namespace quillmar
