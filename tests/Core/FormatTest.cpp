#include "Core/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmar;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    double input;
    const char* expected;
};

}  // namespace

TEST(FormatTest, Countdown) {
    for (const Case& c : {Case{59.2, "1:00"},
                          {3599, "59:59"},
                          {3600, "1:00:00"},
                          {-5, "0:00"},
                          {90000, "25:00:00"},
                          {0.01, "0:01"},
                          {61, "1:01"},
                          {kNaN, "0:00"},
                          {kInf, "0:00"},
                          {-kInf, "0:00"},
                          {1e300, "277777777777:46:40"}})
        EXPECT_EQ(Format::countdown(c.input), QString::fromUtf8(c.expected)) << c.input;
}

TEST(FormatTest, Percent) {
    for (const Case& c : {Case{0.125, "13%"},
                          {0.994, "99%"},
                          {0.996, "100%"},
                          {1.7, "100%"},
                          {-0.3, "0%"},
                          {0, "0%"},
                          {0.004, "0%"},
                          {0.005, "1%"},
                          {kNaN, "0%"},
                          {kInf, "0%"},
                          {1e300, "100%"}})
        EXPECT_EQ(Format::percent(c.input), QString::fromUtf8(c.expected)) << c.input;
}

TEST(FormatTest, Rate) {
    for (const Case& c : {Case{999.9, "999 B/s"},
                          {1000, "1 KB/s"},
                          {999999, "1000 KB/s"},
                          {1500000, "1.5 MB/s"},
                          {2000000000, "2.00 GB/s"},
                          {-1, "0 B/s"},
                          {0, "0 B/s"},
                          {kNaN, "0 B/s"},
                          {-kInf, "0 B/s"},
                          {kInf, "0 B/s"}})
        EXPECT_EQ(Format::rate(c.input), QString::fromUtf8(c.expected)) << c.input;
    EXPECT_TRUE(Format::rate(1e300).endsWith(QStringLiteral(" GB/s")));
}

TEST(FormatTest, ShortRate) {
    for (const Case& c : {Case{512, "512B"},
                          {2345678, "2.3M"},
                          {10000000, "10M"},
                          {12600000, "13M"},
                          {2500000000, "2500M"},
                          {999.9, "999B"},
                          {1000, "1K"},
                          {-3, "0B"},
                          {kNaN, "0B"},
                          {kInf, "0B"}})
        EXPECT_EQ(Format::shortRate(c.input), QString::fromUtf8(c.expected)) << c.input;
}

TEST(FormatTest, Relative) {
    const QDateTime now(QDate(2026, 5, 20), QTime(12, 0));
    struct DateCase {
        QDateTime date;
        const char* expected;
    };
    for (const DateCase& c : {DateCase{now.addSecs(-5), "Just now"},
                              {now.addMSecs(-9999), "Just now"},
                              {now.addSecs(60), "Just now"},
                              {now.addSecs(-10), "10 sec. ago"},
                              {now.addSecs(-5 * 60), "5 min. ago"},
                              {now.addSecs(-2 * 3600), "2 hr. ago"},
                              {now.addSecs(-3600 - 59 * 60), "1 hr. ago"},
                              {now.addDays(-1), "1 day ago"},
                              {now.addDays(-3), "3 days ago"},
                              {now.addDays(-14), "2 wk. ago"},
                              {QDateTime(QDate(2026, 2, 20), QTime(11, 0)), "3 mo. ago"},
                              {QDateTime(QDate(2026, 2, 20), QTime(13, 0)), "2 mo. ago"},
                              {QDateTime(QDate(2025, 5, 20), QTime(12, 0)), "1 yr. ago"},
                              {QDateTime(QDate(2023, 6, 1), QTime(12, 0)), "2 yr. ago"},
                              {QDateTime(), ""}})
        EXPECT_EQ(Format::relative(c.date, now), QString::fromUtf8(c.expected))
            << c.date.toString().toStdString();
    // The one-argument form reads the clock itself: away from a boundary, so a
    // clock that steps between the two reads does not change the phrase.
    EXPECT_EQ(Format::relative(QDateTime::currentDateTime().addSecs(-(7200 + 900))),
              QStringLiteral("2 hr. ago"));
}

TEST(FormatTest, Bytes) {
    struct ByteCase {
        uint64_t count;
        Format::ByteStyle style;
        const char* expected;
    };
    using enum Format::ByteStyle;
    for (const ByteCase& c : {ByteCase{0, memory, "0 bytes"},
                              {0, file, "0 bytes"},
                              {1, file, "1 byte"},
                              {999, file, "999 bytes"},
                              {1000, file, "1 KB"},
                              {1000, memory, "1000 bytes"},
                              {1024, memory, "1 KiB"},
                              {1536, memory, "2 KiB"},
                              {1'500'000, file, "1.5 MB"},
                              {16ull << 30, memory, "16 GiB"},
                              {uint64_t(8.59e9), file, "8.59 GB"},
                              {999'999, file, "1 MB"},
                              {1'048'575, memory, "1 MiB"},
                              {245'107'000'000, file, "245.11 GB"},
                              {1'250'000'000'000, file, "1.25 TB"},
                              {std::numeric_limits<uint64_t>::max(), file, "9.22 EB"},
                              {uint64_t(std::numeric_limits<int64_t>::max()) + 10, file, "9.22 EB"}})
        EXPECT_EQ(Format::bytes(c.count, c.style), QString::fromUtf8(c.expected)) << c.count;
}

TEST(FormatTest, AbbreviatedDuration) {
    for (const Case& c : {Case{0, "0s"},
                          {12.9, "12s"},
                          {59 * 60 + 30, "59m 30s"},
                          {2700, "45m 0s"},
                          {3599.9, "59m 59s"},
                          {3600, "1h 0m"},
                          {5400, "1h 30m"},
                          {3 * 3600 + 12 * 60 + 40, "3h 12m"},
                          {200 * 3600, "200h 0m"},
                          {-5, "0s"},
                          {kNaN, "0s"},
                          {kInf, "0s"}})
        EXPECT_EQ(Format::abbreviatedDuration(c.input), QString::fromUtf8(c.expected)) << c.input;
}
