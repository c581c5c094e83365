#include "Core/SafeFetcher.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/AppImageFixture.h"
#include "Features/AppUpdates/Shared/AppInventory.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Updates/AppUpdatesView.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/HttpsTestServer.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillmar {
namespace {

AppUpdate update(const QString& id, UpdateSource source = UpdateSource::developer,
                 const QString& version = "2.0") {
    AppUpdate u;
    u.id = id;
    u.name = id.section(u'.', -1);
    u.source = source;
    u.installedVersion = QStringLiteral("1.0");
    u.availableVersion = version;
    if (source == UpdateSource::tools || source == UpdateSource::homebrew) u.brewToken = id.section(u':', -1);
    return u;
}

/// Whether some text of `view` reads `text`.
bool shows(const QWidget& view, const QString& text) {
    const auto labels = view.findChildren<TextLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const TextLabel* l) { return l->text() == text; });
}

class AppUpdatesTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        service = std::make_unique<AppUpdates>();
        service->setToolRunner([](const QString&, const QStringList&, double) { return Shell::Result{}; });
    }
    void TearDown() override {
        service.reset();
        SafeFetcher::setTestHooks(std::nullopt);
        test::QuillmarTest::TearDown();
    }
    void writeCache(const QByteArray& json) {
        QDir().mkpath(QFileInfo(AppUpdates::cacheFile()).absolutePath());
        QFile f(AppUpdates::cacheFile());
        f.open(QIODevice::WriteOnly);
        f.write(json);
    }
    AppsPreferences& prefs() { return AppsPreferences::shared(); }
    std::unique_ptr<AppUpdates> service;
};

TEST_F(AppUpdatesTest, CacheDecidesWhatIsListedAndAllOrNothing) {
    writeCache(
        R"({"updates":[{"id":"a","name":"A","source":"developer","installedVersion":"1","availableVersion":"2","brewIsCask":false},
        {"id":"formula:jq","name":"jq","source":"tools","installedVersion":"1","availableVersion":"2","brewToken":"jq","brewIsCask":false}],
        "problems":["p"]})");
    service->loadCacheIfNeeded();
    EXPECT_EQ(service->updates().size(), 2u);
    EXPECT_EQ(service->badge(), u"Not checked yet") << "no lastChecked in the file";
    EXPECT_EQ(service->selection(), QSet<QString>{QStringLiteral("formula:jq")});
    EXPECT_EQ(service->problems(), QStringList{QStringLiteral("p")});

    for (
        const QByteArray& bad :
        {QByteArray(
             R"({"updates":[{"id":"a","name":"A","source":"macStore","installedVersion":"1","availableVersion":"2","brewIsCask":false}],"problems":[]})"),
         QByteArray(R"({"updates":[]})"),
         QByteArray(
             R"({"updates":[{"id":"a","name":"A","source":"developer","installedVersion":"1","availableVersion":"2"}],"problems":[]})"),
         QByteArray("not json")}) {
        AppUpdates fresh;
        writeCache(bad);
        fresh.loadCacheIfNeeded();
        EXPECT_TRUE(fresh.updates().empty()) << bad.toStdString();
    }
}

// Only a tool update waits and a source didn't answer: the pages that leave tools out say where
// it is rather than that nothing was found; with tools hidden, nothing points to them.
TEST_F(AppUpdatesTest, PagesWithoutToolsSayWhereAWaitingToolUpdateIs) {
    writeCache(
        R"({"updates":[{"id":"formula:ripgrep","name":"ripgrep","source":"tools","installedVersion":"14.1.0","availableVersion":"14.1.1","brewToken":"ripgrep","brewIsCask":false}],)"
        R"("lastChecked":788000000,"problems":["A source didn't answer"]})");
    service->loadCacheIfNeeded();
    ASSERT_EQ(service->toolCount(), 1);
    prefs().updatesShowTools.set(true);
    AppUpdatesView view(*service);
    using Filter = UpdatesText::Filter;
    // The empty state's words; the column's title says "No updates found" as well.
    const auto emptyStateSays = [&](const QString& text) {
        for (const EmptyState* state : view.findChildren<EmptyState*>())
            if (shows(*state, text)) return true;
        return false;
    };
    for (const Filter& page :
         {Filter{Filter::Kind::all, {}}, Filter{Filter::Kind::source, UpdateSource::homebrew}}) {
        view.setFilter(page);
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows(view, QStringLiteral("1 command-line tool update waits under Command-line tools.")))
            << UpdatesText::title(page).toStdString();
        EXPECT_FALSE(emptyStateSays(QStringLiteral("No updates found")))
            << UpdatesText::title(page).toStdString();
    }
    view.setFilter({Filter::Kind::source, UpdateSource::tools});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.rows().size(), 1);
    prefs().updatesShowTools.set(false);
    view.setFilter({Filter::Kind::all, {}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(emptyStateSays(QStringLiteral("No updates found")));
}

// Only a tool waiting leaves the apps up to date; a source that didn't answer may hold app
// updates, so the badge and the window's title never call that up to date.
TEST_F(AppUpdatesTest, BadgeSaysUpToDateOnlyAfterEverySourceAnswered) {
    for (const auto& [problems, badge] :
         {std::pair{"[]", QStringLiteral("Up to date")},
          std::pair{R"(["Homebrew didn't answer"])", QStringLiteral("No updates found")}}) {
        writeCache(
            R"({"updates":[{"id":"formula:jq","name":"jq","source":"tools","installedVersion":"1","availableVersion":"2","brewToken":"jq","brewIsCask":false}],)"
            R"("lastChecked":788000000,"problems":)" +
            QByteArray(problems) + "}");
        service = std::make_unique<AppUpdates>();
        service->loadCacheIfNeeded();
        ASSERT_EQ(service->toolCount(), 1) << problems;
        EXPECT_EQ(service->badge(), badge) << problems;
        AppUpdatesView view(*service);
        EXPECT_TRUE(shows(view, badge)) << problems;
        if (badge != u"Up to date") EXPECT_FALSE(shows(view, QStringLiteral("Up to date"))) << problems;
    }
}

TEST_F(AppUpdatesTest, VisibilityCountsAndBadge) {
    writeCache(
        QByteArray(R"({"updates":[)") +
        R"({"id":"a","name":"A","source":"developer","installedVersion":"1","availableVersion":"2.0","notes":"Faster.","brewIsCask":false},)"
        R"({"id":"b","name":"B","source":"appStore","installedVersion":"1","availableVersion":"3","brewIsCask":false},)"
        R"({"id":"formula:jq","name":"jq","source":"tools","installedVersion":"1","availableVersion":"2","brewToken":"jq","brewIsCask":false}],)"
        R"("lastChecked":788000000,"problems":[]})");
    service->loadCacheIfNeeded();
    EXPECT_EQ(service->appCount(), 2);
    EXPECT_EQ(service->toolCount(), 1);
    EXPECT_EQ(service->badge(), u"2 available");
    {
        AppUpdatesView view(*service);
        view.resize(860, 620);
        view.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.contentKind(), u"list");
        EXPECT_EQ(view.rows().size(), 2);
        for (bool dark : {false, true})
            EXPECT_TRUE(test::renderToFile(view, QStringLiteral("updates-window"), dark));
        // A change elsewhere leaves a row that shows the same update as it is: its notes stay open.
        QPointer<UpdateRow> first = view.rows()[0];
        ASSERT_EQ(first->update().id, u"a");
        first->setNotesExpanded(true);
        const AppUpdate b = view.rows()[1]->update();
        ASSERT_TRUE(view.rows()[1]->selectionMark());
        const SelectionState was = view.rows()[1]->selectionMark()->state();
        service->toggleSelection(b);
        ASSERT_TRUE(test::waitUntil(
            [&] { return view.rows().size() == 2 && view.rows()[1]->selectionMark()->state() != was; },
            5000));
        EXPECT_EQ(view.rows()[0], first.data()) << "the unchanged row was made again";
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->notesExpanded());
        // A row whose menu is open stays while its own update leaves the list; the list follows
        // once the menu closes.
        QPointer<UpdateRow> second = view.rows()[1];
        second->menu()->popup(second->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(test::waitUntil([&] { return second->menu()->isVisible(); }));
        service->skip(b);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->menu()->isVisible()) << "the open menu went";
        EXPECT_EQ(view.rows().size(), 2);
        second->menu()->hide();
        EXPECT_TRUE(test::waitUntil([&] { return view.rows().size() == 1; }));
        service->restore(b);
    }
    EXPECT_EQ(service->updatesFrom(std::nullopt).size(), 2u) << "tools never count without a source";
    const AppUpdate a = service->updates()[0];
    service->skip(a);
    service->ignore(a);
    service->ignore(a);
    EXPECT_EQ(prefs().updatesIgnored.get(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(service->hidden().size(), 1u) << "skipped and ignored shows once";
    service->restore(a);
    EXPECT_TRUE(service->hidden().empty());
    EXPECT_FALSE(service->selection().contains(QStringLiteral("a")))
        << "a restored update comes back unticked";
    prefs().updatesSkipped.set({{QStringLiteral("a"), QStringLiteral("1.9")}});
    EXPECT_EQ(service->appCount(), 2) << "a skip of another version hides nothing";
    prefs().updatesShowTools.set(false);
    EXPECT_EQ(service->toolCount(), 0);
    prefs().updatesIgnored.set({QStringLiteral("formula:jq")});
    EXPECT_EQ(service->hidden().size(), 1u) << "an ignored tool is hidden even while tools are not shown";
}

TEST_F(AppUpdatesTest, AnnouncesEachNewUpdateOnceWithCountedTexts) {
    QByteArray list;
    for (const char* n : {"A", "B", "C", "D", "E"})
        list +=
            QByteArray(R"({"id":")") + n + R"(","name":")" + n +
            R"(","source":"developer","installedVersion":"1","availableVersion":"2","brewIsCask":false},)";
    list +=
        R"({"id":"formula:jq","name":"jq","source":"tools","installedVersion":"1","availableVersion":"2","brewToken":"jq","brewIsCask":false})";
    writeCache(R"({"updates":[)" + list + R"(],"problems":[]})");
    service->loadCacheIfNeeded();
    auto& posted = machine().notifications->posted;
    service->announceNew();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.last().identifier, u"quillmar.apps.updates");
    EXPECT_EQ(posted.last().title, u"5 app updates are ready");
    EXPECT_EQ(posted.last().body, u"A, B, C and 2 more. Open App updates in Quillmar to install them.");
    service->announceNew();
    EXPECT_EQ(posted.size(), 1) << "nothing new: nothing posted";
    prefs().updatesNotify.set(false);
    defaults().remove(QStringLiteral("apps.updates.announced"));
    service->announceNew();
    EXPECT_FALSE(defaults().contains(QStringLiteral("apps.updates.announced")));
}

TEST_F(AppUpdatesTest, WindowTextsFollowCountsAndFilters) {
    using F = UpdatesText::Filter;
    EXPECT_EQ(UpdatesText::updateButtonTitle(3, 3), u"Update all 3");
    EXPECT_EQ(UpdatesText::updateButtonTitle(2, 3), u"Update 2 selected");
    EXPECT_EQ(UpdatesText::notCheckedTitle(1), u"Couldn't check 1 app");
    QStringList nine;
    for (int i = 0; i < 9; ++i) nine << QStringLiteral("N%1").arg(i);
    EXPECT_TRUE(
        UpdatesText::notCheckedMessage(nine).startsWith(u"N0, N1, N2, N3, N4, N5, N6, N7 and 1 more."));
    EXPECT_TRUE(
        UpdatesText::notCheckedMessage(nine.mid(0, 8)).startsWith(u"N0, N1, N2, N3, N4, N5, N6, N7. Their"));
    EXPECT_EQ(UpdatesText::subtitle(*service, F{}, 0), u"Not checked yet");
    EXPECT_EQ(UpdatesText::title(F{F::Kind::source, UpdateSource::appStore}), u"Flatpak");
    AppsPreferences::shared();
    AppUpdatesView view(*service);
    EXPECT_EQ(view.contentKind(), u"firstRun");
}

// At the window's smallest size every page's name reads whole, in the column and as the pane's
// title, with an update of every kind waiting.
TEST_F(AppUpdatesTest, EveryPageReadsWholeAtTheSmallestSize) {
    writeCache(
        QByteArray(R"({"updates":[)") +
        R"({"id":"a","name":"A","source":"developer","installedVersion":"1","availableVersion":"2","brewIsCask":false},)"
        R"({"id":"b","name":"B","source":"appStore","installedVersion":"1","availableVersion":"3","brewIsCask":false},)"
        R"({"id":"org.example.C","name":"C","source":"homebrew","installedVersion":"1","availableVersion":"2","brewToken":"c","brewIsCask":true},)"
        R"({"id":"formula:jq","name":"jq","source":"tools","installedVersion":"1","availableVersion":"2","brewToken":"jq","brewIsCask":false}],)"
        R"("lastChecked":788000000,"problems":[]})");
    service->loadCacheIfNeeded();
    prefs().updatesShowTools.set(true);
    AppUpdatesView view(*service);
    view.resize(view.minimumSize());
    view.show();
    using Filter = UpdatesText::Filter;
    for (const Filter& page :
         {Filter{Filter::Kind::all, {}}, Filter{Filter::Kind::source, UpdateSource::homebrew},
          Filter{Filter::Kind::source, UpdateSource::appStore},
          Filter{Filter::Kind::source, UpdateSource::developer},
          Filter{Filter::Kind::source, UpdateSource::tools}, Filter{Filter::Kind::hidden, {}}}) {
        view.setFilter(page);
        QStringList cut;
        test::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return (cut = test::clippedTexts(&view)).isEmpty();
            },
            3000);
        EXPECT_TRUE(cut.isEmpty()) << UpdatesText::title(page).toStdString() << ": "
                                   << cut.join(QStringLiteral(", ")).toStdString();
    }
}

// The header's "Checked …" moves on while the window shows, and the header keeps its height
// whatever the text: a longer text is cut with an ellipsis, never wrapped under the first line.
TEST_F(AppUpdatesTest, TheHeaderTicksOnInOneLine) {
    const qint64 checked = QDateTime::currentSecsSinceEpoch() - 978307200 - 20;
    writeCache(
        QByteArray(R"({"updates":[)") +
        R"({"id":"a","name":"A","source":"developer","installedVersion":"1","availableVersion":"2.0","brewIsCask":false}],)"
        R"("lastChecked":)" +
        QByteArray::number(checked) + R"(,"problems":[]})");
    service->loadCacheIfNeeded();
    AppUpdatesView view(*service);
    view.resize(view.minimumSize());
    view.show();
    QCoreApplication::processEvents();
    TextLabel* subtitle = view.header()->subtitleLabel();
    const QString first = subtitle->text();
    ASSERT_TRUE(first.contains(QStringLiteral("Checked "))) << first.toStdString();
    const int height = view.header()->height();
    EXPECT_TRUE(test::waitUntil([&] { return subtitle->text() != first; }, 15000))
        << "the age stood still at " << first.toStdString();
    view.header()->setSubtitle(first + QStringLiteral(" · much longer than the header is wide").repeated(4));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.header()->height(), height);
    EXPECT_TRUE(subtitle->isCut());
}

class AppUpdatesHostTest : public AppUpdatesTest {
protected:
    void SetUp() override {
        AppUpdatesTest::SetUp();
        server = std::make_unique<test::HttpsTestServer>(QStringList{QStringLiteral("feeds.test.example")});
        ASSERT_TRUE(server->ready());
        SafeFetcher::TestHooks hooks;
        hooks.resolve = [](const QString&) { return QList<QHostAddress>{QHostAddress::LocalHost}; };
        hooks.allowLoopback = true;
        hooks.trustedCertificates = {server->certificate()};
        SafeFetcher::setTestHooks(hooks);
        apps = root() + QStringLiteral("/apps");
        images = root() + QStringLiteral("/Applications");
        QDir().mkpath(apps);
        QDir().mkpath(images);
        AppInventory::Roots roots;
        roots.applications = {apps};
        roots.appImages = {images};
        roots.packageVersions = false;
        service->setRoots(roots);
    }
    QString url(const QString& path) const { return server->url(QStringLiteral("feeds.test.example"), path); }
    void checkAndWait() {
        service->check(false);
        ASSERT_TRUE(test::waitUntil([&] { return !service->isChecking(); }, 30000));
    }
    std::unique_ptr<test::HttpsTestServer> server;
    QString apps, images;
};

TEST_F(AppUpdatesHostTest, ListsChannelsChecksFeedsAndSwapsAnAppImageOnlyWithTheRightHash) {
    // A desktop entry with an appcast, one whose feed is plain http, a Flatpak app, and an AppImage.
    test::writeText(
        apps + QStringLiteral("/org.example.Editor.desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nX-AppImage-Version=3.1\n"
                       "X-AppcastURL=%1\n")
            .arg(url(QStringLiteral("/editor/appcast.xml"))));
    test::writeText(
        apps + QStringLiteral("/org.example.Plain.desktop"),
        QStringLiteral(
            "[Desktop "
            "Entry]\nType=Application\nName=Plain\nExec=plain\nX-AppcastURL=http://example.org/a.xml\n"));
    test::writeText(
        apps + QStringLiteral("/org.example.Flat.desktop"),
        QStringLiteral(
            "[Desktop Entry]\nType=Application\nName=Flat\nExec=flat\nX-Flatpak=org.example.Flat\n"));
    const QString appImage = test::makeAppImage(
        root() + QStringLiteral("/fixture"), QStringLiteral("Fixture-1.0.AppImage"), QStringLiteral("1.0"),
        QStringLiteral("zsync|") + url(QStringLiteral("/fixture/Fixture.AppImage.zsync")));
    ASSERT_FALSE(appImage.isEmpty()) << "objcopy and mksquashfs are needed";
    const QString installed = images + QStringLiteral("/Fixture.AppImage");
    ASSERT_TRUE(QFile::copy(appImage, installed));
    const QByteArray oldBytes = [&] {
        QFile f(installed);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    server->answer(
        QStringLiteral("/editor/appcast.xml"),
        {200,
         R"(<rss xmlns:u="https://updates.example/ns"><channel><item><title>3.2</title><u:version>3.2</u:version>
                        <enclosure url="https://feeds.test.example/editor.tar.gz"/></item></channel></rss>)",
         {}});
    const QByteArray newBytes = QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(5000, 'n');
    const QByteArray rightHash = QCryptographicHash::hash(newBytes, QCryptographicHash::Sha512).toBase64();
    const auto manifest = [](const QByteArray& hash) {
        return QByteArray("version: 2.0.0\npath: Fixture-2.0.0.AppImage\nsha512: ") + hash + "\n";
    };
    server->answer(QStringLiteral("/fixture/latest-linux.yml"), {200, manifest("d3Jvbmc="), {}});
    server->answer(QStringLiteral("/fixture/Fixture-2.0.0.AppImage"), {200, newBytes, {}});
    service->setToolRunner([](const QString&, const QStringList& args, double) {
        Shell::Result r;
        r.status = 0;
        if (args.value(0) == u"remote-ls") r.output = QStringLiteral("org.example.Flat\t5.0\n");
        return r;
    });

    checkAndWait();
    QMap<QString, AppUpdate> byId;
    for (const AppUpdate& u : service->updates()) byId.insert(u.id, u);
    ASSERT_TRUE(byId.contains(QStringLiteral("org.example.Editor")));
    EXPECT_EQ(byId[QStringLiteral("org.example.Editor")].availableVersion, u"3.2");
    EXPECT_EQ(byId[QStringLiteral("org.example.Editor")].source, UpdateSource::developer);
    if (!QStandardPaths::findExecutable(QStringLiteral("flatpak")).isEmpty()) {
        EXPECT_EQ(byId[QStringLiteral("org.example.Flat")].source, UpdateSource::appStore);
    }
    ASSERT_TRUE(byId.contains(QStringLiteral("fixture"))) << "the AppImage is offered its update";
    const AppUpdate fixture = byId[QStringLiteral("fixture")];
    EXPECT_EQ(fixture.installedVersion, u"1.0");
    EXPECT_EQ(fixture.availableVersion, u"2.0.0");
    EXPECT_TRUE(fixture.isSelfInstallable());
    EXPECT_TRUE(service->notChecked().contains(QStringLiteral("Plain"))) << "a refused feed is named";
    EXPECT_EQ(service->checkedApps(), 4);

    // A wrong hash: downloaded, refused, the old file kept as it was.
    service->perform(fixture);
    ASSERT_TRUE(test::waitUntil([&] { return service->installing().isEmpty(); }, 20000));
    EXPECT_TRUE(service->installErrors().value(QStringLiteral("fixture")).contains(u"checksum"));
    QFile kept(installed);
    kept.open(QIODevice::ReadOnly);
    EXPECT_EQ(kept.readAll(), oldBytes);
    kept.close();
    EXPECT_EQ(QDir(images).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no download left behind";

    // The right hash: swapped in, executable, the update leaves the list.
    server->answer(QStringLiteral("/fixture/latest-linux.yml"), {200, manifest(rightHash), {}});
    checkAndWait();
    AppUpdate again;
    for (const AppUpdate& u : service->updates())
        if (u.id == u"fixture") again = u;
    ASSERT_EQ(again.sha512, QString::fromLatin1(rightHash));
    EXPECT_TRUE(service->installErrors().isEmpty()) << "the old checksum's error went with its offer";
    service->perform(again);
    ASSERT_TRUE(test::waitUntil([&] { return service->installing().isEmpty(); }, 20000));
    EXPECT_TRUE(service->installErrors().isEmpty())
        << service->installErrors().value(QStringLiteral("fixture")).toStdString();
    QFile swapped(installed);
    swapped.open(QIODevice::ReadOnly);
    EXPECT_EQ(swapped.readAll(), newBytes);
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    EXPECT_TRUE(std::none_of(service->updates().begin(), service->updates().end(),
                             [](const AppUpdate& u) { return u.id == u"fixture"; }));
    EXPECT_EQ(QDir(images).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "the old version went to the Trash once the new one started";
    EXPECT_EQ(machine().workspace().recycledRestoresTo(), QStringList{installed})
        << "it goes there under its own name, not the hidden one it held after the swap";
}

/// The workspace's own Trash, as the host uses it, in place of the simulated one.
class HostTrash : public Platform::SimWorkspace {
public:
    bool recycle(const QString& path, QString* error = nullptr, const QString& restoresTo = {}) override {
        return Workspace::recycle(path, error, restoresTo);
    }
};

// A Trash that refuses the old version after the swap: the old one is put back where it was, the
// failure is reported, and neither the download nor anything else is left beside it.
TEST_F(AppUpdatesHostTest, AnAppImageUpdateThatTheTrashRefusesKeepsTheOldVersion) {
    const QString appImage = test::makeAppImage(
        root() + QStringLiteral("/fixture"), QStringLiteral("Fixture-1.0.AppImage"), QStringLiteral("1.0"),
        QStringLiteral("zsync|") + url(QStringLiteral("/fixture/Fixture.AppImage.zsync")));
    ASSERT_FALSE(appImage.isEmpty()) << "objcopy and mksquashfs are needed";
    const QString installed = images + QStringLiteral("/Fixture.AppImage");
    ASSERT_TRUE(QFile::copy(appImage, installed));
    const QByteArray oldBytes = [&] {
        QFile f(installed);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QByteArray newBytes = QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(5000, 'n');
    server->answer(QStringLiteral("/fixture/latest-linux.yml"),
                   {200,
                    QByteArray("version: 2.0.0\npath: Fixture-2.0.0.AppImage\nsha512: ") +
                        QCryptographicHash::hash(newBytes, QCryptographicHash::Sha512).toBase64() + "\n",
                    {}});
    server->answer(QStringLiteral("/fixture/Fixture-2.0.0.AppImage"), {200, newBytes, {}});
    checkAndWait();
    AppUpdate fixture;
    for (const AppUpdate& u : service->updates())
        if (u.id == u"fixture") fixture = u;
    ASSERT_TRUE(fixture.isSelfInstallable());

    // The home Trash is a file, so the Trash takes nothing.
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QString home = root() + QStringLiteral("/home/.local/share");
    QDir().mkpath(home);
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    test::writeText(home + QStringLiteral("/Trash"), QStringLiteral("not a folder"));
    Platform::Services services = Platform::services();
    services.workspace = std::make_shared<HostTrash>();
    Platform::install(services);

    service->perform(fixture);
    const bool finished = test::waitUntil([&] { return service->installing().isEmpty(); }, 20000);
    qputenv("XDG_DATA_HOME", data);
    ASSERT_TRUE(finished);
    const QString error = service->installErrors().value(QStringLiteral("fixture"));
    EXPECT_TRUE(error.contains(u"Trash")) << error.toStdString();
    QFile kept(installed);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the old version is gone";
    EXPECT_EQ(kept.readAll(), oldBytes);
    EXPECT_EQ(QDir(images).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Fixture.AppImage")})
        << "no download left behind";
}

// One feed answers with nothing newer, the other doesn't answer: the check counts both, says which
// couldn't be checked, and finds no updates rather than everything up to date.
TEST_F(AppUpdatesHostTest, AnAnswerAndAFailureAreNeitherUpToDateNorAFailedCheck) {
    test::writeText(
        apps + QStringLiteral("/org.example.Editor.desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nX-AppImage-Version=3.1\n"
                       "X-AppcastURL=%1\n")
            .arg(url(QStringLiteral("/editor/appcast.xml"))));
    test::writeText(
        apps + QStringLiteral("/org.example.Gone.desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nX-AppImage-Version=1\n"
                       "X-AppcastURL=%1\n")
            .arg(url(QStringLiteral("/missing.xml"))));
    server->answer(QStringLiteral("/editor/appcast.xml"),
                   {200,
                    R"(<rss xmlns:u="https://updates.example/ns"><channel><item><title>3.1</title>
                       <u:version>3.1</u:version><enclosure url="https://feeds.test.example/e.tar.gz"/>
                       </item></channel></rss>)",
                    {}});
    checkAndWait();
    ASSERT_TRUE(service->updates().empty());
    EXPECT_EQ(service->checkedApps(), 2);
    EXPECT_EQ(service->notChecked(), QStringList{QStringLiteral("Gone")});
    const QString subtitle = UpdatesText::subtitle(*service, {}, 0);
    EXPECT_TRUE(subtitle.startsWith(u"Checked ")) << subtitle.toStdString();
    EXPECT_TRUE(subtitle.endsWith(u" · 2 apps looked at, 1 couldn't be checked")) << subtitle.toStdString();
    AppUpdatesView view(*service);
    EXPECT_EQ(view.contentKind(), u"list");
    EXPECT_TRUE(shows(view, QStringLiteral("No updates found")));
    EXPECT_TRUE(shows(view, subtitle)) << "the header says it too";
    EXPECT_FALSE(shows(view, QStringLiteral("Everything is up to date")));
}

TEST_F(AppUpdatesHostTest, AFeedThatDoesNotAnswerNamesTheAppAndCancelPublishesNothing) {
    test::writeText(
        apps + QStringLiteral("/org.example.Gone.desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nX-AppImage-Version=1\n"
                       "X-AppcastURL=%1\n")
            .arg(url(QStringLiteral("/missing.xml"))));
    checkAndWait();
    EXPECT_EQ(service->notChecked(), QStringList{QStringLiteral("Gone")});
    // The only app's feed failed: that is no check at all, and neither the badge nor the window
    // calls it up to date.
    EXPECT_EQ(service->badge(), u"Couldn't check for updates");
    EXPECT_EQ(UpdatesText::subtitle(*service, {}, 0), u"Couldn't check for updates");
    {
        AppUpdatesView view(*service);
        EXPECT_TRUE(shows(view, QStringLiteral("No updates found")));
        EXPECT_FALSE(shows(view, QStringLiteral("Everything is up to date")));
    }
    const auto last = service->lastChecked();
    service->check(false);
    service->check(false);  // a second check while one runs changes nothing
    service->cancelCheck();
    ASSERT_TRUE(test::waitUntil([&] { return !service->isChecking(); }, 30000));
    EXPECT_EQ(service->lastChecked(), last);
    EXPECT_TRUE(service->phase().isEmpty());
}

// An AppImage's version comes from its own entry, else from its file name (also without
// unsquashfs); one whose version cannot be read at all is named as not checked and never
// offered the feed's version, which any unknown version would compare below.
// Reading an image for its version is not using it: its last-read time, which the uninstaller
// shows as "Used …", stays what it was.
TEST(AppInventoryHost, ReadingAnAppImageLeavesItsLastReadTime) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = test::makeAppImage(dir.filePath(QStringLiteral("fixture")),
                                             QStringLiteral("Tool-1.2.AppImage"), QStringLiteral("1.2"), {});
    if (image.isEmpty()) GTEST_SKIP() << "objcopy and mksquashfs are needed";
    const QByteArray path = QFile::encodeName(image);
    const timespec old[2] = {{1600000000, 0}, {0, UTIME_OMIT}};  // read last in 2020
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), old, 0), 0);
    const auto bundle = AppInventory::readAppImage(image);
    ASSERT_TRUE(bundle);
    if (!QStandardPaths::findExecutable(QStringLiteral("unsquashfs")).isEmpty())
        EXPECT_EQ(bundle->shortVersion, QStringLiteral("1.2"));
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, 1600000000);
}

TEST_F(AppUpdatesHostTest, AnAppImageWithoutAVersionIsNotOffered) {
    struct Case {
        const char* file;
        const char* entryVersion;
        bool withUnsquashfs;
        const char* installed;  ///< the version read; empty: not comparable
    };
    const Case cases[] = {
        {"Nover.AppImage", "", true, ""},
        {"Named-1.0.AppImage", "", true, "1.0"},
        {"Named-1.0.AppImage", "1.0", false, "1.0"},
        {"Nover.AppImage", "1.0", false, ""},
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.withUnsquashfs ? " with unsquashfs" : " without unsquashfs"));
        const QString fixture = root() + QStringLiteral("/fixture");
        QDir(fixture).removeRecursively();
        const QString image = test::makeAppImage(
            fixture, QString::fromLatin1(c.file), QString::fromLatin1(c.entryVersion),
            QStringLiteral("zsync|") + url(QStringLiteral("/fixture/Fixture.AppImage.zsync")));
        ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs are needed";
        QDir(images).removeRecursively();
        QDir().mkpath(images);
        ASSERT_TRUE(QFile::copy(image, images + u'/' + QString::fromLatin1(c.file)));
        server->answer(QStringLiteral("/fixture/latest-linux.yml"),
                       {200, "version: 2.0.0\npath: Fixture-2.0.0.AppImage\nsha512: d3Jvbmc=\n", {}});
        // No unsquashfs: a search path of the tools the check needs and nothing else.
        QTemporaryDir bin;
        if (!c.withUnsquashfs) qputenv("PATH", bin.path().toLocal8Bit());
        checkAndWait();
        qputenv("PATH", path);
        // The image's own entry names it when it can be read.
        const QString name = c.withUnsquashfs ? QStringLiteral("Fixture App")
                                              : QFileInfo(QString::fromLatin1(c.file)).completeBaseName();
        const auto found =
            std::find_if(service->updates().begin(), service->updates().end(), [&](const AppUpdate& u) {
                return u.appPath && u.appPath->endsWith(QString::fromLatin1(c.file));
            });
        if (*c.installed) {
            ASSERT_NE(found, service->updates().end()) << "the update is offered";
            EXPECT_EQ(found->installedVersion, QString::fromLatin1(c.installed));
            EXPECT_FALSE(service->notChecked().contains(name));
        } else {
            EXPECT_EQ(found, service->updates().end()) << "offered from an unknown version";
            EXPECT_TRUE(service->notChecked().contains(name))
                << service->notChecked().join(u',').toStdString();
        }
    }
    EXPECT_EQ(AppInventory::versionFromFileName(QStringLiteral("app_x86_64.AppImage")), QString());
}

// An AppImage that cannot be looked into (no unsquashfs) and names no feed outside its image
// is said to be unread, with why, rather than passed over as if there were nothing to check.
TEST_F(AppUpdatesHostTest, AnAppImageThatCannotBeReadIsSaidSo) {
    const QString image =
        test::makeAppImage(root() + QStringLiteral("/fixture"), QStringLiteral("Sketch.AppImage"), {}, {});
    ASSERT_FALSE(image.isEmpty()) << "objcopy and mksquashfs are needed";
    ASSERT_TRUE(QFile::copy(image, images + QStringLiteral("/Sketch.AppImage")));
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    qputenv("PATH", bin.path().toLocal8Bit());
    checkAndWait();
    qputenv("PATH", path);
    const std::vector<AppInventory::UnreadImage> unread{
        {QStringLiteral("Sketch"), QStringLiteral("unsquashfs isn't installed (package squashfs-tools)")}};
    EXPECT_EQ(service->unreadImages(), unread);
    // It was the only app: nothing was checked at all.
    EXPECT_EQ(UpdatesText::subtitle(*service, {}, 0), QStringLiteral("Couldn't check for updates"));
    EXPECT_EQ(UpdatesText::unreadMessage(unread),
              QStringLiteral("Sketch: unsquashfs isn't installed (package squashfs-tools). Without their own "
                             "files, Quillmar can't tell their version or where their updates come from, so "
                             "they weren't checked."));
    if (QStandardPaths::findExecutable(QStringLiteral("unsquashfs")).isEmpty()) return;
    checkAndWait();
    // Read with unsquashfs, it carries no update information: still not checked, and said so.
    const std::vector<AppInventory::UnreadImage> feedless{
        {QStringLiteral("Fixture App"), QStringLiteral("no update information"), true}};
    EXPECT_EQ(service->unreadImages(), feedless);
    EXPECT_EQ(UpdatesText::unreadTitle(feedless), QStringLiteral("Didn't check 1 AppImage"));
    EXPECT_EQ(UpdatesText::unreadMessage(feedless),
              QStringLiteral("Fixture App: no update information. Quillmar can't tell where their updates "
                             "come from, so they weren't checked. That doesn't mean they're current."));
    EXPECT_EQ(UpdatesText::subtitle(*service, {}, 0), QStringLiteral("Couldn't check for updates"));
    EXPECT_EQ(AppInventory::versionFromFileName(QStringLiteral("Tool-v2.10.3-x86_64.AppImage")), u"2.10.3");
}

}  // namespace
}  // namespace quillmar
