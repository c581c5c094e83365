#include "Features/AppUpdates/Shared/AppVersion.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TEST(AppVersionTest, ComparesAsTheTableSays) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.2.10", "1.2.9", 1},
        {"1.0", "1.0.0.0", 0},
        {"1.2b", "1.2", -1},
        {"1.2", "1.2.0b1", 1},
        {"1.2.3b2", "1.2.3b10", -1},
        {"1.2-beta.2", "1.2-rc.1", -1},
        {"1.2-Beta", "1.2-beta", 0},
        {"v2.0", "2.0", 0},
        {"5.0,12", "5.0", 0},
        {"1.2.1", "1.2-beta", 1},
        {"1.2 (Build 345)", "1.2", -1},
        {"0010", "9", 1},
        {"", "", 0},
        {"", "1", -1},
        {"1.2", "1.2.", 0},
        {"1..2", "1.2", 0},
        {"1.0.beta", "1", -1},
        {"123456789012345678901", "123456789012345678900", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppVersion::compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " vs " << c.b;
        EXPECT_EQ(AppVersion::compare(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
    EXPECT_EQ(AppVersion::normalize(QStringLiteral("vNext")), u"vNext");
    EXPECT_EQ(AppVersion::parts(QStringLiteral("2.0 Ünïcode")), (QStringList{"2", "0", "n", "code"}));
}

TEST(AppVersionTest, PlaceholdersStableVersionsAndCatalogueVerdicts) {
    EXPECT_TRUE(AppVersion::isUninformative(QStringLiteral("0.0"), QStringLiteral("17")));
    EXPECT_TRUE(AppVersion::isUninformative(QStringLiteral("1.0"), QStringLiteral("1")));
    EXPECT_FALSE(AppVersion::isUninformative(QStringLiteral("1.0"), QStringLiteral("2")));
    EXPECT_TRUE(AppVersion::isUninformative(QStringLiteral("."), QString()));
    EXPECT_TRUE(AppVersion::isStableNumeric(QStringLiteral("1.2.3")));
    EXPECT_FALSE(AppVersion::isStableNumeric(QStringLiteral("1.2.3b1")));
    EXPECT_FALSE(AppVersion::isStableNumeric(QStringLiteral("1..2")));
    EXPECT_TRUE(AppVersion::isStableNumeric(QStringLiteral("  v1.2 ")));
    EXPECT_FALSE(AppVersion::isStableNumeric(QStringLiteral("１.２")));
    using V = CatalogVersion::Verdict;
    struct Case {
        const char* catalog;
        const char* shortVersion;
        const char* build;
        V expected;
    } cases[] = {
        {"latest", "2.1", "500", V::undecided}, {"2.1,500", "2.1", "500", V::notNewer},
        {"2.2", "2.1", "500", V::newer},        {"2.1-501", "2.1", "500", V::newer},
        {"2.1-500", "2.1", "500", V::notNewer}, {"2.1.500", "2.1", "500", V::undecided},
        {"1.5", "1.0", "1", V::undecided},      {"1.0", "1.0", "1", V::notNewer},
        {"2.1+abc", "2.1", "500", V::notNewer}, {"2.1-501", "2.1", "50a", V::notNewer},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CatalogVersion::verdict(QString::fromUtf8(c.catalog), QString::fromUtf8(c.shortVersion),
                                          QString::fromUtf8(c.build)),
                  c.expected)
            << c.catalog;
}

}  // namespace
}  // namespace quillmar
