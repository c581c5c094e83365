#include "Core/SafeFetcher.h"
#include "Features/AppUpdates/Updates/UpdateFeeds.h"
#include "support/FullDisk.h"
#include "support/HttpsTestServer.h"
#include "support/QuillmarTest.h"

namespace quillmar {
namespace {

class UpdateFeedsTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        SafeFetcher::setTestHooks(std::nullopt);
        test::QuillmarTest::TearDown();
    }
};

QByteArray feed(const QByteArray& items, const QByteArray& prolog = {}) {
    return prolog + R"(<rss version="2.0" xmlns:u="https://updates.example/xml-namespace"><channel>
<title>Channel title</title><link>https://example.org/</link>)" +
           items + "</channel></rss>";
}

TEST_F(UpdateFeedsTest, AppcastReadsItemsAndRefusesHostileDocuments) {
    const auto items = Appcast::parse(feed(R"(
<item><title>2.1</title><u:version>210</u:version><u:shortVersionString>2.1</u:shortVersionString>
  <pubDate>Tue, 10 Mar 2026 09:00:00 +0000</pubDate><description><![CDATA[<ul><li>One</li><li>Two &amp; more</li></ul>]]></description>
  <enclosure url="https://dl.example.org/app-2.1.AppImage" u:version="999" sha512="abc"/></item>
<item><link>https://example.org/download</link><u:version>300</u:version>
  <u:deltas><enclosure url="https://dl.example.org/delta" u:version="1"/></u:deltas>
  <enclosure url="https://dl.example.org/delta2" deltaFrom="1"/></item>
<u:item><title>not an item</title></u:item>
<item><title>bad date</title><pubDate>yesterday</pubDate></item>)"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    const AppcastItem& first = items->at(0);
    EXPECT_EQ(first.version, u"210") << "the element wins over the enclosure attribute";
    EXPECT_EQ(first.shortVersion, u"2.1");
    EXPECT_EQ(first.downloadURL, QUrl(QStringLiteral("https://dl.example.org/app-2.1.AppImage")));
    EXPECT_EQ(first.sha512, u"abc");
    ASSERT_TRUE(first.date);
    EXPECT_EQ(ReleaseNotes::plainText(*first.notesHTML, 4000), QStringLiteral("• One\n• Two & more"));
    EXPECT_FALSE(items->at(1).downloadURL) << "delta enclosures are not downloads";
    EXPECT_TRUE(items->at(1).hasDownload()) << "a link alone is enough";
    EXPECT_FALSE(items->at(2).date);

    EXPECT_FALSE(Appcast::parse(feed("<item/>", "<!DOCTYPE rss [<!ENTITY x \"boom\">]>")));
    EXPECT_FALSE(Appcast::parse("<rss><channel><item>"));
    QByteArray deep = "<rss>";
    for (int i = 0; i < 40; ++i) deep += "<a>";
    EXPECT_FALSE(Appcast::parse(deep + QByteArray("</a>").repeated(40) + "</rss>"));
    EXPECT_FALSE(Appcast::parse(feed(QByteArray("<item/>").repeated(4001))));
    EXPECT_TRUE(Appcast::parse(feed(QByteArray("<item/>").repeated(4000))));
}

TEST_F(UpdateFeedsTest, BestUpdateOffersOnlyFittingStableNewerReleases) {
    const auto item = [](const char* version, const char* shortVersion, QMap<QString, QString> extra = {}) {
        AppcastItem i;
        if (*version) i.version = QString::fromUtf8(version);
        if (*shortVersion) i.shortVersion = QString::fromUtf8(shortVersion);
        i.downloadURL = QUrl(QStringLiteral("https://dl.example.org/x"));
        if (extra.contains("channel")) i.channel = extra["channel"];
        if (extra.contains("os")) i.os = extra["os"];
        if (extra.contains("hw")) i.hardwareRequirements = extra["hw"];
        if (extra.contains("min")) i.minimumSystemVersion = extra["min"];
        return i;
    };
    const auto best = [](const std::vector<AppcastItem>& items, const char* build = "1200",
                         const char* shortV = "3.1") {
        return Appcast::bestUpdate(items, QString::fromUtf8(build), QString::fromUtf8(shortV),
                                   QStringLiteral("6.1.0"), QStringLiteral("x86_64"));
    };
    EXPECT_EQ(best({item("1201", "3.0")})->version, u"1201") << "the build decides when both sides have one";
    EXPECT_FALSE(best({item("1300", "", {{"channel", "beta"}})}));
    EXPECT_FALSE(best({item("1300", "", {{"os", "windows"}})}));
    EXPECT_TRUE(best({item("1300", "", {{"os", "linux"}})}));
    EXPECT_TRUE(best({item("1300", "", {{"hw", "ARM64, X86_64"}})})) << "the machine's own architecture";
    EXPECT_FALSE(best({item("1300", "", {{"hw", "arm64"}})}));
    EXPECT_FALSE(best({item("1300", "", {{"min", "7.0"}})}));
    EXPECT_FALSE(best({item("2.1-beta", "")}, "", "2.0"));
    EXPECT_FALSE(best({item("1100", "")}));
    const auto two = best({item("1300", "a"), item("1300", "b"), item("1250", "")}, "1200", "");
    ASSERT_TRUE(two);
    EXPECT_FALSE(two->shortVersion) << "a non-numeric short version is never offered";
    const auto firstOfEqual = best({item("1300", ""), item("1300", "")});
    EXPECT_TRUE(firstOfEqual);
}

TEST_F(UpdateFeedsTest, ElectronFilesAndAppImageUpdateInformation) {
    const auto map =
        ElectronFeed::scalars(QStringLiteral("version: '1.4.2'\npath: \"App-1.4.2.AppImage\" # comment\n  "
                                             "nested: x\n- item\nversion: 9\nnotes: |\nempty:\n"));
    EXPECT_EQ(map.value(QStringLiteral("version")), u"1.4.2");
    EXPECT_EQ(map.value(QStringLiteral("path")), u"App-1.4.2.AppImage");
    EXPECT_FALSE(map.contains(QStringLiteral("nested")));
    EXPECT_FALSE(map.contains(QStringLiteral("notes")));

    const auto generic =
        ElectronFeed::config(QStringLiteral("provider: generic\nurl: https://dl.example.org/app///\n"));
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->manifestURL.toString(), u"https://dl.example.org/app/latest-linux.yml");
    EXPECT_EQ(generic->releasesPage->toString(), u"https://dl.example.org");
    EXPECT_FALSE(ElectronFeed::config(QStringLiteral("provider: generic\nurl: http://dl.example.org/app\n")));
    EXPECT_FALSE(
        ElectronFeed::config(QStringLiteral("provider: github\nowner: a\nrepo: b\nchannel: beta\n")));
    EXPECT_FALSE(
        ElectronFeed::config(QStringLiteral("provider: github\nowner: a\nrepo: b\nprivate: true\n")));
    EXPECT_FALSE(ElectronFeed::config(QStringLiteral("provider: github\nowner: a/b\nrepo: b\n")));
    EXPECT_FALSE(ElectronFeed::config(QStringLiteral("provider: github\nowner: ") + QString(101, u'a') +
                                      QStringLiteral("\nrepo: b\n")));
    EXPECT_TRUE(ElectronFeed::config(QStringLiteral("provider: github\nowner: some-org\nrepo: app.x\n")));

    const auto zsync = ElectronFeed::configFromUpdateInformation(
        QStringLiteral("zsync|https://dl.example.org/releases/App-latest-x86_64.AppImage.zsync"));
    ASSERT_TRUE(zsync);
    EXPECT_EQ(zsync->manifestURL.toString(), u"https://dl.example.org/releases/latest-linux.yml");
    const auto gh = ElectronFeed::configFromUpdateInformation(
        QStringLiteral("gh-releases-zsync|some-org|app|latest|App-*x86_64.AppImage.zsync"));
    ASSERT_TRUE(gh);
    EXPECT_TRUE(
        gh->manifestURL.toString().endsWith(u"/some-org/app/releases/latest/download/latest-linux.yml"));
    EXPECT_FALSE(
        ElectronFeed::configFromUpdateInformation(QStringLiteral("zsync|http://dl.example.org/a.zsync")));
    EXPECT_FALSE(ElectronFeed::configFromUpdateInformation(QStringLiteral("bintray-zsync|a|b|c|d")));

    const auto m = ElectronFeed::manifest(QStringLiteral(
        "version: 1.4.2\nfiles:\n  - url: App.AppImage\npath: App-1.4.2.AppImage\nsha512: QUJD\nreleaseDate: "
        "'2026-03-10T09:00:00.123Z'\n"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->path, u"App-1.4.2.AppImage");
    EXPECT_EQ(m->sha512, u"QUJD");
    EXPECT_TRUE(m->releaseDate);
    EXPECT_FALSE(ElectronFeed::manifest(QStringLiteral("path: x\n")));
}

TEST_F(UpdateFeedsTest, ReleaseNotesBecomeShortPlainText) {
    EXPECT_EQ(ReleaseNotes::plainText(
                  QStringLiteral("<p>A</p><script>x()</script><p>B&nbsp;&#8217;</p>\n\n\n<br>C"), 4000),
              QStringLiteral("A\n\nB \u2019\n\nC"));
    EXPECT_EQ(ReleaseNotes::plainText(QString(4001, u'x'), 4000), QString(4000, u'x') + QChar(0x2026));
    EXPECT_EQ(ReleaseNotes::plainText(QString(4000, u'x'), 4000), QString(4000, u'x'));
    EXPECT_EQ(ReleaseNotes::plainText(QStringLiteral("a<STYLE x>p{}</style>b<script>c<style>d"), 4000),
              QStringLiteral("abcd"));

    // Notes as large as a feed may hold, made to make each step look to their end (a lazy
    // pattern once took seconds for the first; bench/update_feeds.cpp measures them): each is
    // read to its end, and what is left of it is the text between its tags.
    const struct {
        const char* name;
        QString html, text;
    } hostile[] = {
        {"unclosed scripts", QStringLiteral("<script>").repeated(25'000), QString()},
        {"unclosed styles before one close of the other kind",
         QStringLiteral("<style x").repeated(25'000) + QStringLiteral("></script>"), QString()},
        {"a line of blanks", QString(200'000, u' ') + u'x' + QString(200'000, u'\t'), QStringLiteral("x")},
        {"a long run of text", QString(100'000, u'y') + QStringLiteral("<script>z"),
         QString(4000, u'y') + QChar(0x2026)},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReleaseNotes::plainText(c.html, 4000), c.text);
    }
}

TEST_F(UpdateFeedsTest, AddressRuleTable) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"HTTPS://example.org/feed", true},  {"http://example.org/feed", false},
        {"ftp://example.org/feed", false},   {"https://user@example.org/", false},
        {"https://example.org/#top", false}, {"https://localhost/", false},
        {"https://printer.local/", false},   {"https://a.localhost/", false},
        {"https://example/", false},         {"https://a..b.org/", false},
        {"https://example.org./", false},    {"https://-a.example.org/", false},
        {"https://10.0.0.1/", false},        {"https://1.2.3.a/", true},
        {"https://[::1]/", false},           {"https://example.org:8443/feed?x=1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFetcher::isAllowed(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
    const std::string label63(63, 'a'), label64(64, 'a');
    EXPECT_TRUE(SafeFetcher::isAllowed(QUrl(QString::fromStdString("https://" + label63 + ".org/"))));
    EXPECT_FALSE(SafeFetcher::isAllowed(QUrl(QString::fromStdString("https://" + label64 + ".org/"))));
}

TEST_F(UpdateFeedsTest, FetcherPinsTheCheckedAddressCapsSizeAndChecksRedirects) {
    test::HttpsTestServer server(
        {QStringLiteral("feeds.test.example"), QStringLiteral("other.test.example")});
    ASSERT_TRUE(server.ready());
    server.answer(QStringLiteral("/feed"), {200, "hello", {}});
    server.answer(QStringLiteral("/big"), {200, QByteArray(101, 'x'), {}});
    server.answer(QStringLiteral("/gone"), {410, "", {}});
    server.answer(QStringLiteral("/broken"), {500, "", {}});
    server.answer(QStringLiteral("/to-http"), {302, "", {{"Location", "http://feeds.test.example/feed"}}});
    server.answer(
        QStringLiteral("/to-feed"),
        {302,
         "",
         {{"Location", server.url(QStringLiteral("other.test.example"), QStringLiteral("/feed")).toUtf8()}}});
    for (int i = 0; i < 6; ++i)
        server.answer(QStringLiteral("/loop%1").arg(i),
                      {302, "", {{"Location", QStringLiteral("/loop%1").arg(i + 1).toUtf8()}}});
    const auto run = [&](const QString& path, qint64 cap = 100) {
        std::optional<SafeFetcher::Result> result;
        QObject context;
        SafeFetcher::shared().fetch(QUrl(server.url(QStringLiteral("feeds.test.example"), path)),
                                    {cap, 5000, 10000}, &context, [&](SafeFetcher::Result r) { result = r; });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000)) << path.toStdString();
        return result.value_or(SafeFetcher::Result{});
    };
    SafeFetcher::TestHooks hooks;
    hooks.resolve = [](const QString&) { return QList<QHostAddress>{QHostAddress::LocalHost}; };
    hooks.trustedCertificates = {server.certificate()};
    SafeFetcher::setTestHooks(hooks);
    EXPECT_EQ(run(QStringLiteral("/feed")).failure, SafeFetcher::Failure::blocked)
        << "a name that resolves to 127.0.0.1 is refused without the test setting";
    EXPECT_TRUE(server.requested.isEmpty());

    hooks.allowLoopback = true;
    SafeFetcher::setTestHooks(hooks);
    const auto ok = run(QStringLiteral("/feed"));
    EXPECT_TRUE(ok.ok()) << ok.error.toStdString();
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(run(QStringLiteral("/big")).failure, SafeFetcher::Failure::tooLarge);
    EXPECT_EQ(run(QStringLiteral("/big"), 101).body.size(), 101) << "a body of exactly the cap is accepted";
    EXPECT_EQ(run(QStringLiteral("/gone")).failure, SafeFetcher::Failure::notFound);
    const auto broken = run(QStringLiteral("/broken"));
    EXPECT_EQ(broken.failure, SafeFetcher::Failure::http);
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(run(QStringLiteral("/to-http")).status, 302) << "a redirect to plain http is refused";
    EXPECT_EQ(run(QStringLiteral("/to-feed")).body, "hello") << "an allowed redirect is followed";
    const auto loop = run(QStringLiteral("/loop0"));
    EXPECT_EQ(loop.failure, SafeFetcher::Failure::http);
    EXPECT_EQ(loop.status, 302) << "the sixth redirect is refused";

    // A download the disk cannot take fails and leaves no short file behind, also when the
    // body is small enough to meet the full disk only as the file is closed; with room it
    // arrives whole. (Only a real full file system refuses these writes.)
    test::FullDisk disk(root() + QStringLiteral("/disk"));
    for (const int size : {1000, 64 * 1024}) {
        server.answer(QStringLiteral("/image"), {200, QByteArray(size, 'i'), {}});
        const auto download = [&](const QString& name) {
            std::optional<SafeFetcher::Result> result;
            QObject context;
            SafeFetcher::shared().download(
                QUrl(server.url(QStringLiteral("feeds.test.example"), QStringLiteral("/image"))),
                {1 << 20, 5000, 10000}, disk.path() + u'/' + name, &context,
                [&](SafeFetcher::Result r) { result = r; });
            EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15000));
            return result.value_or(SafeFetcher::Result{});
        };
        if (disk.isMounted()) {
            disk.fill();
            EXPECT_EQ(download(QStringLiteral("full")).failure, SafeFetcher::Failure::transport) << size;
            EXPECT_FALSE(QFileInfo::exists(disk.path() + QStringLiteral("/full"))) << size;
            disk.free();
        }
        const QString room = QStringLiteral("room%1").arg(size);
        EXPECT_TRUE(download(room).ok());
        EXPECT_EQ(QFileInfo(disk.path() + u'/' + room).size(), size);
    }

    SafeFetcher::setTestHooks(std::nullopt);
    hooks.trustedCertificates.clear();
    SafeFetcher::setTestHooks(hooks);
    EXPECT_EQ(run(QStringLiteral("/feed")).failure, SafeFetcher::Failure::transport)
        << "an untrusted certificate fails";
}

}  // namespace
}  // namespace quillmar
