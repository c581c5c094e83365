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
    EXPECT_EQ(Format::relative(QDateTime::currentDateTime().addSecs(-7200)), QStringLiteral("2 hr. ago"));
}
