#include "Core/FeatureStore.h"
#include "Core/HUD.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/ModuleButtons.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/AppsModule.h"
#include "Features/AppUpdates/AppsSettings.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Features/AppUpdates/Messaging/MessagingView.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/DuplicateFinder.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "Settings/SettingsForm.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cerrno>

#include <sys/stat.h>

namespace quillmar {
namespace {

class ChatDownloadsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        TrashGuard::setHomeForTesting(m_home.path());
        QDir().mkpath(downloads());
    }
    void TearDown() override {
        TrashGuard::setHomeForTesting({});
        test::QuillmarTest::TearDown();
    }
    QString downloads() const { return m_home.path() + QStringLiteral("/Downloads"); }
    QString write(const QString& relative, const QByteArray& bytes, const QString& origin = {}) {
        const QString path = downloads() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        if (!origin.isEmpty()) {
            EXPECT_EQ(QProcess::execute(QStringLiteral("setfattr"),
                                        {QStringLiteral("-n"), QStringLiteral("user.xdg.origin.url"),
                                         QStringLiteral("-v"), origin, path}),
                      0);
        }
        return path;
    }

    QTemporaryDir m_home;
};

ChatFile file(const QString& path, const QDateTime& downloaded, qint64 size = 10) {
    ChatFile f;
    f.path = path;
    f.size = size;
    f.downloaded = f.modified = downloaded;
    f.root = QFileInfo(path).path();
    return f;
}

TEST_F(ChatDownloadsTest, ServiceComesFromTheOriginHostAndLookAlikesNeverMatch) {
    struct Case {
        const char* origin;
        const char* referrer;
        std::optional<ChatApp> app;
    };
    const Case cases[] = {
        {"https://mmg.whatsapp.net/d/f/abc.enc", "", ChatApp::whatsapp},
        {"blob:https://web.whatsapp.com/0d1e-77", "", ChatApp::whatsapp},
        {"https://web.telegram.org/k/", "", ChatApp::telegram},
        {"https://cdn.discordapp.com/attachments/1/2/a.png", "", ChatApp::discord},
        {"https://files.slack.com/files-pri/T1/a.pdf", "", ChatApp::slack},
        {"HTTPS://FILES.SLACK.COM./x", "", ChatApp::slack},
        {"https://cdn2.signal.org/attachments/x", "", ChatApp::signal},
        {"", "https://app.slack.com/client/T1", ChatApp::slack},
        {"https://example.org/a.zip", "https://discord.com/channels/1", ChatApp::discord},
        // Look-alikes and other addresses.
        {"https://whatsapp.com.example.net/a.jpg", "", std::nullopt},
        {"https://evilwhatsapp.com/a.jpg", "", std::nullopt},
        {"https://slack.com@attacker.example/a.pdf", "", std::nullopt},
        {"https://xn--whtsapp-8ya.com/a", "", std::nullopt},
        {"https://wh\u0430tsapp.com/a", "", std::nullopt},
        {"ftp://files.slack.com/a", "", std::nullopt},
        {"file:///home/u/whatsapp.com/a", "", std::nullopt},
        {"data:text/plain,discord.com", "", std::nullopt},
        {"not a url", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatAppFrom({QString::fromUtf8(c.origin), QString::fromUtf8(c.referrer)}), c.app)
            << c.origin;
    EXPECT_FALSE(chatAppFromRaw(QStringLiteral("WhatsApp")));
    EXPECT_EQ(chatAppFromRaw(QStringLiteral("telegram")), ChatApp::telegram);
}

TEST_F(ChatDownloadsTest, KindsFollowTheExtensionTablesBeforeTheContentType) {
    struct Case {
        const char* name;
        const char* mime;
        ChatFileKind kind;
    };
    const Case cases[] = {
        {"Report.PDF", "image/png", ChatFileKind::documents},
        {"clip", "", ChatFileKind::other},
        {"IMG_1.heic", "image/heic", ChatFileKind::images},
        {"v.mov", "video/quicktime", ChatFileKind::videos},
        {"voice.ogg", "audio/ogg", ChatFileKind::audio},
        {"notes.txt", "application/octet-stream", ChatFileKind::documents},
        {"Slides.key", "application/x-iwork-keynote-sffkey", ChatFileKind::documents},
        {"disk.iso", "application/x-cd-image", ChatFileKind::archives},
        {"data.json", "application/json", ChatFileKind::documents},
        {"bundle.zst", "application/zstd", ChatFileKind::archives},
        {"deck.pps", "application/vnd.ms-powerpoint", ChatFileKind::documents},
        {"script.py", "text/x-python", ChatFileKind::documents},
        {"app.bin", "application/octet-stream", ChatFileKind::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatFileKindOf(QString::fromUtf8(c.name), QString::fromUtf8(c.mime)), c.kind) << c.name;
}

TEST_F(ChatDownloadsTest, RetentionRules) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-20T12:00:00"), Qt::ISODate);
    auto aged = [&](int days, qint64 size = 10, int modifiedDays = -1) {
        ChatFile f = file(QStringLiteral("/d/a"), now.addDays(-days), size);
        f.modified = now.addDays(-(modifiedDays < 0 ? days : modifiedDays));
        return f;
    };
    const RetentionRules age{30, std::nullopt, false, false};
    const RetentionRules size{std::nullopt, 50000000, false, false};
    const RetentionRules ageOrSize{30, 50000000, false, false};
    const RetentionRules ageAndSize{30, 50000000, false, true};
    const RetentionRules dups{std::nullopt, std::nullopt, true, false};
    const RetentionRules none{std::nullopt, std::nullopt, false, true};
    struct Case {
        const char* what;
        RetentionRules rules;
        ChatFile file;
        bool extra;
        bool matches;
    };
    const Case cases[] = {
        {"31 days old", age, aged(31), false, true},
        {"downloaded long ago, modified yesterday", age, aged(31, 10, 1), false, false},
        {"exactly at the cutoff", age, aged(30), false, false},
        {"50 MB is not above 50 MB", size, aged(0, 50000000), false, false},
        {"one byte more", size, aged(0, 50000001), false, true},
        {"49 MiB", size, aged(0, 51380224), false, true},
        {"any: young and large", ageOrSize, aged(2, 80000000), false, true},
        {"all: young and large", ageAndSize, aged(2, 80000000), false, false},
        {"all: old and large", ageAndSize, aged(40, 80000000), false, true},
        {"extra copy", dups, aged(0), true, true},
        {"first copy", dups, aged(0), false, false},
        {"no rule", none, aged(400, 90000000), true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rules.matches(c.file, c.extra, now), c.matches) << c.what;
}

TEST_F(ChatDownloadsTest, DuplicateDecisions) {
    const QDateTime t = QDateTime::currentDateTime();
    QByteArray big(3 * 1024 * 1024, 'a');
    QByteArray bigLastByte = big;
    bigLastByte[bigLastByte.size() - 1] = 'b';
    const QString a = write(QStringLiteral("a.bin"), big), b = write(QStringLiteral("b.bin"), big),
                  c = write(QStringLiteral("c.bin"), big), d = write(QStringLiteral("d.bin"), bigLastByte),
                  e1 = write(QStringLiteral("e1"), {}), e2 = write(QStringLiteral("e2"), {}),
                  s1 = write(QStringLiteral("s1.txt"), "same size 1"),
                  s2 = write(QStringLiteral("s2.txt"), "same size 2"),
                  u1 = write(QStringLiteral("u1.txt"), "unreadable"),
                  u2 = write(QStringLiteral("u2.txt"), "unreadable");
    ::chmod(QFile::encodeName(u2).constData(), 0);
    const bool rootReads = QFile(u2).open(QIODevice::ReadOnly);
    std::vector<ChatFile> files{file(a, t.addDays(-1)),
                                file(b, t),
                                file(c, t.addDays(-2)),
                                file(d, t.addDays(-3)),
                                file(e1, t, 0),
                                file(e2, t, 0),
                                file(s1, t),
                                file(s2, t),
                                file(u1, t),
                                file(u2, t)};
    CancelFlag flag;
    const QSet<QString> extras = ChatScanner::duplicateExtras(files, flag);
    // c is the earliest of the identical three; d differs only in its last byte.
    QSet<QString> expected{a, b};
    if (rootReads) expected.insert(u2);
    EXPECT_EQ(extras, expected);

    // Equal dates: the later one in the list is the extra copy.
    EXPECT_EQ(ChatScanner::duplicateExtras({file(b, t), file(a, t)}, flag), QSet<QString>{a});
    CancelFlag raised;
    raised.cancel();
    EXPECT_TRUE(ChatScanner::duplicateExtras(files, raised).isEmpty());
}

TEST_F(ChatDownloadsTest, ScanFindsChatDownloadsByOriginAndTheAppsOwnFolders) {
    write(QStringLiteral("photo.jpg"), "p", QStringLiteral("blob:https://web.whatsapp.com/1"));
    write(QStringLiteral("deck.pdf"), "d", QStringLiteral("https://files.slack.com/a/deck.pdf"));
    write(QStringLiteral("browser.zip"), "z", QStringLiteral("https://example.org/browser.zip"));
    write(QStringLiteral("plain.txt"), "t");
    write(QStringLiteral("half.jpg.crdownload"), "h", QStringLiteral("https://mmg.whatsapp.net/x"));
    write(QStringLiteral(".hidden.jpg"), "h", QStringLiteral("https://mmg.whatsapp.net/x"));
    write(QStringLiteral("Telegram Desktop/voice.ogg"), "v");
    write(QStringLiteral("Telegram Desktop/chat/nested.mp4"), "n");
    write(QStringLiteral("Other/elsewhere.jpg"), "e", QStringLiteral("https://mmg.whatsapp.net/x"));
    QFile::link(downloads() + QStringLiteral("/photo.jpg"), downloads() + QStringLiteral("/link.jpg"));

    CancelFlag flag;
    const auto result = ChatScanner::scan({ChatApp::whatsapp, ChatApp::slack, ChatApp::telegram}, flag);
    EXPECT_TRUE(result.downloadsReadable);
    std::map<QString, std::pair<ChatApp, ChatFileKind>> found;
    for (const ChatFile& f : result.files) {
        found[QDir(downloads()).relativeFilePath(f.path)] = {f.app, f.kind};
        EXPECT_EQ(f.root, QFileInfo(f.path).path());
        EXPECT_TRUE(f.identity.has_value());
        EXPECT_GT(f.size, 0) << "allocated blocks";
    }
    const std::map<QString, std::pair<ChatApp, ChatFileKind>> expected{
        {QStringLiteral("photo.jpg"), {ChatApp::whatsapp, ChatFileKind::images}},
        {QStringLiteral("deck.pdf"), {ChatApp::slack, ChatFileKind::documents}},
        {QStringLiteral("Telegram Desktop/voice.ogg"), {ChatApp::telegram, ChatFileKind::audio}},
        {QStringLiteral("Telegram Desktop/chat/nested.mp4"), {ChatApp::telegram, ChatFileKind::videos}},
    };
    EXPECT_EQ(found, expected);

    // Apps that are off are not looked for.
    EXPECT_EQ(ChatScanner::scan({ChatApp::discord}, flag).files.size(), 0u);
    CancelFlag raised;
    raised.cancel();
    const auto stopped = ChatScanner::scan({ChatApp::whatsapp}, raised);
    EXPECT_TRUE(stopped.files.empty());
    EXPECT_TRUE(stopped.downloadsReadable);

    QDir(downloads()).removeRecursively();
    EXPECT_FALSE(ChatScanner::scan({ChatApp::whatsapp}, flag).downloadsReadable);
}

TEST_F(ChatDownloadsTest, DuplicateGroupsMatchJdupes) {
    // A tree with groups of several sizes, copies across folders, same-size
    // strangers and one large pair that differs only past the first piece.
    QByteArray large(2 * 1024 * 1024 + 17, 'q');
    QByteArray largeOther = large;
    largeOther[1024 * 1024 + 5] = 'r';
    std::vector<DuplicateFinder::Candidate> candidates;
    auto add = [&](const QString& name, const QByteArray& bytes) {
        candidates.push_back({write(QStringLiteral("tree/") + name, bytes), bytes.size()});
    };
    for (int g = 0; g < 6; ++g)
        for (int copy = 0; copy <= g % 3 + 1; ++copy)
            add(QStringLiteral("d%1/g%2-%3").arg(copy).arg(g).arg(copy),
                QByteArray(4000 + g * 3000, char('a' + g)));
    for (int s = 0; s < 5; ++s) add(QStringLiteral("strangers/s%1").arg(s), QByteArray(777, char('k' + s)));
    add(QStringLiteral("large/a"), large);
    add(QStringLiteral("large/b"), large);
    add(QStringLiteral("large/c"), largeOther);
    // Two pairs and a stranger of one size, told apart only in the second piece.
    for (int i = 0; i < 5; ++i) {
        QByteArray twin(1536 * 1024 + 3, 't');
        twin[5000] = char('0' + i % 3);
        add(QStringLiteral("twins/t%1").arg(i), twin);
    }
    // A file that grew after it was listed is not a copy of its first bytes.
    add(QStringLiteral("grown/a"), QByteArray(9000, 'g'));
    candidates.push_back({write(QStringLiteral("tree/grown/b"), QByteArray(9001, 'g')), 9000});
    // Odd files: hard links (one file, several names) beside a real copy, a link
    // whose only other name is in another folder, symbolic links, empty and sparse files.
    const QString tree = downloads() + QStringLiteral("/tree");
    add(QStringLiteral("odd/a/f1.bin"), QByteArray(5000, 'h'));
    ASSERT_EQ(::link(QFile::encodeName(tree + QStringLiteral("/odd/a/f1.bin")).constData(),
                     QFile::encodeName(tree + QStringLiteral("/odd/a/f1hard.bin")).constData()),
              0);
    candidates.push_back({tree + QStringLiteral("/odd/a/f1hard.bin"), 5000});
    add(QStringLiteral("odd/b/f1copy.bin"), QByteArray(5000, 'h'));
    add(QStringLiteral("odd/b/lonely.bin"), QByteArray(6000, 'l'));
    QDir().mkpath(tree + QStringLiteral("/odd/c"));
    ASSERT_EQ(::link(QFile::encodeName(tree + QStringLiteral("/odd/b/lonely.bin")).constData(),
                     QFile::encodeName(tree + QStringLiteral("/odd/c/lonely-too.bin")).constData()),
              0);
    candidates.push_back({tree + QStringLiteral("/odd/c/lonely-too.bin"), 6000});
    ASSERT_TRUE(QFile::link(tree + QStringLiteral("/odd/a/f1.bin"), tree + QStringLiteral("/odd/b/sym.bin")));
    candidates.push_back({tree + QStringLiteral("/odd/b/sym.bin"), 5000});
    add(QStringLiteral("odd/a/empty"), {});
    add(QStringLiteral("odd/b/empty"), {});
    for (const QString& name : {QStringLiteral("odd/a/sparse"), QStringLiteral("odd/b/sparse")}) {
        const QString path = write(QStringLiteral("tree/") + name, {});
        ASSERT_TRUE(QFile::resize(path, 3 * 1024 * 1024));
        candidates.push_back({path, 3 * 1024 * 1024});
    }

    // Compared by inode: of the names of one file either may stand for it.
    const auto identity = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
    };
    std::set<std::set<QString>> ours;
    for (const auto& group : DuplicateFinder::groups(candidates)) {
        std::set<QString> files;
        for (int i : group) files.insert(identity(candidates[size_t(i)].path));
        EXPECT_EQ(files.size(), group.size()) << "two names of one file in a group";
        ours.insert(files);
    }
    QProcess jdupes;
    jdupes.start(QStringLiteral("jdupes"), {QStringLiteral("-r"), QStringLiteral("-q"), tree});
    ASSERT_TRUE(jdupes.waitForFinished(test::scaled(60000)));
    std::set<std::set<QString>> theirs;
    std::set<QString> current;
    for (const QString& line : QString::fromUtf8(jdupes.readAllStandardOutput()).split(u'\n')) {
        if (line.isEmpty()) {
            if (!current.empty()) theirs.insert(current);
            current.clear();
        } else {
            current.insert(identity(line));
        }
    }
    if (!current.empty()) theirs.insert(current);
    EXPECT_EQ(ours.size(), 11u) << "the nine, the copy of f1 and the sparse pair";
    EXPECT_EQ(ours, theirs);
}

// A hard link is one file under another name: never an extra copy, never preselected,
// shown as such, and excluding one name leaves the other.
TEST_F(ChatDownloadsTest, HardLinksAreNeverExtraCopies) {
    const QByteArray pic(5000, 'p');
    const QString first =
        write(QStringLiteral("first.pdf"), pic, QStringLiteral("https://files.slack.com/1"));
    const QString link = downloads() + QStringLiteral("/Telegram Desktop/link.pdf");
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(link).constData()), 0);
    const QString copy = write(QStringLiteral("Telegram Desktop/copy.pdf"), pic);

    // Either order of arrival: only the real copy can be the extra one.
    const QDateTime t = QDateTime::currentDateTime();
    const auto chat = [&](const QString& path, int seconds) {
        ChatFile f = file(path, t.addSecs(seconds));
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        f.links = int(st.st_nlink);
        return f;
    };
    CancelFlag flag;
    EXPECT_EQ(ChatScanner::duplicateExtras({chat(first, 0), chat(link, 1), chat(copy, 2)}, flag),
              QSet<QString>{copy});
    EXPECT_TRUE(ChatScanner::duplicateExtras({chat(copy, 0), chat(first, 1), chat(link, 2)}, flag).isEmpty())
        << "the later names belong to one file that has another name: moving one frees nothing";

    MessagingDownloads service;
    service.scan(true);
    ASSERT_TRUE(test::waitUntil([&] { return service.lastScan().has_value() && !service.isScanning(); }));
    ASSERT_EQ(service.files().size(), 3u);
    EXPECT_FALSE(service.selection().contains(first));
    EXPECT_FALSE(service.selection().contains(link));
    EXPECT_FALSE(service.duplicateExtras().contains(first) || service.duplicateExtras().contains(link));
    const auto byPath = [&](const QString& p) {
        for (const ChatFile& f : service.files())
            if (f.path == p) return f;
        return ChatFile{};
    };
    EXPECT_TRUE(byPath(link).isHardLink());
    EXPECT_FALSE(byPath(copy).isHardLink());
    // The space of one file counts once, and moving one of its names frees none of it.
    const qint64 one = byPath(copy).size;
    ASSERT_GT(one, 0);
    EXPECT_EQ(spaceTaken(service.files()), 2 * one);
    EXPECT_EQ(spaceFreed({byPath(link)}), 0);
    EXPECT_EQ(spaceFreed({byPath(link), byPath(first)}), one);
    const QSet<QString> preselected = service.selection();
    service.clearSelection();
    service.select({byPath(link)}, true);
    EXPECT_EQ(service.selectedSize(), 0);
    service.select({byPath(first)}, true);
    EXPECT_EQ(service.selectedSize(), one);
    service.clearSelection();
    for (const ChatFile& f : service.files())
        if (preselected.contains(f.path)) service.select({f}, true);
    {
        MessagingView view(service);
        view.resize(900, 700);
        view.show();
        ASSERT_TRUE(test::waitUntil(
            [&] { return !view.findChildren<QWidget*>(QStringLiteral("hardLink")).isEmpty(); }));
        EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("hardLink")).size(), 2) << "both names say so";
    }
    service.exclude(byPath(link));
    bool firstShown = false, linkShown = false;
    for (const ChatFile& f : service.shown()) {
        firstShown = firstShown || f.path == first;
        linkShown = linkShown || f.path == link;
    }
    EXPECT_TRUE(firstShown) << "excluding one name hides only that name";
    EXPECT_FALSE(linkShown);

    // Moved alone, a name whose file keeps another frees nothing, yet the whole file went to
    // the Trash: the result and the HUD give what moved.
    service.clearSelection();
    service.select({byPath(first)}, true);
    service.trashSelected();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isWorking() && service.lastResult().has_value(); }));
    EXPECT_EQ(service.lastResult(), MessagingDownloads::trashResultText(1, one, 0));
    EXPECT_EQ(HUD::shared().message(), MessagingDownloads::trashHUDText(1, one, 0, {}).first);
    EXPECT_NE(MessagingDownloads::trashHUDText(1, one, 0, {}).first,
              MessagingDownloads::trashHUDText(1, 0, 0, {}).first);
}

TEST_F(ChatDownloadsTest, ServiceScansSuggestsSelectsExcludesAndTrashes) {
    auto& prefs = AppsPreferences::shared();
    const QByteArray pic(5000, 'p');
    const QString first =
        write(QStringLiteral("first.jpg"), pic, QStringLiteral("https://mmg.whatsapp.net/1"));
    const QString copy = write(QStringLiteral("Telegram Desktop/copy.jpg"), pic);
    const QString doc = write(QStringLiteral("doc.pdf"), "doc", QStringLiteral("https://files.slack.com/d"));

    MessagingDownloads service;
    EXPECT_FALSE(service.badge());
    service.scan(true);
    service.scan(true);  // dropped while the first runs
    ASSERT_TRUE(test::waitUntil([&] { return service.lastScan().has_value(); }));
    EXPECT_FALSE(service.isScanning());
    ASSERT_EQ(service.files().size(), 3u);
    EXPECT_TRUE(prefs.messagingHasScanned.get());
    // Fresh files are not old: only the later copy of the picture is suggested and selected.
    const QString extra = service.duplicateExtras().values().value(0);
    EXPECT_EQ(service.duplicateExtras().size(), 1);
    EXPECT_TRUE(extra == first || extra == copy);
    EXPECT_EQ(service.selection(), QSet<QString>{extra});
    EXPECT_TRUE(service.badge()->endsWith(QStringLiteral(" to review")));

    const auto byPath = [&](const QString& p) {
        for (const ChatFile& f : service.files())
            if (f.path == p) return f;
        return ChatFile{};
    };
    service.toggle(byPath(doc));
    service.toggle(byPath(doc));
    service.toggle(byPath(doc));
    EXPECT_EQ(service.selection().size(), 2);
    prefs.messagingKinds.set({QStringLiteral("images")});
    EXPECT_EQ(service.selectedFiles().size(), 1u) << "a hidden kind counts for nothing";
    prefs.messagingKinds.set(AppsPreferences::chatKindRawValues());

    service.exclude(byPath(doc));
    EXPECT_EQ(service.shown().size(), 2u);
    EXPECT_FALSE(service.selection().contains(doc));
    ChatFile anonymous = byPath(extra);
    anonymous.identity.reset();
    service.exclude(anonymous);
    EXPECT_EQ(prefs.messagingExcluded.get().size(), 1) << "no identity, no exclusion";

    // The busy flag is taken at once: a second request in the same turn is refused.
    service.select(service.shown(), true);
    const QString renamed = downloads() + QStringLiteral("/renamed.jpg");
    const QString other = extra == first ? copy : first;
    ASSERT_TRUE(QFile::rename(other, renamed));  // changed since the scan: must stay
    service.trashSelected();
    EXPECT_TRUE(service.isWorking());
    service.trashSelected();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isWorking(); }));
    EXPECT_EQ(machine().workspace().recycledFiles(), QStringList{extra});
    EXPECT_TRUE(service.lastResult()->startsWith(QStringLiteral("Moved 1 file (")));
    EXPECT_TRUE(service.lastResult()->endsWith(QStringLiteral(") to the Trash, 1 couldn't move")));
    EXPECT_EQ(service.files().size(), 2u);
    EXPECT_FALSE(service.workFraction());
    EXPECT_FALSE(service.lastResultFailed()) << "one file moved";
    EXPECT_EQ(service.lastResultReason(), QStringLiteral("It changed since the scan"));
}

// A Trash that takes nothing: one failure that says why, nothing that reads as a success.
TEST_F(ChatDownloadsTest, ATrashThatTakesNothingIsAFailureWithItsReason) {
    const QString why = QStringLiteral("Your Trash folder isn't a folder you can use, so nothing was moved");
    const QString doc = write(QStringLiteral("doc.pdf"), "doc", QStringLiteral("https://files.slack.com/d"));
    MessagingDownloads service;
    service.scan(false);
    ASSERT_TRUE(test::waitUntil([&] { return service.lastScan().has_value(); }));
    service.select(service.shown(), true);
    machine().workspace().setTrashRefusal(why);
    service.trashSelected();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isWorking(); }));
    EXPECT_TRUE(QFile::exists(doc));
    EXPECT_EQ(service.lastResult(), QStringLiteral("Couldn't move 1 file to the Trash"));
    EXPECT_EQ(service.lastResultReason(), why);
    EXPECT_TRUE(service.lastResultFailed());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't move to the Trash"));
    EXPECT_EQ(HUD::shared().detail(), why);
    EXPECT_EQ(service.selection().size(), 1) << "what stayed stays chosen";
}

// "Scan again" keeps what the user chose among files that are still there, chosen or left;
// a file that is new since the last scan takes the suggestion, and a gone one leaves.
TEST_F(ChatDownloadsTest, ARescanKeepsTheChoicesOfFilesStillThere) {
    const QByteArray pic(5000, 'p');
    const QString first =
        write(QStringLiteral("first.jpg"), pic, QStringLiteral("https://mmg.whatsapp.net/1"));
    write(QStringLiteral("second.jpg"), pic, QStringLiteral("https://mmg.whatsapp.net/2"));
    const QString doc = write(QStringLiteral("doc.pdf"), "doc", QStringLiteral("https://mmg.whatsapp.net/3"));
    const QString gone =
        write(QStringLiteral("gone.pdf"), "gone", QStringLiteral("https://mmg.whatsapp.net/4"));
    MessagingDownloads service;
    const auto scanned = [&] {
        const auto before = service.lastScan();
        service.scan(true);
        return test::waitUntil([&] { return !service.isScanning() && service.lastScan() != before; });
    };
    ASSERT_TRUE(scanned());
    ASSERT_EQ(service.selection().size(), 1) << "the later copy of the picture is suggested";
    const QString extra = *service.selection().begin();
    const auto byPath = [&](const QString& p) {
        for (const ChatFile& f : service.files())
            if (f.path == p) return f;
        return ChatFile{};
    };
    service.toggle(byPath(extra));  // the suggestion left
    service.toggle(byPath(doc));
    service.toggle(byPath(gone));
    ASSERT_TRUE(QFile::remove(gone));
    const QString later =
        write(QStringLiteral("later.jpg"), pic, QStringLiteral("https://mmg.whatsapp.net/5"));

    ASSERT_TRUE(scanned());
    const QSet<QString> now = service.selection();
    EXPECT_TRUE(now.contains(doc)) << "a choice of a file still there was dropped";
    EXPECT_FALSE(now.contains(extra)) << "a suggestion the user left came back";
    EXPECT_FALSE(now.contains(gone));
    EXPECT_TRUE(now.contains(later)) << "a new extra copy takes the suggestion";
}

TEST_F(ChatDownloadsTest, MovingIntoAFolderAndTheResultTexts) {
    EXPECT_EQ(MessagingDownloads::trashResultText(0, 0, 2),
              QStringLiteral("Couldn't move 2 files to the Trash"));
    EXPECT_EQ(MessagingDownloads::folderResultText(1, 4200000, QStringLiteral("Archive"), 0),
              QStringLiteral("Moved 1 file (4.2 MB) to Archive"));

    const QString a = write(QStringLiteral("Telegram Desktop/a.txt"), "a");
    MessagingDownloads service;
    service.scan(false);
    ASSERT_TRUE(test::waitUntil([&] { return service.lastScan().has_value(); }));
    service.select(service.shown(), true);
    // Into the folder the file already lies in: it gets a free name and counts as moved.
    service.moveSelected(downloads() + QStringLiteral("/Telegram Desktop"));
    ASSERT_TRUE(test::waitUntil([&] { return !service.isWorking(); }));
    EXPECT_TRUE(QFile::exists(downloads() + QStringLiteral("/Telegram Desktop/a 2.txt")));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(service.files().empty());
    EXPECT_TRUE(service.selection().isEmpty());
    // The numbered name is said, not left to be found; a rename is no failure.
    EXPECT_TRUE(service.lastResult()->startsWith(QStringLiteral("Moved 1 file (")))
        << service.lastResult()->toStdString();
    EXPECT_EQ(service.lastResultReason(),
              QStringLiteral("1 was renamed “a 2.txt” because its name was taken"));
    EXPECT_FALSE(service.lastResultFailed());
    EXPECT_EQ(MessagingDownloads::renamedText({QStringLiteral("a 2.txt"), QStringLiteral("b 3.txt")}),
              QStringLiteral("2 were renamed because their names were taken: “a 2.txt”, “b 3.txt”"));
    EXPECT_EQ(
        MessagingDownloads::renamedText(
            {QStringLiteral("a 2.txt"), QStringLiteral("b 2.txt"), QStringLiteral("c 2.txt")}),
        QStringLiteral("3 were renamed because their names were taken: “a 2.txt”, “b 2.txt” and 1 more"));

    // A folder that takes nothing: a failure that names the file and why.
    ASSERT_TRUE(QFile::remove(downloads() + QStringLiteral("/Telegram Desktop/a 2.txt")));
    const QString b = write(QStringLiteral("Telegram Desktop/b.txt"), "b");
    const QString locked = root() + QStringLiteral("/Locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Immutable, so that it refuses the file whoever runs the test.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) != 0)
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    const auto loosen = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
    });
    service.scan(false);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isScanning() && !service.files().empty(); }));
    service.select(service.shown(), true);
    service.moveSelected(locked);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isWorking(); }));
    const QString why =
        QStringLiteral("\u201cb.txt\u201d couldn't be moved: you don't have permission to move it to Locked");
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_EQ(service.lastResult(), QStringLiteral("Couldn't move 1 file to Locked"));
    EXPECT_EQ(service.lastResultReason(), why);
    EXPECT_TRUE(service.lastResultFailed());
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Couldn't move to Locked"));
    EXPECT_EQ(HUD::shared().detail(), why);
    EXPECT_EQ(service.selection().size(), 1) << "what stayed stays chosen";
    // The other reasons a move fails for, in the same words.
    const struct {
        int error;
        QString why;
    } reasons[] = {
        {ENOSPC, QStringLiteral("there isn't enough space in Locked")},
        {EEXIST, QStringLiteral("a file of that name is already in Locked")},
        {EROFS, QStringLiteral("Locked is on a disk that can't be written to")},
    };
    for (const auto& [error, reason] : reasons)
        EXPECT_EQ(FileMover::failureText(b, locked, error),
                  QStringLiteral("\u201cb.txt\u201d couldn't be moved: ") + reason);
}

TEST_F(ChatDownloadsTest, AutomaticRunTrashesMatchesOnceAndNotifies) {
    auto& prefs = AppsPreferences::shared();
    const QByteArray pic(5000, 'p');
    write(QStringLiteral("a.jpg"), pic, QStringLiteral("https://mmg.whatsapp.net/1"));
    write(QStringLiteral("Telegram Desktop/b.jpg"), pic);
    prefs.messagingAutomatic.set(true);
    prefs.messagingIncludeExisting.set(true);

    MessagingDownloads service;
    service.applySchedule(true);
    EXPECT_FALSE(service.job().isArmed()) << "not before a first manual scan";
    prefs.messagingHasScanned.set(true);
    service.applySchedule(true);
    EXPECT_TRUE(service.job().isArmed());
    EXPECT_TRUE(prefs.messagingAutomaticSince.get().has_value());

    service.reviewOpen = true;
    service.runAutomatic();
    EXPECT_TRUE(service.retryPending()) << "waits while the window is open";
    service.reviewOpen = false;
    service.runAutomatic();
    EXPECT_FALSE(service.retryPending()) << "a starting run clears the pending retry";
    ASSERT_TRUE(test::waitUntil([&] { return prefs.messagingLastRun.get().has_value(); }));
    EXPECT_EQ(machine().workspace().recycledFiles().size(), 1);
    ASSERT_EQ(machine().notifications->posted.size(), 1);
    const auto& note = machine().notifications->posted.first();
    EXPECT_EQ(note.identifier, QStringLiteral("quillmar.apps.messaging"));
    EXPECT_EQ(note.title, QStringLiteral("Chat downloads tidied"));
    EXPECT_TRUE(note.body.startsWith(QStringLiteral("Moved 1 file (")));

    prefs.messagingAgeOn.set(false);
    prefs.messagingDuplicatesOn.set(false);
    service.applySchedule(true);
    EXPECT_FALSE(service.job().isArmed()) << "no rule, no schedule";
    service.stop();
}

TEST_F(ChatDownloadsTest, WindowTexts) {
    using namespace MessagingText;
    struct Case {
        QString got, want;
    };
    const Case cases[] = {
        {caption(0, std::nullopt), QStringLiteral("in 0 files from chat apps")},
        {caption(1, ChatApp::whatsapp), QStringLiteral("in 1 file from WhatsApp")},
        {detail(0, 0), QStringLiteral("Nothing matches your rules")},
        {detail(1, 4200000), QStringLiteral("4.2 MB in 1 file matches your rules")},
        {selectionTitle(0), QStringLiteral("Nothing selected")},
        {selectionTitle(1), QStringLiteral("1 file selected")},
        {selectionTitle(1200), QStringLiteral("1200 files selected")},
        {trashQuestion(2), QStringLiteral("Move 2 files to the Trash?")},
        {trashInformative(0), QStringLiteral("0 bytes goes to the Trash, so you can still put it back.")},
        {trashInformative(1000), QStringLiteral("1 KB goes to the Trash, so you can still put it back.")},
        // Two files, one of them with another name that stays: both go, one frees space.
        {trashInformative(82000, 41000),
         QStringLiteral(
             "82 KB goes to the Trash, so you can still put it back. Only 41 KB of it frees space: a "
             "hard-linked file keeps it under its other names.")},
        {trashInformative(82000, 82000),
         QStringLiteral("82 KB goes to the Trash, so you can still put it back.")},
        {ageTitle(true, 45), QStringLiteral("Older than 45 days")},
        {ageTitle(false, 45), QStringLiteral("Any age")},
        {sizeTitle(true, 5), QStringLiteral("Larger than 5 MB")},
        {sizeTitle(false, 5), QStringLiteral("Any size")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_FALSE(size({}));
}

// The pages that say there is nothing, or that the folder can't be read, show every word of
// theirs at the window's smallest size: their sentences wrap, none is cut at an edge.
TEST_F(ChatDownloadsTest, TheEmptyAndUnreadablePagesShowTheirWordsWhole) {
    MessagingDownloads service;
    MessagingView view(service);
    view.resize(760, 480);
    view.show();
    service.scan(false);
    ASSERT_TRUE(test::waitUntil([&] { return view.detail()->state() == MessagingText::PaneState::empty; }));
    QStringList cut;
    EXPECT_TRUE(test::waitUntil([&] { return (cut = test::clippedTexts(&view)).isEmpty(); }))
        << cut.join(QStringLiteral(", ")).toStdString();
    // A folder that is not there cannot be read.
    ASSERT_TRUE(QDir(downloads()).removeRecursively());
    service.scan(true);
    ASSERT_TRUE(
        test::waitUntil([&] { return view.detail()->state() == MessagingText::PaneState::permission; }));
    EXPECT_TRUE(test::waitUntil([&] { return (cut = test::clippedTexts(&view)).isEmpty(); }))
        << cut.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(test::renderToFile(view, QStringLiteral("chat-downloads-unreadable"), false));
}

// At the window's smallest size (760 × 480), with every rule on, the view fits the window: the
// list scrolls up and down with its bar on screen, never sideways, and the rules and the tiles
// lay out at the width they have, none cut.
TEST_F(ChatDownloadsTest, AtTheSmallestSizeTheListScrollsDownAndNothingIsCutSideways) {
    auto& prefs = AppsPreferences::shared();
    prefs.messagingAgeOn.set(true);
    prefs.messagingSizeOn.set(true);
    prefs.messagingDuplicatesOn.set(true);
    for (int i = 0; i < 12; ++i)
        write(QStringLiteral("Telegram Desktop/photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0')), "p");
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("Telegram Desktop/notes-%1.pdf").arg(i, 2, 10, QLatin1Char('0')), "n");
    MessagingDownloads service;
    QWidget window;  // as the window router holds it
    window.setMinimumSize(760, 480);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new MessagingView(service);
    layout->addWidget(view);
    window.resize(760, 480);
    window.show();
    service.scan(false);
    const auto scroll = [&] {
        QWidget* content = view->detail()->content();
        return content ? content->findChild<QScrollArea*>() : nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        return !service.isScanning() && service.files().size() == 42 && scroll() &&
               scroll()->verticalScrollBar()->isVisible();
    })) << "the long list scrolls";
    QCoreApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(760, 480)) << "the view fits the window";
    QScrollBar* bar = scroll()->verticalScrollBar();
    EXPECT_TRUE(window.rect().contains(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size())))
        << "the scroll bar is on screen";
    EXPECT_FALSE(scroll()->horizontalScrollBar()->isVisible()) << "nothing scrolls sideways";
    auto* rules = view->findChild<ChatRulesBar*>();
    ASSERT_TRUE(rules);
    const QRect match(rules->match()->mapTo(scroll()->viewport(), QPoint(0, 0)), rules->match()->size());
    EXPECT_TRUE(match.left() >= 0 && match.right() < scroll()->viewport()->width())
        << "the match box is whole, at x " << match.x() << " to " << match.right();
    QStringList cut;
    EXPECT_TRUE(test::waitUntil([&] { return (cut = test::clippedTexts(&window)).isEmpty(); }))
        << cut.join(QStringLiteral(", ")).toStdString();
}

// Files moved away from the end of a long list scrolled to its end: the shorter list settles
// at a row's edge, never with a row cut at the top.
TEST_F(ChatDownloadsTest, AShorterListNeverStopsInsideARow) {
    for (int i = 0; i < 40; ++i)
        write(QStringLiteral("Telegram Desktop/notes-%1.pdf").arg(i, 2, 10, QLatin1Char('0')), "n");
    MessagingDownloads service;
    MessagingView view(service);
    view.resize(780, 480);
    view.show();
    service.scan(false);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isScanning() && service.files().size() == 40; }));
    const auto scroll = [&] {
        QWidget* content = view.detail()->content();
        return content ? content->findChild<QScrollArea*>() : nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        return scroll() && scroll()->verticalScrollBar()->maximum() > 200 &&
               view.detail()->findChildren<ChatFileRow*>().size() == 40;
    }));
    QScrollBar* bar = scroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Seven files from the end go, wherever they sat in the list.
    std::vector<ChatFile> last;
    for (const ChatFile& f : service.shown())
        if (f.path.contains(QStringLiteral("notes-3"))) last.push_back(f);
    ASSERT_FALSE(last.empty());
    service.select(last, true);
    service.trashSelected();
    ASSERT_TRUE(test::waitUntil([&] {
        return !service.isWorking() && view.detail()->findChildren<ChatFileRow*>().size() == 40 - last.size();
    }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QScrollArea* now = scroll();
    ASSERT_TRUE(now);
    const int value = now->verticalScrollBar()->value();
    EXPECT_LE(value, now->verticalScrollBar()->maximum());
    for (ChatFileRow* row : now->widget()->findChildren<ChatFileRow*>()) {
        const int top = row->mapTo(now->widget(), QPoint(0, 0)).y();
        EXPECT_FALSE(top < value && top + row->height() > value)
            << "a row from " << top << " to " << top + row->height() << " is cut at " << value;
    }
}

TEST_F(ChatDownloadsTest, WindowListsReviewsAndSelects) {
    auto& prefs = AppsPreferences::shared();
    MessagingDownloads service;
    MessagingView view(service);
    view.resize(920, 640);
    view.show();
    const auto detailText = [&] { return view.columnTitle()->detailLabel()->text(); };
    EXPECT_EQ(detailText(), QStringLiteral("Nothing found yet"));
    EXPECT_EQ(view.detail()->state(), MessagingText::PaneState::content) << "before any scan: the content";

    // Nothing found: every pane says so.
    service.scan(false);
    ASSERT_TRUE(test::waitUntil([&] { return service.lastScan().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.detail()->state(), MessagingText::PaneState::empty);

    const QByteArray pic(5000, 'p');
    write(QStringLiteral("a.jpg"), pic, QStringLiteral("https://mmg.whatsapp.net/1"));
    write(QStringLiteral("Telegram Desktop/b.jpg"), pic);
    write(QStringLiteral("Telegram Desktop/notes.pdf"), "n");
    write(QStringLiteral("Telegram Desktop/talk.ogg"), "t");
    view.scanButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !service.isScanning() && service.files().size() == 4; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(detailText().endsWith(QStringLiteral(" found")));
    EXPECT_EQ(view.detail()->state(), MessagingText::PaneState::content);
    // Sections in the fixed kind order, photos as tiles, the rest as rows.
    QStringList kinds;
    for (ChatKindSection* section : view.detail()->sections()) kinds << rawValue(section->kind());
    EXPECT_EQ(kinds,
              (QStringList{QStringLiteral("images"), QStringLiteral("audio"), QStringLiteral("documents")}));
    EXPECT_EQ(view.detail()->findChildren<ChatFileTile*>().size(), 2);
    EXPECT_EQ(view.detail()->findChildren<ChatFileRow*>().size(), 2);

    // The duplicate copy is the suggestion; the section shows a partial selection and completes it.
    ASSERT_EQ(service.selection().size(), 1);
    ChatKindSection* photos = view.detail()->sections().value(0);
    EXPECT_EQ(photos->state(), SelectionState::mixed);
    EXPECT_EQ(photos->selectAll()->toolTip(), QStringLiteral("Select all"));
    photos->selectAll()->click();
    EXPECT_EQ(photos->state(), SelectionState::on);
    EXPECT_EQ(photos->selectAll()->toolTip(), QStringLiteral("Deselect all"));
    auto* bar = findVisible<ChatActionBar>(&view, QStringLiteral("actionBar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->title()->text(), QStringLiteral("2 files selected"));
    EXPECT_TRUE(bar->trashButton()->isEnabled());
    bar->clearButton()->click();
    EXPECT_EQ(bar->title()->text(), QStringLiteral("Nothing selected"));
    EXPECT_EQ(bar->detail()->text(), QStringLiteral("Click files to choose them"));
    EXPECT_FALSE(bar->trashButton()->isEnabled());
    EXPECT_FALSE(bar->clearButton()->isVisible());

    // A rule written from the bar replaces the selection with what it suggests.
    auto* rules = findVisible<ChatRulesBar>(&view, QStringLiteral("rulesBar"));
    ASSERT_TRUE(rules);
    rules->chooseSize(5);
    EXPECT_TRUE(prefs.messagingSizeOn.get());
    EXPECT_EQ(prefs.messagingSizeMB.get(), 5);
    rules->chooseAge(std::nullopt);
    EXPECT_EQ(prefs.messagingAgeDays.get(), 30) << "off keeps the number";
    // The pane is rebuilt with the new rules; its new bar shows them.
    ASSERT_TRUE(test::waitUntil([&] {
        rules = findVisible<ChatRulesBar>(&view, QStringLiteral("rulesBar"));
        return rules && rules->ageMenu()->text() == QStringLiteral("Any age");
    }));
    EXPECT_EQ(rules->sizeMenu()->text(), QStringLiteral("Larger than 5 MB"));
    EXPECT_EQ(service.selection().size(), 1) << "the extra copy, by the duplicates rule";
    rules->toggleDuplicates();
    EXPECT_TRUE(service.selection().isEmpty());

    // One app's pane, and an app switched off leaves the column.
    view.chooseApp(ChatApp::telegram);
    ChatKindSection* photosOfTelegram = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        return (photosOfTelegram = findVisible<ChatKindSection>(&view, QStringLiteral("kind.images"))) !=
               nullptr;
    }));
    EXPECT_EQ(photosOfTelegram->findChildren<ChatFileTile*>().size(), 1);
    EXPECT_TRUE(test::waitUntil(
        [&] { return findVisible<ColumnRow>(view.column(), QStringLiteral("app.telegram")); }));
    prefs.messagingApps.set({QStringLiteral("whatsapp")});
    EXPECT_TRUE(test::waitUntil(
        [&] { return !findVisible<ColumnRow>(view.column(), QStringLiteral("app.telegram")); }));
    EXPECT_EQ(view.app(), ChatApp::telegram) << "the pane keeps its app until another row is chosen";
}

TEST_F(ChatDownloadsTest, SettingsPageWritesThroughAndClearsExclusions) {
    auto& prefs = AppsPreferences::shared();
    prefs.messagingHasScanned.set(false);
    FeatureStore::shared().set(FeatureID::messagingDownloads, true);
    std::unique_ptr<QWidget> page(AppsSettings::makePage(FeatureID::messagingDownloads));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("missingToolNote")));
    const auto label = [&](const QString& text) {
        for (TextLabel* l : page->findChildren<TextLabel*>())
            if (l->text() == text && l->isVisibleTo(page.get())) return true;
        return false;
    };

    // An app switched off and on again goes to the end: the stored order follows the clicks.
    prefs.messagingApps.set({QStringLiteral("whatsapp"), QStringLiteral("slack"), QStringLiteral("signal")});
    page->findChild<SwitchButton*>(QStringLiteral("slack"))->click();
    page->findChild<SwitchButton*>(QStringLiteral("slack"))->click();
    EXPECT_EQ(prefs.messagingApps.get(),
              (QStringList{QStringLiteral("whatsapp"), QStringLiteral("signal"), QStringLiteral("slack")}));
    // No Messages app keeps attachments here: its switch shows off and greyed whatever is
    // stored, and the stored choice stays.
    prefs.messagingIncludeMessages.set(true);
    page->findChild<SwitchButton*>(QStringLiteral("messages"))->click();
    auto* attachments = page->findChild<SwitchButton*>(QStringLiteral("includeMessages"));
    EXPECT_FALSE(attachments->isEnabled());
    EXPECT_FALSE(attachments->isChecked());
    attachments->click();
    EXPECT_TRUE(prefs.messagingIncludeMessages.get());
    prefs.messagingIncludeMessages.set(false);

    // A rule switched off greys its value, which keeps what was chosen.
    auto* age = page->findChild<QComboBox*>(QStringLiteral("ageRule"));
    ASSERT_TRUE(age);
    prefs.messagingAgeDays.set(1);
    EXPECT_EQ(age->currentText(), QStringLiteral("1 day"));
    prefs.messagingAgeDays.set(30);
    EXPECT_EQ(age->currentText(), QStringLiteral("30 days"));
    prefs.messagingAgeOn.set(false);
    EXPECT_FALSE(age->isEnabled());
    EXPECT_EQ(age->currentText(), QStringLiteral("30 days"));

    // Before a first scan the daily clean-up can't be turned on, and the footer says why.
    auto* automatic = page->findChild<SwitchButton*>(QStringLiteral("automatic"));
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_TRUE(
        label(QStringLiteral("Scan once in the Messaging downloads window first, so Quillmar knows it "
                             "can read your Downloads.")));
    prefs.messagingHasScanned.set(true);
    ASSERT_TRUE(test::waitUntil([&] { return automatic->isEnabled(); }));
    EXPECT_FALSE(page->findChild<SwitchButton*>(QStringLiteral("notify"))->isEnabled());
    prefs.messagingSizeOn.set(true);
    automatic->click();
    EXPECT_TRUE(prefs.messagingAutomatic.get());
    const auto since = prefs.messagingAutomaticSince.get();
    ASSERT_TRUE(since.has_value());
    EXPECT_TRUE(page->findChild<SwitchButton*>(QStringLiteral("notify"))->isEnabled());
    EXPECT_TRUE(test::waitUntil([&] { return label(QStringLiteral("Next cleanup")); }))
        << "a scheduled run is named while none has run yet";
    prefs.messagingLastRun.set(QDateTime::currentDateTime().addSecs(-7200));
    EXPECT_TRUE(test::waitUntil([&] { return label(QStringLiteral("Last cleanup")); }));
    EXPECT_FALSE(label(QStringLiteral("Next cleanup")));

    // Excluded files: the count and its word, and the section goes once they are suggested again.
    auto* excluded = page->findChild<TextLabel*>(QStringLiteral("excludedCount"));
    auto* again = page->findChild<QPushButton*>(QStringLiteral("suggestAgain"));
    EXPECT_FALSE(again->isVisibleTo(page.get()));
    prefs.messagingExcluded.set({QStringLiteral("1:2")});
    EXPECT_EQ(excluded->text(), QStringLiteral("1 file"));
    prefs.messagingExcluded.set({QStringLiteral("1:2"), QStringLiteral("3:4"), QStringLiteral("5:6")});
    EXPECT_EQ(excluded->text(), QStringLiteral("3 files"));
    EXPECT_TRUE(again->isVisibleTo(page.get()));
    again->click();
    EXPECT_TRUE(prefs.messagingExcluded.get().isEmpty());
    EXPECT_FALSE(again->isVisibleTo(page.get()));
    AppsModule::shared().messaging().stop();
}

// Built in light and shown after a switch to dark, the empty selection ring and the hard-link
// pill read on the dark row: their brightest pixel stands well clear of the row's grey.
TEST_F(ChatDownloadsTest, MarksAndPillsReadOnADarkRow) {
    Theme::setDarkOverride(false);
    const auto cleanUp = qScopeGuard([] { Theme::setDarkOverride(std::nullopt); });
    SelectionMark mark(SelectionState::off, 17);
    SourcePill pill(QStringLiteral("Hard link"));
    mark.resize(mark.sizeHint());
    pill.resize(pill.sizeHint());
    Theme::setDarkOverride(true);
    const auto brightest = [](QWidget& w) {
        QImage image(w.size(), QImage::Format_ARGB32);
        image.fill(QColor(0x1F, 0x1F, 0x21));
        w.render(&image, {}, {}, QWidget::DrawChildren);
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    EXPECT_GE(brightest(mark), 0x80) << "the empty ring all but vanishes";
    EXPECT_GE(brightest(pill), 0x80) << "the pill's words are dark on dark";
}

}  // namespace
}  // namespace quillmar
