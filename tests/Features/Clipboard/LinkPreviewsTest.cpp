#include "Features/Clipboard/LinkPreviews.h"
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
        EXPECT_EQ(LinkPreviews::isPublicAddress(QHostAddress(QString::fromUtf8(c.address))), c.isPublic);
    }
    EXPECT_EQ(LinkPreviews::safeName(QStringLiteral("xn--bcher-kva.example%41")),
              QStringLiteral("xn--bcher-kva.example_41"));
}

}  // namespace
