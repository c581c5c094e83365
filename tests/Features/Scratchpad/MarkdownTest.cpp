#include "Features/Scratchpad/Markdown.h"
#include "Features/Scratchpad/MarkdownStyle.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <random>

namespace quillmar::Markdown {
// How a failed expectation shows an item.
void PrintTo(const ListItem& i, std::ostream* os) {
    *os << "item(depth " << i.depth << ", ordinal " << (i.ordinal ? *i.ordinal : -1) << ", task "
        << (i.task ? int(*i.task) : -1) << ", '" << i.text.toStdString() << "', line " << i.line << ")";
}
}  // namespace quillmar::Markdown

namespace quillmar {
namespace {

using Markdown::Block;
using Markdown::ListItem;

TEST(MarkdownListItem, ReadsMarkersBoxesAndDepth) {
    struct Case {
        QString line;
        std::optional<ListItem> expected;
    };
    const Case cases[] = {
        {"- [x] done", ListItem{0, std::nullopt, true, "done", 0}},
        {"  1) [ ] buy milk", ListItem{1, 1, false, "buy milk", 0}},
        {"\t1) [ ] buy milk", ListItem{2, 1, false, "buy milk", 0}},
        {"007. x", ListItem{0, 7, std::nullopt, "x", 0}},
        {"-", ListItem{0, std::nullopt, std::nullopt, "", 0}},
        {"+", ListItem{0, std::nullopt, std::nullopt, "", 0}},
        {"1.", ListItem{0, 1, std::nullopt, "", 0}},
        {"- [x]", ListItem{0, std::nullopt, true, "", 0}},
        {"- [] x", ListItem{0, std::nullopt, false, "x", 0}},
        {"- [x]done", ListItem{0, std::nullopt, std::nullopt, "[x]done", 0}},
        {"* trailing  ", ListItem{0, std::nullopt, std::nullopt, "trailing  ", 0}},
        {"              - deep", ListItem{6, std::nullopt, std::nullopt, "deep", 0}},
        {"-foo", std::nullopt},
        {"1.5 kg", std::nullopt},
        {"2)x", std::nullopt},
        {"1234567890. x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Markdown::listItem(c.line, 0), c.expected) << c.line.toStdString();
}

TEST(MarkdownHeading, LevelsAndClosingHashes) {
    using H = std::optional<std::pair<int, QString>>;
    EXPECT_EQ(Markdown::heading("# Title ##"), H({1, "Title"}));
    EXPECT_EQ(Markdown::heading("## Page#"), H({2, "Page"}));
    EXPECT_EQ(Markdown::heading("#"), H({1, ""}));
    EXPECT_EQ(Markdown::heading("#Title"), std::nullopt);
    EXPECT_EQ(Markdown::heading("#\tTitle"), std::nullopt);
    EXPECT_EQ(Markdown::heading("####### seven"), std::nullopt);
}

TEST(MarkdownBlocks, TheGrammarByExample) {
    struct Case {
        const char* name;
        QString text;
        QList<Block> expected;
    };
    const Case cases[] = {
        {"rules before lists",
         "***\n* * *\n- - -\n___",
         {Block::rule(0), Block::rule(1), Block::rule(2), Block::rule(3)}},
        {"not rules", "--\n-*-", {Block::paragraph("--\n-*-", 0)}},
        {"no setext heading", "para\n---", {Block::paragraph("para", 0), Block::rule(1)}},
        {"quote lines join", "> a\n>b\nplain", {Block::quote("a\nb", 0), Block::paragraph("plain", 2)}},
        {"nested quote marker stays", "> > x", {Block::quote("> x", 0)}},
        {"empty quote line", ">", {Block::quote("", 0)}},
        {"fenced code keeps indentation",
         "```js\n  a\n    b\n```\nafter",
         {Block::code("js", "  a\n    b", 0), Block::paragraph("after", 4)}},
        {"other fence is content", "~~~\n```\n~~~", {Block::code("", "```", 0)}},
        {"unclosed fence runs to the end",
         "para\n``` json\nx",
         {Block::paragraph("para", 0), Block::code("json", "x", 1)}},
        {"four backticks", "````\nx\n```", {Block::code("`", "x", 0)}},
        {"table drops separators",
         "| a | b |\n|---|:-:|\n| 1 | 2 | 3 |",
         {Block::table({{"a", "b"}, {"1", "2", "3"}}, 0)}},
        {"lone separator", "|---|", {}},
        {"pipe without lead", "a | b", {Block::paragraph("a | b", 0)}},
        {"paragraph then item",
         "intro\n\n- a",
         {Block::paragraph("intro", 0), Block::listItem(ListItem{0, std::nullopt, std::nullopt, "a", 2})}},
        {"empty", "", {}},
        {"blank lines only", "\n  \n\t", {}},
        {"heading between paragraphs",
         "a\n# H\nb",
         {Block::paragraph("a", 0), Block::heading(1, "H", 1), Block::paragraph("b", 2)}},
        {"trimmed paragraph lines", "  one  \ntwo", {Block::paragraph("one\ntwo", 0)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Markdown::blocks(c.text), c.expected) << c.name;
}

// Every string a block holds, in order, to change in place.
std::vector<QString*> textsOf(QList<Block>& blocks) {
    std::vector<QString*> out;
    for (Block& b : blocks) {
        out.insert(out.end(), {&b.text, &b.language, &b.item.text});
        for (QStringList& row : b.rows)
            for (QString& cell : row) out.push_back(&cell);
    }
    return out;
}

// The texts of one reading share their storage: one changed in place, or kept after the others
// are gone, leaves every other as it was; and each ends with a terminator like any string.
TEST(MarkdownBlocks, TextsStayApartWhenChangedOrKept) {
    const QString note = QStringLiteral(
        "# Title #\n  one  \ntwo\n- [x] task\n> q\n>\n```js\ncode\n```\n| a | b |\n|---|\n|c|\n~~~\nlast");
    const QList<Block> expected = {
        Block::heading(1, "Title", 0),
        Block::paragraph("one\ntwo", 1),
        Block::listItem(ListItem{0, std::nullopt, true, "task", 3}),
        Block::quote("q\n", 4),
        Block::code("js", "code", 6),
        Block::table({{"a", "b"}, {"c"}}, 9),
        Block::code("", "last", 12),
    };
    QList<Block> read = Markdown::blocks(note);
    ASSERT_EQ(read, expected);
    QStringList values;
    for (QString* t : textsOf(read)) {
        values.append(QString(t->constData(), t->size()));  // a copy of its own
        EXPECT_EQ(t->utf16()[t->size()], 0) << t->toStdString();
    }
    for (size_t k = 0; k < size_t(values.size()); ++k) {
        QList<Block> blocks = Markdown::blocks(note);
        const std::vector<QString*> texts = textsOf(blocks);
        texts[k]->append(u"!!");
        if (!texts[k]->isEmpty()) (*texts[k])[0] = u'@';
        for (size_t n = 0; n < texts.size(); ++n)
            if (n != k) EXPECT_EQ(*texts[n], values[qsizetype(n)]) << "after changing text " << k;
    }
    QString kept;
    {
        const QList<Block> blocks = Markdown::blocks(note);
        kept = blocks[1].text;
    }
    kept.append(QString(200, u'x'));
    EXPECT_EQ(kept, "one\ntwo" + QString(200, u'x'));

    Markdown::InlineText runs = Markdown::inlineText("a **b** c");
    ASSERT_EQ(runs.size(), 3);
    runs[0].text.append(u"!!");
    EXPECT_EQ(runs[0].text, "a !!");
    EXPECT_EQ(runs[1].text, "b");
    EXPECT_EQ(runs[2].text, " c");
}

TEST(MarkdownTasks, ToggleEditsAndProgress) {
    using E = std::optional<Markdown::TaskEdit>;
    EXPECT_EQ(Markdown::toggleTask("- [ ] a", 0), E({3, 1, "x"}));
    EXPECT_EQ(Markdown::toggleTask("- [X] a", 0), E({3, 1, " "}));
    EXPECT_EQ(Markdown::toggleTask("- [] a", 0), E({3, 0, "x"}));
    EXPECT_EQ(Markdown::toggleTask("x\n  - [x] b", 1), E({7, 1, " "}));
    EXPECT_EQ(Markdown::toggleTask("- plain", 0), std::nullopt);
    EXPECT_EQ(Markdown::toggleTask("paragraph", 0), std::nullopt);
    EXPECT_EQ(Markdown::toggleTask("- [ ] a", 1), std::nullopt);
    // UTF-16 offsets: an emoji before the list counts two units.
    EXPECT_EQ(Markdown::toggleTask("😀\n- [ ] a", 1), E({6, 1, "x"}));

    EXPECT_EQ(Markdown::taskProgress("- [x] a\n- [ ] b\n* c"), (Markdown::TaskProgress{1, 2}));
    EXPECT_EQ(Markdown::taskProgress("```\n- [x] in code\n```"), (Markdown::TaskProgress{1, 1}));
}

TEST(MarkdownInline, EmphasisCodeLinksAndBareLinks) {
    using R = Markdown::InlineRun;
    const auto runs = Markdown::inlineText("a **b** _c_ `d*` ~~e~~ [f](https://x.org)");
    const Markdown::InlineText expected = {
        R{"a ", false, false, false, false, {}}, R{"b", false, true, false, false, {}},
        R{" ", false, false, false, false, {}},  R{"c", true, false, false, false, {}},
        R{" ", false, false, false, false, {}},  R{"d*", false, false, true, false, {}},
        R{" ", false, false, false, false, {}},  R{"e", false, false, false, true, {}},
        R{" ", false, false, false, false, {}},  R{"f", false, false, false, false, "https://x.org"},
    };
    EXPECT_EQ(runs, expected);

    // Unbalanced and intraword markers stay as written; line feeds and runs of blanks are kept.
    EXPECT_EQ(Markdown::plainInline("2 * 3 and snake_case_name **open"), "2 * 3 and snake_case_name **open");
    EXPECT_EQ(Markdown::plainInline("a\n  b"), "a\n  b");
    EXPECT_EQ(Markdown::plainInline("\\*not em\\*"), "*not em*");
}

// Openers after one that found no closer: where the first one's search passed, theirs find
// none either; where it went by inside what it took for code, they still find theirs.
TEST(MarkdownInline, OpenersAfterAnUnclosedOneFindTheirOwnClosers) {
    const auto emphasised = [](const QString& text) {
        QString out;
        for (const Markdown::InlineRun& run : Markdown::inlineText(text))
            if (run.emphasis) out += run.text;
        return out;
    };
    EXPECT_EQ(emphasised("*a *b *c* d"), "a *b *c");
    EXPECT_EQ(emphasised("*a [x`](https://u.io) *b* `"), "b");
    EXPECT_EQ(emphasised("*a <https://x.io/`> *b* `"), "b");
}

// Openers that find no closer each looked to the end of the text: a note of them alone once took
// the square of its length to style (bench/notes_markdown.cpp measures it). What it says is all
// there; emphasis openers learn where no closer is, so a text of them is styled in full within
// the linear budget, and for the others the reading says where it stopped styling.
TEST(MarkdownInline, HostileTextsAreReadWholeAndSayWhereTheyWereCut) {
    QString ticks;  // backtick runs of every length, none closed
    for (int n = 1; ticks.size() < 1'000'000; ++n) ticks += QString(n, u'`') + u' ';
    const struct {
        const char* name;
        QString text;
        bool cut;
    } hostile[] = {
        {"unclosed brackets", QString(1'000'000, u'['), true},
        {"unclosed emphasis", QStringLiteral("*a ").repeated(300'000), false},
        {"unclosed emphasis of every kind", QStringLiteral("*a **b _c __d ~~e ").repeated(50'000), false},
        {"angle brackets before one close", QString(500'000, u'<') + u'>', true},
        {"unclosed link targets", QStringLiteral("[a](").repeated(250'000), true},
        {"code spans of every length", ticks, true},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.name);
        bool cut = !c.cut;
        const Markdown::InlineText runs = Markdown::inlineText(c.text, &cut);
        EXPECT_EQ(cut, c.cut);
        QString shown;
        for (const Markdown::InlineRun& run : runs) shown += run.text;
        EXPECT_EQ(shown, c.text) << "nothing of the text is lost";
    }

    // A long paragraph of ordinary markup is styled to its end.
    bool cut = true;
    const auto runs = Markdown::inlineText(QStringLiteral("word **bold** `code` ").repeated(20'000), &cut);
    EXPECT_FALSE(cut);
    ASSERT_EQ(runs.size(), 80'001);
    EXPECT_TRUE(runs[runs.size() - 2].code);
}

TEST(MarkdownInline, PlainTextOfLinks) {
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {"see [docs](https://d.io/x)", "see docs (https://d.io/x)"},
        {"go to https://example.com/a.", "go to https://example.com/a."},
        {"[https://a.io](https://a.io)", "https://a.io"},
        {"mail <me@example.com>", "mail me@example.com"},
        {"<https://auto.link>", "https://auto.link"},
        {"(https://in.parens)", "(https://in.parens)"},
        {"***both***", "both"},
    };
    for (const Case& c : cases) EXPECT_EQ(Markdown::plainInline(c.in), c.out) << c.in.toStdString();

    // Bare links end before trailing punctuation and are not found after "(" or "]".
    auto linkOf = [](const QString& text) {
        for (const auto& run : Markdown::inlineText(text))
            if (!run.link.isEmpty()) return run.link;
        return QString();
    };
    EXPECT_EQ(linkOf("visit https://example.com/path?q=1, then"), "https://example.com/path?q=1");
    EXPECT_EQ(linkOf("say \"https://q.io/x\""), "https://q.io/x");
    EXPECT_EQ(linkOf("(https://in.parens)"), "");
    EXPECT_EQ(linkOf("nothttps://x.io"), "");
}

TEST(MarkdownInline, BareLinksLaidOverStyledRuns) {
    using R = Markdown::InlineRun;
    struct Case {
        QString in;
        Markdown::InlineText out;
    };
    const QString ax = QStringLiteral("https://a.io/x");
    const Case cases[] = {
        // A link crossing styles keeps each style and links every piece.
        {"see https://**a**.io/x and more",
         {R{"see ", false, false, false, false, {}}, R{"https://", false, false, false, false, ax},
          R{"a", false, true, false, false, ax}, R{".io/x", false, false, false, false, ax},
          R{" and more", false, false, false, false, {}}}},
        // Two bare links in one run.
        {"a https://x.io b https://y.io",
         {R{"a ", false, false, false, false, {}},
          R{"https://x.io", false, false, false, false, "https://x.io"},
          R{" b ", false, false, false, false, {}},
          R{"https://y.io", false, false, false, false, "https://y.io"}}},
        // A bare link running on past a written link takes it over; the pieces join again.
        {"[https://a.io](https://b.io)/x", {R{ax, false, false, false, false, ax}}},
        // The visible text is what is read: a scheme split by emphasis still starts a link.
        {"h*t*tp://a.io/x",
         {R{"h", false, false, false, false, "http://a.io/x"},
          R{"t", true, false, false, false, "http://a.io/x"},
          R{"tp://a.io/x", false, false, false, false, "http://a.io/x"}}},
        // An escaped character joins the plain text around it in one run.
        {"a\\*b https://a.io/x",
         {R{"a*b ", false, false, false, false, {}}, R{ax, false, false, false, false, ax}}},
        // Wholly inside one written link: the written target stays.
        {"[https://a.io/x](https://b.io) c",
         {R{ax, false, false, false, false, "https://b.io"}, R{" c", false, false, false, false, {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Markdown::inlineText(c.in), c.out) << c.in.toStdString();
}

TEST(MarkdownPlainText, WholeNotes) {
    EXPECT_EQ(Markdown::plainText("# T\n\n- a\n- b\n\ntext"), "T\n\n• a\n• b\n\ntext\n");
    EXPECT_EQ(Markdown::plainText("---"), "———\n");
    EXPECT_EQ(Markdown::plainText("| a | b |"), "a\tb\n");
    EXPECT_EQ(Markdown::plainText("- [x] done\n- [ ] open\n3) three\n  - sub"),
              "☑ done\n☐ open\n3. three\n  • sub\n");
    EXPECT_EQ(Markdown::plainText("> q1\n> q2"), "  q1\n  q2\n");
    EXPECT_EQ(Markdown::plainText("```sh\nls *\n```"), "ls *\n");
    EXPECT_EQ(Markdown::plainText(""), "");
}

TEST(MarkdownPrintLayout, BlocksBecomeStyledParagraphs) {
    QTextDocument document;
    Markdown::attributed(document, "# Head\n\n- [x] done\n\n## Next\n\n---\n\n| a | b | c | d |", 12);
    const QStringList expectedText = {"Head", "☑\tdone", "Next", QString(36, QChar(0x2500)), "a\tb\tc\td"};
    QStringList texts;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) texts.append(b.text());
    EXPECT_EQ(texts, expectedText);

    QTextBlock head = document.begin();
    EXPECT_EQ(head.blockFormat().topMargin(), 0);  // the first block has no space above
    EXPECT_DOUBLE_EQ(head.blockFormat().bottomMargin(), 4.8);
    EXPECT_DOUBLE_EQ(head.begin().fragment().charFormat().font().pointSizeF(), 21);
    QTextBlock item = head.next();
    EXPECT_EQ(item.blockFormat().leftMargin(), 18);
    EXPECT_EQ(item.blockFormat().textIndent(), -18);
    // The marker is never struck through; the done text is.
    QTextBlock::iterator it = item.begin();
    EXPECT_FALSE(it.fragment().charFormat().fontStrikeOut());
    ++it;
    EXPECT_TRUE(it.fragment().charFormat().fontStrikeOut());
    QTextBlock next = item.next();
    EXPECT_DOUBLE_EQ(next.blockFormat().topMargin(), 9.6);
    QTextBlock table = next.next().next();
    const auto stops = table.blockFormat().tabPositions();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[2].position, 390);

    Markdown::attributed(document, "", 12);
    EXPECT_TRUE(document.toPlainText().isEmpty());
}

// Bare addresses as a pattern engine and the URL parser find them: the scanner must agree on
// texts made of the pieces where the rules meet (schemes, brackets, trailing punctuation,
// Unicode spaces and letters, pairs and lone halves of surrogates, ports, escapes, labels).
TEST(MarkdownLinks, BareLinksAgreeWithThePatternAndTheUrlParser) {
    const QRegularExpression pattern(QStringLiteral("(?<![(<\\]])\\bhttps?://[^\\s<>()]+[^\\s<>().,;:!?'\"]"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    const QStringList pieces = {
        "http://", "https://", "h",   "ttp", ":",   "/",  "a",    "b.io", "x.com",  ".",      ",",
        ";",       "!",        "'",   "\"",  "(",   ")",  "<",    ">",    "]",      "[",      " ",
        "\n",      "é",        "_",   "1",   "%2F", "%z", "#",    "@",    ":80",    ":99999", "-",
        "xn--",    "..",       "a-",  "|",   "{",   "~",  "?q=1", "😀",    "\u00A0", "\u180E", "\u2028",
        "\u3000",  "\u0301",   "A.B", "0.1", "&",   "=",  "\\",   "*"};
    std::mt19937 random(3);
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        for (int k = 0, n = 1 + int(random() % 24); k < n; ++k) text += pieces[int(random() % pieces.size())];
        // Most texts hold a scheme somewhere, at least.
        if (round % 4 != 0) text.insert(int(random() % text.size()), round % 2 ? "https://" : "http://");
        if (round % 50 == 0) text.insert(int(random() % text.size()), QChar(0xD800));  // a lone half
        QList<std::pair<qsizetype, qsizetype>> expected;
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (QUrl(m.captured(), QUrl::StrictMode).isValid())
                expected.append({m.capturedStart(), m.capturedEnd()});
        }
        found += int(expected.size());
        ASSERT_EQ(Markdown::bareLinks(text), expected) << text.toStdString();
    }
    EXPECT_GT(found, 300);  // compared on addresses, not only on texts without one
}

TEST(MarkdownLinks, OnlyWebAndMailOpenWithoutAsking) {
    EXPECT_TRUE(Markdown::opensWithoutAsking("https://a.io"));
    EXPECT_TRUE(Markdown::opensWithoutAsking("HTTP://a.io"));
    EXPECT_TRUE(Markdown::opensWithoutAsking("mailto:me@x.io"));
    EXPECT_FALSE(Markdown::opensWithoutAsking("file:///etc/passwd"));
    EXPECT_FALSE(Markdown::opensWithoutAsking("javascript:alert(1)"));
    EXPECT_FALSE(Markdown::opensWithoutAsking("relative/path"));
}

TEST(MarkdownListLayout, NestedItemTextHangsOneStepRightOfItsParent) {
    // Where each item's text starts on its first line and on its wrapped second line.
    auto starts = [](QTextDocument& document) {
        document.setTextWidth(240);
        document.size();  // lays out every block
        QList<std::pair<double, double>> out;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
            const int tab = int(b.text().indexOf(u'\t'));
            if (tab < 0 || b.layout()->lineCount() < 2) continue;
            const QTextLine first = b.layout()->lineAt(0), second = b.layout()->lineAt(1);
            out.append({first.cursorToX(tab + 1), second.cursorToX(second.textStart())});
        }
        return out;
    };
    const QString text =
        "- top level item whose words wrap onto a second line\n"
        "  - nested item whose words wrap onto a second line too";
    QTextDocument print;
    Markdown::attributed(print, text, 12);
    MarkdownStyle style;
    style.fontSize = 13;
    QTextDocument preview;
    MarkdownPreview::render(preview, Markdown::blocks(text), style, false);
    for (QTextDocument* document : {&print, &preview}) {
        const auto lines = starts(*document);
        ASSERT_EQ(lines.size(), 2);
        for (const auto& [first, wrapped] : lines) EXPECT_NEAR(first, wrapped, 0.5);
        EXPECT_NEAR(lines[1].first - lines[0].first, 18, 0.5);
    }
}

}  // namespace
}  // namespace quillmar
