#include "Core/NetworkAddress.h"
#include "Core/SafeFetcher.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "support/HttpsTestServer.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QTest>

using namespace quillmar;

namespace {

class LinkPreviewsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        previews = std::make_unique<LinkPreviews>();
        previews->previewsEnabled = [this] { return enabled; };
        previews->fetcher = [this](const QUrl& url, bool, auto done) {
            fetched.append(url.toString());
            pending.push_back(std::move(done));
        };
    }
    void TearDown() override {
        previews->drainForTesting();
        previews.reset();
        QuillmarTest::TearDown();
    }
    std::unique_ptr<LinkPreviews> previews;
    bool enabled = true;
    QStringList fetched;
    std::vector<std::function<void(std::optional<QString>, QByteArray)>> pending;
};

TEST_F(LinkPreviewsTest, FetchesOnlyHttpsLinksWhileSwitchedOnAndAtMostFourAtOnce) {
    enabled = false;
    previews->request(QStringLiteral("https://example.com/a"));
    EXPECT_TRUE(fetched.isEmpty());
    enabled = true;
    for (const char* link :
         {"http://example.com/plain", "mailto:a@example.com", "file:///etc/passwd", "not a link"})
        previews->request(QString::fromUtf8(link));
    EXPECT_TRUE(fetched.isEmpty());
    for (int i = 0; i < 5; ++i) previews->request(QStringLiteral("https://example.com/%1").arg(i));
    EXPECT_EQ(fetched.size(), LinkPreviews::kMaxInFlight);  // the fifth is dropped
    pending[0](QStringLiteral("  A page \n"), {});
    EXPECT_EQ(previews->title(QStringLiteral("https://example.com/0")), QStringLiteral("A page"));
    previews->request(QStringLiteral("https://example.com/0"));  // known: never again
    EXPECT_EQ(fetched.size(), LinkPreviews::kMaxInFlight);
}

TEST_F(LinkPreviewsTest, ClearingTheCacheCancelsThePendingSave) {
    previews->request(QStringLiteral("https://example.com/x"));
    ASSERT_EQ(pending.size(), 1u);
    pending[0](QStringLiteral("Remembered"), {});
    EXPECT_TRUE(previews->isSavePending());
    previews->clearCache();
    EXPECT_FALSE(previews->isSavePending());
    QTest::qWait(LinkPreviews::kSaveDelayMs + 200);
    previews->drainForTesting();
    EXPECT_FALSE(QFile::exists(previews->folder() + QStringLiteral("/titles.json")));
    EXPECT_EQ(previews->title(QStringLiteral("https://example.com/x")), std::nullopt);
}

TEST_F(LinkPreviewsTest, OnlyPublicAddressesAreContacted) {
    struct Case {
        const char* address;
        bool isPublic;
    };
    for (const Case& c : std::vector<Case>{{"93.184.216.34", true},
                                           {"2606:2800:220:1::1", true},
                                           {"127.0.0.1", false},
                                           {"10.1.2.3", false},
                                           {"172.16.0.9", false},
                                           {"192.168.1.1", false},
                                           {"169.254.169.254", false},
                                           {"100.64.0.1", false},
                                           {"0.0.0.0", false},
                                           {"::1", false},
                                           {"fe80::1", false},
                                           {"fd00::1", false},
                                           {"::ffff:127.0.0.1", false}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetworkAddress::isPublic(QHostAddress(QString::fromUtf8(c.address))), c.isPublic);
    }
    EXPECT_EQ(LinkPreviews::safeName(QStringLiteral("xn--bcher-kva.example%41")),
              QStringLiteral("xn--bcher-kva.example_41"));
}

// Each request resolves its host once and connects to the address it checked: the
// test names exist in no DNS, so a second lookup by the network layer would fail.
TEST(LinkFetcherTest, EachRequestConnectsToTheAddressItChecked) {
    test::HttpsTestServer server({QStringLiteral("links.test.example")});
    ASSERT_TRUE(server.ready());
    server.answer(
        QStringLiteral("/page"),
        {200,
         "<html><head><title>A pinned page</title><link rel=\"icon\" href=\"/i.ico\"></head></html>",
         {}});
    server.answer(QStringLiteral("/i.ico"), {200, "icon bytes", {}});
    int lookups = 0;
    bool rebinds = false;
    SafeFetcher::TestHooks hooks;
    hooks.resolve = [&](const QString& host) {
        EXPECT_EQ(host, QStringLiteral("links.test.example"));
        // A name that answers a private address from its second lookup on.
        return QList<QHostAddress>{++lookups > 1 && rebinds ? QHostAddress(QStringLiteral("10.0.0.1"))
                                                            : QHostAddress(QHostAddress::LocalHost)};
    };
    hooks.allowLoopback = true;
    hooks.trustedCertificates = {server.certificate()};
    SafeFetcher::setTestHooks(hooks);
    const auto fetch = [&] {
        std::optional<std::pair<std::optional<QString>, QByteArray>> got;
        LinkFetcher::fetch(QUrl(server.url(QStringLiteral("links.test.example"), QStringLiteral("/page"))),
                           true,
                           [&](std::optional<QString> title, QByteArray icon) { got.emplace(title, icon); });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 15000));
        return got.value_or(std::pair<std::optional<QString>, QByteArray>{});
    };
    const auto [title, icon] = fetch();
    EXPECT_EQ(title, QStringLiteral("A pinned page"));
    EXPECT_EQ(icon, QByteArray("icon bytes"));
    EXPECT_EQ(lookups, 2);  // the page and the icon, once each

    // The icon's lookup now answers a private address: the page still comes from
    // the address its own lookup checked, and the icon is never asked for.
    lookups = 0;
    rebinds = true;
    server.requested.clear();
    const auto [title2, icon2] = fetch();
    EXPECT_EQ(title2, QStringLiteral("A pinned page"));
    EXPECT_TRUE(icon2.isEmpty());
    EXPECT_EQ(server.requested, QStringList{QStringLiteral("/page")});
    SafeFetcher::setTestHooks(std::nullopt);
}

}  // namespace
