#include "Features/Snippets/SnippetMatcher.h"
#include "Features/Snippets/SnippetTyper.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TextSnippet snippet(const QString& trigger, bool immediate = true, bool ignoresCase = false) {
    TextSnippet s;
    s.trigger = trigger;
    s.text = trigger + "!";
    s.expandsImmediately = immediate;
    s.ignoresCase = ignoresCase;
    return s;
}

QString matched(const QString& typed, const QList<TextSnippet>& snippets) {
    const auto m = SnippetMatcher::match(typed, snippets);
    return m ? m->trigger : QStringLiteral("<none>");
}

TEST(SnippetMatcher, Triggers) {
    struct Case {
        const char* name;
        QList<TextSnippet> snippets;
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {"short immediate wins first", {snippet(";d"), snippet(";date")}, "x;d", ";d"},
        {"delimited needs the space", {snippet(";d", false), snippet(";date", false)}, ";date ", ";date"},
        {"delimited without space", {snippet("sig", false)}, "sig", "<none>"},
        {"longer wins", {snippet("ab"), snippet("xab")}, "xab", "xab"},
        {"same trigger: first",
         {snippet("ab"),
          [] {
              auto s = snippet("ab");
              s.text = "second";
              return s;
          }()},
         "ab",
         "ab"},
        {"letter before delimited", {snippet("sig", false)}, "xsig ", "<none>"},
        {"parenthesis before delimited", {snippet("sig", false)}, "(sig ", "sig"},
        {"space before delimited", {snippet("sig", false)}, "a sig ", "sig"},
        {"only the trigger", {snippet("sig", false)}, "sig ", "sig"},
        {"period does not delimit", {snippet("sig", false)}, "sig.", "<none>"},
        {"case folded", {snippet(";Sig", true, true)}, ";SIG", ";Sig"},
        {"case kept", {snippet(";Sig")}, ";sig", "<none>"},
        {"immediate after space", {snippet(";x")}, ";x ", "<none>"},
        {"empty triggers skipped", {snippet("")}, "abc", "<none>"},
        {"accented trigger", {snippet("café")}, "un café", "café"},
        {"decomposed typing matches composed trigger", {snippet("café")}, QString("cafe\u0301"), "café"},
        {"emoji trigger", {snippet(":👍")}, "ok :👍", ":👍"},
    };
    for (const Case& c : cases) EXPECT_EQ(matched(c.typed, c.snippets), c.expected) << c.name;
}

TEST(SnippetMatcher, TriggerProblems) {
    using P = SnippetMatcher::TriggerProblem;
    TextSnippet stored = snippet(";a");
    const QList<TextSnippet> list{stored};
    EXPECT_EQ(SnippetMatcher::problem("", std::nullopt, list), P::empty);
    EXPECT_EQ(SnippetMatcher::problem("a b", std::nullopt, list), P::whitespace);
    EXPECT_EQ(SnippetMatcher::problem(QString("a\u00A0b"), std::nullopt, list), P::whitespace);
    EXPECT_EQ(SnippetMatcher::problem("a\nb", std::nullopt, list), P::whitespace);
    EXPECT_EQ(SnippetMatcher::problem(QString(40, u'x'), std::nullopt, list), std::nullopt);
    EXPECT_EQ(SnippetMatcher::problem(QString(41, u'x'), std::nullopt, list), P::tooLong);
    EXPECT_EQ(SnippetMatcher::problem(";a", std::nullopt, list), P::duplicate);
    EXPECT_EQ(SnippetMatcher::problem(";a", stored.id, list), std::nullopt);
    EXPECT_EQ(SnippetMatcher::problem(";A", std::nullopt, list), std::nullopt);
    EXPECT_EQ(SnippetMatcher::message(P::tooLong), "Keep triggers to 40 characters or fewer.");
}

TEST(SnippetVariables, Placeholders) {
    const QDateTime now(QDate(2025, 3, 5), QTime(14, 7), QTimeZone::utc());
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    int reads = 0;
    auto clipboard = [&]() -> std::optional<QString> {
        ++reads;
        return QStringLiteral("CLIP");
    };
    auto expand = [&](const QString& text, const QTimeZone& zone = QTimeZone::utc()) {
        return SnippetVariables::expand(text, now, us, zone, clipboard);
    };
    using E = SnippetVariables::Expansion;
    EXPECT_EQ(expand("Hi {cursor}there"), (E{"Hi there", 5}));
    EXPECT_EQ(expand("{cursor}"), (E{"", 0}));
    EXPECT_EQ(expand("a{cursor}b{cursor}c"), (E{"abc", 2}));
    EXPECT_EQ(expand("plain"), (E{"plain", std::nullopt}));
    for (const QString literal : {"{unknown}", "{}", "{date:}", "{ lone", "lone }"})
        EXPECT_EQ(expand(literal).text, literal);
    EXPECT_EQ(expand("{date:" + QString(65, u'y') + "}").text, "{date:" + QString(65, u'y') + "}");
    EXPECT_EQ(expand("{{date:yyyy}").text, "{2025");
    EXPECT_EQ(expand("{date:yyyy-MM-dd}").text, "2025-03-05");
    EXPECT_EQ(expand("{time:HH:mm}").text, "14:07");
    EXPECT_EQ(expand("{date:yyyy-MM-dd}", QTimeZone("Pacific/Kiritimati")).text, "2025-03-06");
    EXPECT_EQ(expand("{weekday}").text, "Wednesday");
    EXPECT_EQ(expand("{date:EEEE}").text, "Wednesday");
    EXPECT_EQ(expand("{date}").text, "Mar 5, 2025");
    EXPECT_EQ(reads, 0);  // nothing asked for the clipboard yet
    EXPECT_EQ(expand("{clipboard}+{clipboard}").text, "CLIP+CLIP");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(
        SnippetVariables::expand("[{clipboard}]", now, us, QTimeZone::utc(), [] { return std::nullopt; })
            .text,
        "[]");
}

TEST(Paster, TypedPiecesNeverSplitCharacters) {
    const QStringList ascii = Paster::pieces(QString(45, u'a'));
    ASSERT_EQ(ascii.size(), 3);
    EXPECT_EQ(ascii[2].size(), 5);
    QString emoji;
    for (int i = 0; i < 11; ++i) emoji += QStringLiteral("😀");
    const QStringList wide = Paster::pieces(emoji);
    ASSERT_EQ(wide.size(), 2);
    EXPECT_EQ(wide[0].size(), 20);
    EXPECT_EQ(wide[1], QStringLiteral("😀"));
}

}  // namespace
}  // namespace quillmar
