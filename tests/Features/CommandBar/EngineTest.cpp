#include "Features/CommandBar/Engine/Calculator.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Features/CommandBar/Engine/TimeZoneConversion.h"
#include "Features/CommandBar/Engine/UnitConversion.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <random>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

std::optional<CommandMatch> matchText(const QString& query, const QString& text) {
    return CommandMatcher::match(CommandMatcher::prepare(query), text);
}

// --- matcher ---

TEST(CommandMatcher, ScoresFollowTheAlignmentRules) {
    struct Row {
        const char* query;
        const char* text;
        double score;
        std::vector<int> positions;
    };
    const Row rows[] = {
        {"a", "a", 1.56, {0}},                              // exact bonus on one character
        {"nt", "New Tab", 0.94, {0, 4}},                    // two word starts: acronym bonus
        {"newtab", "New Tab", 1.0444, {0, 1, 2, 4, 5, 6}},  // spaces do not stop the exact bonus
        {"cafe", "Café", 0, {0, 1, 2, 3}},                  // folded: exact (score checked below)
    };
    for (const Row& r : rows) {
        const auto m = matchText(QString::fromUtf8(r.query), QString::fromUtf8(r.text));
        ASSERT_TRUE(m) << r.query;
        if (r.score > 0) {
            EXPECT_NEAR(m->score, r.score, 1e-3) << r.query << " in " << r.text;
        }
        EXPECT_EQ(m->positions, r.positions) << r.query;
    }
    // "cafe" against "Café" gets the exact bonus: the same score as against "cafe".
    EXPECT_NEAR(matchText(u"cafe"_s, u"Café"_s)->score, matchText(u"cafe"_s, u"cafe"_s)->score, 1e-9);
}

TEST(CommandMatcher, RejectsWhatCannotMatch) {
    EXPECT_FALSE(matchText(u""_s, u"abc"_s));
    EXPECT_FALSE(matchText(u"a"_s, u""_s));
    EXPECT_FALSE(matchText(u"abcd"_s, u"abc"_s));
    EXPECT_FALSE(matchText(u"ba"_s, u"ab"_s));  // only out of order
    // Characters after the 160th are never matched.
    EXPECT_FALSE(matchText(u"z"_s, QString(160, u'a') + u"z"_s));
    EXPECT_TRUE(matchText(u"z"_s, QString(159, u'a') + u"z"_s));
    EXPECT_EQ(CommandMatcher::prepare(QString(40, u'x')).size(), 32u);
    EXPECT_EQ(CommandMatcher::prepare(u" a b "_s).size(), 2u);
}

TEST(CommandMatcher, TiesAndBonuses) {
    // A single character at a word start gets no acronym bonus (a prefix still counts).
    EXPECT_NEAR(matchText(u"b"_s, u"a b"_s)->score, (16 + 14 - 2 - 0.12 * 2) / 50.0, 1e-9);
    EXPECT_NEAR(matchText(u"a"_s, u"a b"_s)->score, (16 + 14 + 8 + 18 - 0.12 * 2) / 50.0, 1e-9);
    // Equal alignments: the earliest end column wins.
    EXPECT_EQ(matchText(u"x"_s, u"bxbx"_s)->positions, std::vector<int>{1});
    // A strong start beats a later consecutive run.
    EXPECT_EQ(matchText(u"ab"_s, u"aab"_s)->positions, (std::vector<int>{0, 2}));
    // Camel humps and digits count as word starts for acronyms.
    EXPECT_EQ(matchText(u"gc"_s, u"getCount"_s)->positions, (std::vector<int>{0, 3}));
}

TEST(CommandMatcher, CleanRemovesFormatCharactersOnly) {
    EXPECT_EQ(CommandMatcher::clean(u"  plain  "_s), u"  plain  "_s);
    EXPECT_EQ(CommandMatcher::clean(u" \u200Etitle "_s), u"title"_s);
    EXPECT_EQ(CommandMatcher::clean(u"👨\u200D💻"_s), u"👨\u200D💻"_s);
}

// The scoring rules read plainly: the whole table of every query character against every
// text character, for ASCII texts. The matcher reads only the band that can hold an
// alignment, and ASCII titles straight from their code units; both must agree with this.
std::optional<CommandMatch> plainMatch(const QString& query, const QString& text) {
    constexpr double unset = -1e9;
    QString q;
    for (QChar c : query)
        if (!c.isSpace()) q += c.toLower();
    q.truncate(32);
    const QString t = text.left(160);
    const int m = int(q.size()), n = int(t.size());
    if (m == 0 || n < m) return std::nullopt;
    auto startsAfter = [](QChar c) { return QStringLiteral(" -_./\\:()[],+&|>@#\t").contains(c); };
    std::vector<double> bonus(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        const QChar p = j > 0 ? t[j - 1] : QChar(u' '), c = t[j];
        bonus[size_t(j)] = startsAfter(p)                ? 14
                           : p.isLower() && c.isUpper()  ? 11
                           : p.isLetter() && c.isDigit() ? 5.5
                                                         : 0;
    }
    std::vector<std::vector<double>> S(size_t(m), std::vector<double>(size_t(n), unset));
    std::vector<std::vector<int>> back(size_t(m), std::vector<int>(size_t(n), -1));
    for (int j = 0; j < n; ++j)
        if (t[j].toLower() == q[0])
            S[0][size_t(j)] = 16 + bonus[size_t(j)] - std::min(j, 10) + (j == 0 ? 8 : 0);
    for (int i = 1; i < m; ++i) {
        double gap = unset;
        int from = -1;
        for (int j = 0; j < n; ++j) {
            if (j >= 2) {
                gap -= 0.6;
                if (S[size_t(i - 1)][size_t(j - 2)] > unset / 2 &&
                    S[size_t(i - 1)][size_t(j - 2)] - 3 >= gap) {
                    gap = S[size_t(i - 1)][size_t(j - 2)] - 3;
                    from = j - 2;
                }
            }
            if (t[j].toLower() != q[i]) continue;
            const bool diagonal = j >= 1 && S[size_t(i - 1)][size_t(j - 1)] > unset / 2;
            const bool viaGap = from >= 0 && (!diagonal || gap > S[size_t(i - 1)][size_t(j - 1)] + 10);
            if (!diagonal && !viaGap) continue;
            S[size_t(i)][size_t(j)] =
                (viaGap ? gap : S[size_t(i - 1)][size_t(j - 1)] + 10) + 16 + bonus[size_t(j)];
            back[size_t(i)][size_t(j)] = viaGap ? from : j - 1;
        }
    }
    int end = -1;
    for (int j = 0; j < n; ++j)
        if (S[size_t(m - 1)][size_t(j)] > unset / 2 &&
            (end < 0 || S[size_t(m - 1)][size_t(j)] > S[size_t(m - 1)][size_t(end)]))
            end = j;
    if (end < 0) return std::nullopt;
    CommandMatch result;
    result.positions.assign(size_t(m), end);
    for (int i = m - 1; i >= 1; --i)
        result.positions[size_t(i - 1)] = back[size_t(i)][size_t(result.positions[size_t(i)])];
    QString letters;
    for (QChar c : t)
        if (!c.isSpace()) letters += c.toLower();
    bool prefix = true, acronym = m > 1;
    for (int i = 0; i < m; ++i) {
        prefix = prefix && result.positions[size_t(i)] == i;
        acronym = acronym && bonus[size_t(result.positions[size_t(i)])] >= 11;
    }
    const double whole = letters == q ? 40 : prefix ? 18 : acronym ? 12 : 0;
    result.score = std::max(
        0.0, (S[size_t(m - 1)][size_t(end)] + whole - 0.12 * std::min(40, n - m)) / (30.0 * m + 20.0));
    return result;
}

TEST(CommandMatcher, AgreesWithThePlainTableOnRandomTexts) {
    std::mt19937 random(7);
    const QString alphabet = QStringLiteral("aabbcceeEErRsS  -_./12x");
    auto pick = [&](int length) {
        QString s;
        for (int k = 0; k < length; ++k) s += alphabet[int(random() % unsigned(alphabet.size()))];
        return s;
    };
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        const QString text = pick(1 + int(random() % (round % 10 == 0 ? 200u : 40u)));
        // Half the queries are taken from the text in order, so most of them match.
        QString query;
        if (round % 2 == 0) {
            for (QChar c : text)
                if (random() % 4 == 0) query += c;
        } else {
            query = pick(1 + int(random() % 5));
        }
        const CommandMatcher::Prepared prepared = CommandMatcher::prepare(query);
        const auto expected = plainMatch(query, text);
        // The same text with accented capitals takes the path of folded clusters: the
        // same alignment, the same score.
        QString accented = text;
        accented.replace(u'E', u'É');
        for (const QString& variant : {text, accented}) {
            const auto got = CommandMatcher::match(prepared, variant);
            ASSERT_EQ(got.has_value(), expected.has_value())
                << qPrintable(query) << " in " << qPrintable(variant);
            if (!got) continue;
            EXPECT_DOUBLE_EQ(got->score, expected->score)
                << qPrintable(query) << " in " << qPrintable(variant);
            EXPECT_EQ(got->positions, expected->positions)
                << qPrintable(query) << " in " << qPrintable(variant);
            EXPECT_DOUBLE_EQ(*CommandMatcher::score(prepared, variant), got->score);
        }
        if (expected) ++matched;
    }
    EXPECT_GT(matched, 1000);  // the table was compared on matches, not only on refusals
}

// --- calculator ---

TEST_F(EnglishLocale, CalculatorAnswerTable) {
    struct Row {
        QString query;
        const char* output;  ///< nullptr: no answer
    };
    auto nested = [](int depth) { return QString(depth, u'(') + u"1+2"_s + QString(depth, u')'); };
    const Row rows[] = {
        {u"2+3"_s, "5"},
        {u"2+3="_s, "5"},
        {u"= 2+3"_s, "5"},
        {u"42"_s, nullptr},
        {u"-5"_s, nullptr},
        {u"pi"_s, nullptr},
        {u"=42"_s, "42"},
        {u"=pi"_s, "3.14159265359"},
        {u"1=1"_s, nullptr},
        {u"=="_s, nullptr},
        {u"12:30"_s, nullptr},
        {u"2024-01-15"_s, nullptr},
        {u"1/2/3"_s, nullptr},
        {u"100/200/300"_s, "0.00166666666667"},
        {u"1,234+1"_s, "1,235"},
        {u"max(1,234, 5)"_s, "234"},
        {u"1,2345+1"_s, nullptr},
        {u"0x1F + 0b101"_s, "36"},
        {u"0b12+1"_s, nullptr},
        {u"=2e3"_s, "2,000"},
        {u"2e"_s, "5.43656365692"},
        {u"10 % 3"_s, "1"},
        {u"10 mod 3"_s, "1"},
        {u"10%"_s, "0.1"},
        {u"50 + 10%"_s, "55"},
        {u"50 - 10%"_s, "45"},
        {u"20% of 50"_s, "10"},
        {u"2^3^2"_s, "512"},
        {u"-2^2"_s, "-4"},
        {u"2^-1"_s, "0.5"},
        {u"2**3"_s, "8"},
        {u"5!"_s, "120"},
        {u"0!"_s, "1"},
        {u"171!"_s, nullptr},
        {u"2.5!"_s, nullptr},
        {u"0"_s + QString(199, u'!'), "1"},
        {u"0"_s + QString(200, u'!'), nullptr},
        {u"sin 30°"_s, "0.5"},
        {u"sin(90°)"_s, "1"},
        {u"sqrt(-1)"_s, nullptr},
        {u"1/0"_s, nullptr},
        {u"5 % 0"_s, nullptr},
        {u"10^400"_s, nullptr},
        {u"(2+3"_s, "5"},
        {u"2(3+4)"_s, "14"},
        {u"2 pi"_s, "6.28318530718"},
        {u"3 x 4"_s, "12"},
        {u"3 × 4"_s, "12"},
        {u"x 4"_s, nullptr},
        {u"3x4"_s, nullptr},
        {u"√16"_s, "4"},
        {u"2√16"_s, "8"},
        {u"round(3.14159, 2)"_s, "3.14"},
        {u"round(2.5)"_s, "3"},
        {u"round(-2.5)"_s, "-3"},
        {u"log(8, 2)"_s, "3"},
        {u"log 100"_s, "2"},
        {u"min()"_s, nullptr},
        {u"=1e15"_s, "1e15"},
        {u"1e-10*1"_s, "1e-10"},
        {u"1+"_s + QString(239, u'1'), nullptr},
        {nested(30), "3"},
        {nested(31), nullptr},
    };
    for (const Row& r : rows) {
        const auto result = CommandCalculator::evaluate(r.query);
        if (!r.output) {
            EXPECT_FALSE(result) << r.query.toStdString() << " gave "
                                 << (result ? result->output.toStdString() : "");
            continue;
        }
        ASSERT_TRUE(result) << r.query.toStdString();
        EXPECT_EQ(result->output.toStdString(), r.output) << r.query.toStdString();
    }
    EXPECT_EQ(CommandCalculator::evaluate(u"1,234+1"_s)->copyText, u"1235"_s);
    EXPECT_EQ(CommandCalculator::evaluate(u"2+3"_s)->copyText, u"5"_s);
}

// --- units ---

TEST_F(EnglishLocale, UnitConversionTable) {
    struct Row {
        const char* query;
        const char* input;  ///< nullptr: no answer
        const char* output;
        const char* copy;
    };
    const Row rows[] = {
        {"5 km to mi", "5 km", "3.10686 mi", "3.10686"},
        {"5 km", "5 km", "3.10686 mi", "3.10686"},
        {"5km->mi", "5 km", "3.10686 mi", "3.10686"},
        {"5 kilometres in miles", "5 km", "3.10686 mi", "3.10686"},
        {"5 in", "5 in", "12.7 cm", "12.7"},
        {"5 in in cm", "5 in", "12.7 cm", "12.7"},
        {"100 f", "100 °F", "37.7778 °C", "37.7778"},
        {"100 degrees F to C", "100 °F", "37.7778 °C", "37.7778"},
        {"100°F to °C", "100 °F", "37.7778 °C", "37.7778"},
        {"-40 c to f", "-40 °C", "-40 °F", "-40"},
        {"0 k", "0 K", "-273.15 °C", "-273.15"},
        {".5 kg", "0.5 kg", "1.10231 lb", "1.10231"},
        // A comma not followed by exactly three digits is a decimal comma.
        {"1,5 m to cm", "1.5 m", "150 cm", "150"},
        {"1,500 m to km", "1,500 m", "1.5 km", "1.5"},
        {"2 weeks to days", "2 weeks", "14 days", "14"},
        {"1 year to days", "1 years", "365.25 days", "365.25"},
        {"1 atm to kpa", "1 atm", "101.325 kPa", "101.325"},
        {"1234.567 km to m", "1,234.57 km", "1,234,570 m", "1234567"},
        {"1000000000 km to mm", "1,000,000,000 km", "1e15 mm", "1e15"},
        {"1 nm to km", "1 nm", "1e-12 km", "1e-12"},
        {"90 deg to rad", "90 °", "1.5708 rad", "1.5708"},
        {"5 Kb to KB", "5 Kb", "0.625 KB", "0.625"},
        {"5\"", "5 in", "12.7 cm", "12.7"},
        {"5 km to km", nullptr, nullptr, nullptr},
        {"5 km to kg", nullptr, nullptr, nullptr},
        {"5 km TO mi", nullptr, nullptr, nullptr},
        {"km to mi", nullptr, nullptr, nullptr},
        {"5 mg", nullptr, nullptr, nullptr},
        {"90° to rad", nullptr, nullptr, nullptr},
        {"1e3 m to km", nullptr, nullptr, nullptr},
        {"100 mbps to MB", nullptr, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        const auto c = CommandUnits::convert(QString::fromUtf8(r.query));
        if (!r.input) {
            EXPECT_FALSE(c) << r.query;
            continue;
        }
        ASSERT_TRUE(c) << r.query;
        EXPECT_EQ(c->input.toStdString(), r.input) << r.query;
        EXPECT_EQ(c->output.toStdString(), r.output) << r.query;
        EXPECT_EQ(c->copyText.toStdString(), r.copy) << r.query;
    }
    EXPECT_FALSE(CommandUnits::convert(u"5 "_s + QString(80, u'm')));
}

// --- time zones, pinned at 15 January 2024, 20:00 UTC, local New York, 24-hour clock ---

TEST(CommandTimeZones, ConversionTable) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime now(QDate(2024, 1, 15), QTime(20, 0), Qt::UTC);
    const QTimeZone local("America/New_York");
    struct Row {
        const char* query;
        const char* input;  ///< nullptr: no answer
        const char* output;
        const char* note;
    };
    const Row rows[] = {
        {"time in tokyo", "Now here, 15:00", "05:00 Tokyo", "Next day"},
        {"Tokyo time", "Now here, 15:00", "05:00 Tokyo", "Next day"},
        {"now at london", "Now here, 15:00", "20:00 London", nullptr},
        {"uk time", "Now here, 15:00", "20:00 Uk", nullptr},
        {"new york time", "Now here, 15:00", "15:00 New York", nullptr},
        {"3pm est to pst", "15:00 EST", "12:00 PST", nullptr},
        {"3 p.m. in tokyo", "15:00 EST", "05:00 Tokyo", "Next day"},
        {"9:30 in india", "09:30 EST", "20:00 India", nullptr},
        {"noon london to tokyo", "12:00 London", "21:00 Tokyo", nullptr},
        {"11pm pst in tokyo", "23:00 PST", "16:00 Tokyo", "Next day"},
        {"1am tokyo to new york", "01:00 Tokyo", "11:00 New York", "Previous day"},
        {"midnight gmt to pst", "00:00 GMT", "16:00 PST", "Previous day"},
        {"3pm utc+5:30 to utc", "15:00 UTC+5:30", "09:30 UTC", nullptr},
        {"12am tokyo to utc", "00:00 Tokyo", "15:00 UTC", "Previous day"},
        {"15:00 in tokyo", "15:00 EST", "05:00 Tokyo", "Next day"},
        {"15 in tokyo", nullptr, nullptr, nullptr},
        {"3:5pm in tokyo", nullptr, nullptr, nullptr},
        {"13pm in tokyo", nullptr, nullptr, nullptr},
        {"3pm here to tokyo", nullptr, nullptr, nullptr},
        {"3pm in atlantis", nullptr, nullptr, nullptr},
        {"time in", nullptr, nullptr, nullptr},
        {"utc", nullptr, nullptr, nullptr},
        {"3pm utc+15 to pst", nullptr, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        const auto result = CommandTimeZones::convert(QString::fromUtf8(r.query), now, local);
        if (!r.input) {
            EXPECT_FALSE(result) << r.query;
            continue;
        }
        ASSERT_TRUE(result) << r.query;
        EXPECT_EQ(result->input.toStdString(), r.input) << r.query;
        EXPECT_EQ(result->output.toStdString(), r.output) << r.query;
        EXPECT_EQ(result->copyText, result->output);
        EXPECT_EQ(result->dayNote.value_or(QString()).toStdString(), r.note ? r.note : "") << r.query;
    }
    // Clocks have no seconds, whatever the locale's short form holds.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        const auto result = CommandTimeZones::convert(u"3pm est to pst"_s, now, local);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->output.count(u':'), 1) << result->output.toStdString();
    }
    QLocale::setDefault(QLocale::system());
}

}  // namespace
