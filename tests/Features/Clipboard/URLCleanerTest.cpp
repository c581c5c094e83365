#include "Features/Clipboard/URLCleaner.h"

#include <gtest/gtest.h>

using namespace quillmar;

namespace {

struct Case {
    const char* in;
    const char* out;  ///< nullptr: not a single link
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.in; }

class URLCleanerCases : public ::testing::TestWithParam<Case> {};

TEST_P(URLCleanerCases, Cleans) {
    const Case& c = GetParam();
    const std::optional<QString> cleaned = URLCleaner::clean(QString::fromUtf8(c.in));
    if (!c.out) {
        EXPECT_FALSE(cleaned) << cleaned.value_or(QString()).toStdString();
        EXPECT_FALSE(URLCleaner::isSingleLink(QString::fromUtf8(c.in)));
    } else {
        ASSERT_TRUE(cleaned);
        EXPECT_EQ(cleaned->toStdString(), c.out);
        EXPECT_TRUE(URLCleaner::isSingleLink(QString::fromUtf8(c.in)));
    }
}

const Case kCases[] = {
    // Tracking names and prefixes go, ordinary parameters stay in order.
    {"https://example.com/a?utm_source=x&id=5", "https://example.com/a?id=5"},
    {"https://example.com/a?utm_source=x", "https://example.com/a"},
    {"https://example.com/a?id=5&fbclid=abc&b=2", "https://example.com/a?id=5&b=2"},
    {"https://example.com/?FBCLID=abc&Utm_Medium=m&q=1", "https://example.com/?q=1"},
    {"https://example.com/?pk_campaign=1&mtm_kwd=2&hsa_acc=3&ns_mchannel=4&matomo_x=5&piwik_y=6",
     "https://example.com/"},
    {"https://example.com/?gclid=1&msclkid=2&_ga=3&si=4&srsltid=5&mc_eid=6", "https://example.com/"},
    // A value that merely contains a tracking word stays; so does a name that only resembles one.
    {"https://example.com/search?q=utm_source&ref=home", "https://example.com/search?q=utm_source&ref=home"},
    {"https://example.com/?utm=1&sid=2", "https://example.com/?utm=1&sid=2"},
    // Fragments stay; a query before one is cleaned.
    {"https://example.com/p?utm_campaign=z#section-2", "https://example.com/p#section-2"},
    {"https://example.com/p?a=1&gclid=2#top?utm_source=x", "https://example.com/p?a=1#top?utm_source=x"},
    // Encoded names and values keep their encoding; an encoded tracking name is not recognised.
    {"https://example.com/?q=caf%C3%A9%20au%20lait&utm_source=n",
     "https://example.com/?q=caf%C3%A9%20au%20lait"},
    {"https://example.com/?utm%5Fsource=x", "https://example.com/?utm%5Fsource=x"},
    {"https://example.com/?flag&utm_term=t&empty=", "https://example.com/?flag&empty="},
    // Nothing to remove: character for character, empty query included.
    {"HTTPS://Example.COM:8443/Path/%7Euser/?Q=1&b=2", "HTTPS://Example.COM:8443/Path/%7Euser/?Q=1&b=2"},
    {"https://example.com/a?", "https://example.com/a?"},
    {"https://user@example.com/a?x=1", "https://user@example.com/a?x=1"},
    // Surrounding space is trimmed.
    {"  \n https://example.com/a?x=1 \t\n", "https://example.com/a?x=1"},
    // Per-site names apply on their host, its www. and m. forms only.
    {"https://youtu.be/abc?si=XYZ&feature=shared&pp=1&t=30", "https://youtu.be/abc?t=30"},
    {"https://www.youtube.com/watch?v=abc&ab_channel=Someone&feature=share",
     "https://www.youtube.com/watch?v=abc"},
    {"https://m.youtube.com/watch?v=abc&pp=x", "https://m.youtube.com/watch?v=abc"},
    {"https://example.com/watch?v=abc&feature=share&pp=x&si=1",
     "https://example.com/watch?v=abc&feature=share&pp=x"},
    {"https://open.spotify.com/track/1?si=a&context=b&nd=1&go=1", "https://open.spotify.com/track/1?go=1"},
    {"https://x.com/user/status/1?s=20&t=abc", "https://x.com/user/status/1"},
    {"https://twitter.com/user/status/1?s=20&lang=en", "https://twitter.com/user/status/1?lang=en"},
    {"https://example.org/post?s=20&t=abc", "https://example.org/post?s=20&t=abc"},
    // The shop's path loses everything from "/ref="; its query is cleaned on its own.
    {"https://www.amazon.de/dp/B0123/ref=sr_1_1?keywords=lamp&utm_source=x",
     "https://www.amazon.de/dp/B0123?keywords=lamp"},
    {"https://www.amazon.com/dp/B0123?th=1", "https://www.amazon.com/dp/B0123?th=1"},
    {"https://example.com/dp/B0123/ref=sr_1_1", "https://example.com/dp/B0123/ref=sr_1_1"},
    // Not a single link.
    {"", nullptr},
    {"   ", nullptr},
    {"hello world", nullptr},
    {"https://a.com https://b.com", nullptr},
    {"mailto:me@example.com", nullptr},
    {"file:///etc/passwd", nullptr},
    {"ftp://example.com/file", nullptr},
    {"example.com/path?utm_source=x", nullptr},
    {"https://", nullptr},
    {"https:///path-only", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, URLCleanerCases, ::testing::ValuesIn(kCases));

}  // namespace
