#include "Features/CommandBar/Engine/CommandRanker.h"
#include "Features/CommandBar/Engine/EmojiIndex.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Platform/Secrets/Keyring.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

CommandCandidate make(QString id, CommandSource source, QString title, QStringList keywords = {}) {
    CommandCandidate c;
    c.id = std::move(id);
    c.source = source;
    c.title = std::move(title);
    c.keywords = std::move(keywords);
    c.learns = true;
    return c;
}

CommandRanker::Input input(QString query, std::vector<CommandCandidate> candidates,
                           CommandScope scope = CommandScope::all) {
    CommandRanker::Input in;
    in.query = std::move(query);
    in.scope = scope;
    in.candidates = std::move(candidates);
    in.now = kNow;
    in.selectionTitle = u"Selected text"_s;
    return in;
}

QStringList sectionIDs(const std::vector<CommandSection>& sections) {
    QStringList ids;
    for (const auto& s : sections) ids.append(s.id);
    return ids;
}

const CommandResult* find(const std::vector<CommandSection>& sections, const QString& id) {
    for (const auto& s : sections)
        for (const auto& r : s.results)
            if (r.candidate.id == id) return &r;
    return nullptr;
}

TEST(CommandRanker, SectionsInOrderWithTopHitAnswersAndWeb) {
    auto in = input(u"saf"_s, {make(u"file:/a/safe.txt"_s, CommandSource::files, u"safe.txt"_s),
                               make(u"app:safari"_s, CommandSource::apps, u"Safari"_s),
                               make(u"app:notes"_s, CommandSource::apps, u"Notes"_s)});
    in.answers = {make(u"answer:calc"_s, CommandSource::answer, u"5"_s)};
    in.fallbacks = {make(u"web:search"_s, CommandSource::web, u"Search Google"_s)};
    const auto sections = CommandRanker::rank(in);
    EXPECT_EQ(sectionIDs(sections), (QStringList{u"answer"_s, u"top"_s, u"files"_s, u"web"_s}));
    EXPECT_EQ(sections[1].results.front().candidate.id, u"app:safari"_s);
    EXPECT_EQ(sections[0].results.front().score, 10);
    EXPECT_EQ(sections[3].results.front().score, 0);
    // Outside "all" there are no answers, top hit or web section.
    in.scope = CommandScope::apps;
    EXPECT_EQ(sectionIDs(CommandRanker::rank(in)), QStringList{u"apps"_s});
}

TEST(CommandRanker, FiltersThresholdsAndDuplicates) {
    // Emoji only in their scope; menus need two characters in "all".
    const std::vector<CommandCandidate> list = {make(u"emoji:x"_s, CommandSource::emoji, u"Grinning face"_s),
                                                make(u"menu:1"_s, CommandSource::menus, u"Go"_s),
                                                make(u"app:a"_s, CommandSource::apps, u"Grep"_s),
                                                make(u"app:a"_s, CommandSource::apps, u"G"_s)};
    auto sections = CommandRanker::rank(input(u"g"_s, list));
    EXPECT_FALSE(find(sections, u"emoji:x"_s));
    EXPECT_FALSE(find(sections, u"menu:1"_s));
    ASSERT_TRUE(find(sections, u"app:a"_s));
    EXPECT_EQ(find(sections, u"app:a"_s)->candidate.title, u"Grep"_s);  // the first of a duplicated id wins
    EXPECT_TRUE(find(CommandRanker::rank(input(u"g"_s, list, CommandScope::menus)), u"menu:1"_s));
    EXPECT_TRUE(find(CommandRanker::rank(input(u"go"_s, list)), u"menu:1"_s));
    EXPECT_TRUE(find(CommandRanker::rank(input(u"gri"_s, list, CommandScope::emoji)), u"emoji:x"_s));
    // A query of spaces is the empty layout; nothing active and no suggestions: nothing.
    EXPECT_TRUE(CommandRanker::rank(input(u"  \t"_s, list)).empty());
}

// What the bar shows: each section's results, in order, with their scores and highlights.
QStringList shown(const std::vector<CommandSection>& sections) {
    QStringList rows;
    for (const auto& s : sections)
        for (const auto& r : s.results) {
            QStringList at;
            for (int p : r.matches) at.append(QString::number(p));
            rows.append(u"%1 %2 %3 %4 [%5]"_s.arg(s.id, r.candidate.id, r.candidate.title)
                            .arg(r.score, 0, 'g', 17)
                            .arg(at.join(u',')));
        }
    return rows;
}

TEST(CommandRanker, ALongListRanksAsItsMatchesAlone) {
    // Tens of thousands of candidates are scored in slices: spread over them, the matches must
    // rank exactly as they do alone. Among them an id met again later with a better title (the
    // first still wins), equal titles in different slices (the earlier first), more matches of
    // a source than it shows, and a keyword match.
    std::vector<CommandCandidate> matches;
    const CommandSource sources[] = {CommandSource::apps, CommandSource::files, CommandSource::clipboard,
                                     CommandSource::actions};
    for (int i = 0; i < 48; ++i)
        matches.push_back(make(u"m:%1"_s.arg(i), sources[i % 4],
                               i % 6 == 0 ? u"Report"_s : u"the weekly report %1"_s.arg(i)));
    matches.push_back(make(u"m:7"_s, CommandSource::clipboard, u"Rep"_s));
    matches.push_back(make(u"m:kw"_s, CommandSource::apps, u"Writer"_s, {u"Reports"_s}));
    std::vector<CommandCandidate> all;
    for (size_t i = 0, next = 0; i < 30000; ++i) {
        all.push_back(make(u"f:%1"_s.arg(i), sources[i % 4], u"xyz filler %1"_s.arg(i)));
        if (i % 600 == 0 && next < matches.size()) all.push_back(matches[next++]);
    }
    for (CommandScope scope : {CommandScope::all, CommandScope::clipboard}) {
        const QStringList alone = shown(CommandRanker::rank(input(u"rep"_s, matches, scope)));
        ASSERT_FALSE(alone.isEmpty());
        EXPECT_EQ(shown(CommandRanker::rank(input(u"rep"_s, all, scope))), alone);
    }
}

// A fixed random list of every kind the matcher reads differently: ASCII and accented titles,
// a carriage return, keywords, repeated ids, dates (one invalid), and what learns.
std::vector<CommandCandidate> mixedList(quint32 seed, int count) {
    QRandomGenerator random(seed);
    const QStringList words = {u"report"_s,  u"Terminal"_s, u"Café"_s, u"naïve"_s,         u"Settings"_s,
                               u"draft"_s,   u"REPO"_s,     u"cal"_s,  u"set-up"_s,        u"Ünïcode"_s,
                               u"meeting"_s, u"résumé"_s,   u"tm"_s,   u"line\r\nbreak"_s, u"x11"_s};
    const CommandSource sources[] = {CommandSource::apps,  CommandSource::files, CommandSource::clipboard,
                                     CommandSource::menus, CommandSource::emoji, CommandSource::actions};
    std::vector<CommandCandidate> list;
    for (int i = 0; i < count; ++i) {
        QString title = words[random.bounded(words.size())];
        for (int w = random.bounded(4); w > 0; --w) title += u' ' + words[random.bounded(words.size())];
        CommandCandidate c = make(u"c:%1"_s.arg(random.bounded(count)), sources[random.bounded(6)], title);
        if (random.bounded(3) == 0) c.keywords = {words[random.bounded(words.size())], u"report card"_s};
        if (random.bounded(4) == 0)
            c.date = random.bounded(5) ? kNow.addDays(-random.bounded(30)) : QDateTime();
        c.learns = random.bounded(2) == 0;
        c.boost = random.bounded(3) == 0 ? 0.1 : 0;
        c.isActive = random.bounded(5) == 0;
        list.push_back(std::move(c));
    }
    return list;
}

TEST(CommandRanker, APreparedListRanksAsThePlainOne) {
    // Typing on, deleting, other queries and scopes, and a list that changed (a new index):
    // the prepared list, alone or followed by plain candidates, ranks exactly as the plain list.
    const QStringList queries = {u"r"_s,  u"re"_s,     u"rep"_s,   u"repo"_s,    u"rep"_s,         u"r"_s,
                                 u"ca"_s, u"café"_s,   u"cafe"_s,  u"cal set"_s, u"tm"_s,          u"x1"_s,
                                 u"ü"_s,  u"resume"_s, u"break"_s, u"zzz"_s,     u"report card"_s, QString()};
    for (const quint32 seed : {1u, 2u}) {
        std::vector<CommandCandidate> list = mixedList(seed, 3000);
        if (seed == 2) list.erase(list.begin() + 100, list.begin() + 700);  // changed since
        const size_t split = list.size() * 2 / 3;
        const std::vector<CommandCandidate> head(list.begin(), list.begin() + qsizetype(split));
        const std::vector<CommandCandidate> tail(list.begin() + qsizetype(split), list.end());
        const auto whole = std::make_shared<const CandidateIndex>(list);
        const auto first = std::make_shared<const CandidateIndex>(head);
        // Its texts, read as bytes and passed over by their characters, score as the strings do.
        for (const QString& query : queries) {
            const auto prepared = CommandMatcher::prepare(query);
            const auto letters = CandidateIndex::lettersOf(prepared);
            for (size_t i = 0; i < list.size(); ++i) {
                ASSERT_EQ(whole->scoreTitle(prepared, letters, i),
                          CommandMatcher::score(prepared, list[i].title))
                    << list[i].title.toStdString() << " / " << query.toStdString();
                for (int k = 0; k < list[i].keywords.size(); ++k)
                    ASSERT_EQ(whole->scoreKeyword(prepared, letters, i, std::uint32_t(k)),
                              CommandMatcher::score(prepared, list[i].keywords[k]));
            }
        }
        for (CommandScope scope : {CommandScope::all, CommandScope::menus, CommandScope::emoji}) {
            for (const QString& query : queries) {
                auto plain = input(query, list, scope);
                plain.suggestions = {u"c:5"_s, u"c:2900"_s};
                for (int i = 0; i < 40; ++i)
                    plain.frecency.record(u"c:%1"_s.arg(i * 13), query.left(2), kNow.addDays(-i));
                const QStringList expected = shown(CommandRanker::rank(plain));
                SCOPED_TRACE((u"%1 %2 %3"_s.arg(seed).arg(int(scope)).arg(query)).toStdString());
                if (query == u"rep"_s && scope == CommandScope::all) EXPECT_FALSE(expected.isEmpty());
                auto prepared = plain;
                prepared.candidates.clear();
                prepared.index = whole;
                EXPECT_EQ(shown(CommandRanker::rank(prepared)), expected);
                prepared.index = first;
                prepared.candidates = tail;
                EXPECT_EQ(shown(CommandRanker::rank(prepared)), expected);
            }
        }
    }
}

TEST(CommandRanker, KeywordMatchesCountLessAndHighlightNothing) {
    auto sections = CommandRanker::rank(
        input(u"browser"_s, {make(u"app:f"_s, CommandSource::apps, u"Firefox"_s, {u"Web Browser"_s})}));
    const CommandResult* r = find(sections, u"app:f"_s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->matches.empty());
    const double keyword =
        CommandMatcher::match(CommandMatcher::prepare(u"browser"_s), u"Web Browser"_s)->score;
    EXPECT_NEAR(r->score, 0.86 * keyword, 1e-9);
}

TEST(CommandRanker, LearnedWeightHabitsAndRecency) {
    CommandCandidate learned = make(u"app:l"_s, CommandSource::apps, u"Terminal"_s);
    CommandCandidate stranger = learned;
    stranger.id = u"app:s"_s;
    stranger.learns = false;
    CommandCandidate dated = make(u"file:d"_s, CommandSource::files, u"Terminal"_s);
    dated.learns = false;
    dated.date = kNow;
    CommandCandidate old = dated;
    old.id = u"file:o"_s;
    old.date = kNow.addDays(-20);
    auto in = input(u"term"_s, {learned, stranger, dated, old});
    in.frecency.entries[u"app:l"_s] = {15, kNow, 15};
    in.frecency.entries[u"app:s"_s] = {15, kNow, 15};
    const auto sections = CommandRanker::rank(in);
    const double base = CommandMatcher::match(CommandMatcher::prepare(u"term"_s), u"Terminal"_s)->score;
    // Weight 15 gives the full 0.2; learns false gets nothing.
    EXPECT_NEAR(find(sections, u"app:l"_s)->score, base + 0.2, 1e-9);
    EXPECT_NEAR(find(sections, u"app:s"_s)->score, base, 1e-9);
    EXPECT_NEAR(find(sections, u"file:d"_s)->score, base * 0.74 + 0.08, 1e-9);
    EXPECT_NEAR(find(sections, u"file:o"_s)->score, base * 0.74, 1e-9);
    in.frecency.entries[u"app:l"_s] = {1, kNow, 1};
    EXPECT_NEAR(find(CommandRanker::rank(in), u"app:l"_s)->score, base + 0.05, 1e-9);
}

TEST(CommandRanker, CapsAndEmptyQueryLayouts) {
    std::vector<CommandCandidate> apps;
    for (int i = 0; i < 400; ++i) {
        auto c = make(u"app:%1"_s.arg(i), CommandSource::apps, u"Tool %1"_s.arg(i));
        c.isActive = i < 12;
        apps.push_back(c);
    }
    EXPECT_EQ(CommandRanker::rank(input(u"tool"_s, apps, CommandScope::apps)).front().results.size(), 120u);
    EXPECT_EQ(CommandRanker::rank(input(QString(), apps, CommandScope::apps)).front().results.size(), 300u);
    const auto all = CommandRanker::rank(input(u"tool"_s, apps));
    EXPECT_EQ(sectionIDs(all), (QStringList{u"top"_s, u"apps"_s}));
    EXPECT_EQ(all[1].results.size(), 6u);

    auto empty = input(QString(), apps);
    empty.suggestions = {u"app:3"_s, u"app:missing"_s, u"app:200"_s};
    empty.selectionActions = {make(u"selection:copy"_s, CommandSource::answer, u"Copy"_s)};
    const auto layout = CommandRanker::rank(empty);
    EXPECT_EQ(sectionIDs(layout), (QStringList{u"selection"_s, u"recent"_s, u"running"_s}));
    EXPECT_EQ(layout[0].title, u"Selected text"_s);
    EXPECT_EQ(layout[1].results.size(), 2u);
    // Running apps without the suggested one, at most ten.
    EXPECT_EQ(layout[2].results.size(), 10u);
    for (const auto& r : layout[2].results) EXPECT_NE(r.candidate.id, u"app:3"_s);
}

TEST(CommandRanker, TopHitNeedsTheThreshold) {
    // "ab" in a long title scores low: no top hit, the source section keeps it.
    auto c = make(u"file:x"_s, CommandSource::files, u"a long title about b"_s);
    const auto sections = CommandRanker::rank(input(u"ab"_s, {c}));
    for (const auto& s : sections) EXPECT_NE(s.id, u"top"_s);
}

// --- learning ---

TEST(CommandLearning, DecayHalvesEveryWeek) {
    CommandLearning book;
    book.record(u"app:x"_s, u"x"_s, kNow);
    EXPECT_NEAR(book.weight(u"app:x"_s, kNow.addDays(7)), 0.5, 1e-9);
    EXPECT_NEAR(book.weight(u"app:x"_s, kNow.addDays(14)), 0.25, 1e-9);
    EXPECT_NEAR(book.weight(u"app:x"_s, kNow.addDays(35)), 0.03125, 1e-9);
    EXPECT_TRUE(book.top(5, kNow.addDays(35)).isEmpty());
    EXPECT_NEAR(book.weight(u"app:x"_s, kNow.addDays(-3)), 1.0, 1e-9);  // a future update counts as now
    book.record(u"app:y"_s, u"y"_s, kNow);
    book.record(u"app:y"_s, u"y"_s, kNow);
    book.record(u"app:y"_s, u"y"_s, kNow);
    EXPECT_NEAR(book.weight(u"app:y"_s, kNow), 3, 1e-9);
    EXPECT_EQ(book.entries[u"app:y"_s].uses, 3);
    EXPECT_EQ(book.top(1, kNow), QStringList{u"app:y"_s});
}

TEST(CommandLearning, PrefixKeysAreFoldedAndBounded) {
    CommandLearning book;
    EXPECT_EQ(book.prefixKeys(u"Café Bar"_s), book.prefixKeys(u"cafebar"_s));
    EXPECT_EQ(book.prefixKeys(u"cafebar"_s).size(), 7);
    EXPECT_EQ(book.prefixKeys(u"ＡＢ"_s), book.prefixKeys(u"ab"_s));
    EXPECT_EQ(book.prefixKeys(QString(20, u'q')).size(), 16);
    EXPECT_TRUE(book.prefixKeys(u"  "_s).isEmpty());
    for (const QString& key : book.prefixKeys(u"ab"_s)) EXPECT_EQ(key.size(), 24);
    // Another key gives other digests.
    EXPECT_NE(CommandLearning().prefixKeys(u"ab"_s), book.prefixKeys(u"ab"_s));
    book.record(u"app:x"_s, u"   "_s, kNow);
    EXPECT_TRUE(book.habits.empty());
    EXPECT_EQ(book.entries.size(), 1u);
}

TEST(CommandLearning, HabitBonusesFollowTheExample) {
    CommandLearning book;
    for (int i = 0; i < 3; ++i) book.record(u"X"_s, u"saf"_s, kNow);
    book.record(u"Y"_s, u"saf"_s, kNow);
    auto bonus = book.habitBonuses(u"saf"_s, kNow);
    EXPECT_NEAR(bonus[u"X"_s], 0.45, 1e-9);
    EXPECT_NEAR(bonus[u"Y"_s], 0.075, 1e-9);
    bonus = book.habitBonuses(u"s"_s, kNow);
    EXPECT_NEAR(bonus[u"X"_s], 0.315, 1e-9);
    EXPECT_NEAR(bonus[u"Y"_s], 0.0525, 1e-9);
    // A habit recorded in the future is no stronger than one recorded now.
    CommandLearning future;
    for (int i = 0; i < 3; ++i) future.record(u"X"_s, u"saf"_s, kNow.addDays(30));
    EXPECT_NEAR(future.habitBonuses(u"saf"_s, kNow)[u"X"_s], 0.6 * 1.0, 1e-9);
    // Only the full query's own key counts.
    EXPECT_TRUE(book.habitBonuses(u"safx"_s, kNow).isEmpty());
}

TEST(CommandLearning, BoundsAreKept) {
    CommandLearning book;
    for (int i = 0; i < 5; ++i) book.record(u"r%1"_s.arg(i), u"p"_s, kNow.addSecs(i));
    const auto& habits = book.habits.at(book.prefixKeys(u"p"_s).front());
    EXPECT_EQ(habits.size(), 4u);
    EXPECT_TRUE(habits.count(u"r4"_s));  // the result just chosen stays
    // Five results so far; the 601st distinct one prunes to at most 450.
    for (int i = 0; i < 596; ++i) book.record(u"e%1"_s.arg(i), QString(), kNow);
    EXPECT_LE(book.entries.size(), 450u);
}

TEST(CommandLearning, StoredFormRoundTripsAndRejectsIncompleteRecords) {
    CommandLearning book;
    book.record(u"app:x"_s, u"abc"_s, kNow);
    const auto decoded = CommandLearning::decode(book.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, book);
    EXPECT_FALSE(CommandLearning::decode(R"({"entries":{},"habits":{}})"));
    EXPECT_FALSE(CommandLearning::decode("not json"));
    EXPECT_FALSE(CommandLearning::decode(
        R"({"entries":{"a":{"weight":"x","updated":0,"uses":1}},"habits":{},"secret":""})"));
}

// --- emoji ---

TEST(CommandEmojiIndex, EntriesFromTheSystemData) {
    const auto& all = CommandEmojiIndex::all();
    auto entry = [&](const QString& emoji) -> const CommandEmojiEntry* {
        for (const auto& e : all)
            if (e.emoji == emoji) return &e;
        return nullptr;
    };
    ASSERT_GT(all.size(), 1200u);
    const auto* smile = entry(u"\u263A\uFE0F"_s);
    ASSERT_TRUE(smile);
    EXPECT_EQ(smile->name, u"white smiling face"_s);
    const auto* grin = entry(u"😀"_s);
    ASSERT_TRUE(grin);
    EXPECT_EQ(grin->name, u"grinning face"_s);
    EXPECT_TRUE(grin->keywords.contains(u"grin"_s));
    ASSERT_TRUE(entry(u"\u2764\uFE0F"_s));
    EXPECT_TRUE(entry(u"\u2764\uFE0F"_s)->keywords.contains(u"red heart"_s));
    const auto* japan = entry(u"🇯🇵"_s);
    ASSERT_TRUE(japan);
    EXPECT_EQ(japan->name, u"flag japan"_s);
    EXPECT_EQ(japan->keywords.front(), u"jp"_s);
    const auto* fire = entry(u"\u2764\uFE0F\u200D🔥"_s);
    ASSERT_TRUE(fire);
    EXPECT_EQ(fire->name, u"heart on fire"_s);
    QSet<QString> seen;
    for (const auto& e : all) {
        EXPECT_FALSE(e.emoji == u"🏻"_s || e.emoji == u"🦰"_s) << "modifier listed alone";
        seen.insert(e.emoji);
    }
    EXPECT_EQ(seen.size(), qsizetype(all.size()));
    EXPECT_EQ(CommandEmojiIndex::popular().size(), 48);
}

}  // namespace

// --- the learning key in the keyring ---

namespace {

/// A keyring client that keeps secrets in a folder: "store" reads the secret
/// from its input, "lookup" prints it; with `broken` it fails as a client does
/// when no secret store answers.
class LearningKeyringTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        client = root() + u"/secret-tool"_s;
        writeClient(false);
        Platform::Keyring::shared().setClientPath(client);
    }
    void TearDown() override {
        Platform::Keyring::shared().setClientPath({});
        QuillmarTest::TearDown();
    }
    void writeClient(bool broken) {
        QFile f(client);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString folder = root() + u"/keyring"_s;
        f.write(broken ? QByteArray("#!/bin/sh\necho 'Cannot reach the secret service' >&2\nexit 1\n")
                       : QStringLiteral("#!/bin/sh\nmkdir -p %1\ncase \"$1\" in\n"
                                        "store) shift; cat > \"%1/$3-$5\" ;;\n"
                                        "lookup) cat \"%1/$3-$5\" 2>/dev/null || exit 1 ;;\nesac\n")
                             .arg(folder)
                             .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QByteArray stored() { return defaults().data(CommandLearningStore::key).value_or(QByteArray()); }

    QString client;
};

}  // namespace

TEST_F(LearningKeyringTest, TheKeyMovesToTheKeyringAndComesBackFromIt) {
    // An older record keeps its key in the file; with a keyring the key moves there.
    CommandLearning old;
    old.record(u"app:x"_s, u"zed"_s, kNow);
    defaults().set(CommandLearningStore::key, old.encode());
    {
        CommandLearningStore store(defaults());
        ASSERT_TRUE(test::waitUntil([&] { return store.keyInKeyring(); }));
        store.flush();
        EXPECT_FALSE(stored().contains("secret"));
        EXPECT_TRUE(stored().contains("\"keyring\":true"));
    }
    // The next start fetches it, and the habit is still read.
    CommandLearningStore again(defaults());
    EXPECT_TRUE(again.book.habitBonuses(u"zed"_s, kNow).isEmpty());  // not before the key arrived
    ASSERT_TRUE(test::waitUntil([&] { return again.keyInKeyring(); }));
    EXPECT_EQ(again.book.secret, old.secret);
    EXPECT_TRUE(again.book.habitBonuses(u"zed"_s, kNow).contains(u"app:x"_s));
}

TEST_F(LearningKeyringTest, ALostKeyDropsOnlyTheHabitsAndNoKeyringKeepsTheKeyInTheFile) {
    CommandLearning book;
    book.record(u"app:x"_s, u"zed"_s, kNow);
    defaults().set(CommandLearningStore::key, book.encode(true));  // its key was in a keyring now gone
    writeClient(true);
    CommandLearningStore store(defaults());
    ASSERT_TRUE(test::waitUntil([&] { return !store.book.secret.isEmpty(); }));
    EXPECT_TRUE(store.book.habits.empty());
    EXPECT_EQ(store.book.entries.count(u"app:x"_s), 1u);
    EXPECT_FALSE(store.keyInKeyring());
    store.flush();
    const auto reread = CommandLearning::decode(stored());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->secret, store.book.secret);
}

TEST_F(LearningKeyringTest, ADamagedRecordIsKeptAsideAndToldNotDropped) {
    test::StoreNotices notices;
    const QByteArray damaged = R"({"entries":{"app:x":{"weight":"heavy"}})";
    defaults().set(CommandLearningStore::key, damaged);
    CommandLearningStore store(defaults());
    EXPECT_TRUE(store.book.entries.empty());
    EXPECT_EQ(defaults().data(CommandLearningStore::key + u".unreadable"_s), damaged);
    const auto told = notices.setAside(CommandLearningStore::storeName);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->lost, u"The command bar starts learning your choices afresh."_s);
    // The first save replaces the record; the copy stays.
    store.book.record(u"app:y"_s, u"y"_s, kNow);
    store.scheduleSave();
    store.flush();
    EXPECT_TRUE(CommandLearning::decode(stored()).has_value());
    EXPECT_EQ(defaults().data(CommandLearningStore::key + u".unreadable"_s), damaged);
}
