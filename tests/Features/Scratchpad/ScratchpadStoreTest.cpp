#include "Features/Scratchpad/ScratchpadStore.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Note = ScratchpadStore::Note;

class ScratchpadStoreTest : public test::QuillmarTest {
protected:
    test::StoreNotices notices;
    QString path() const { return root() + QStringLiteral("/notes/scratchpad.json"); }
    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile() {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static Note note(const QString& body, double updated, bool pinned = false) {
        return Note{QUuid::createUuid(), body, updated, updated, pinned};
    }
};

TEST(ScratchpadNote, Titles) {
    struct Case {
        QString body, title;
    };
    const Case cases[] = {
        {"## Word ##", "Word"},
        {"- [x] two words", "two words"},
        {"> quoted", "quoted"},
        {"a `code` b", "a code b"},
        {"\n\n  first line \nsecond", "first line"},
        {"", "New note"},
        {"###", "New note"},
        {QString(70, u'a'), QString(60, u'a') + "…"},
        {QString(60, u'a'), QString(60, u'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(Note::title(c.body), c.title) << c.body.toStdString();
    // Graphemes, not UTF-16 units: 61 flags keep 60 of them whole.
    QString flags;
    for (int i = 0; i < 61; ++i) flags += QStringLiteral("🇫🇷");
    EXPECT_EQ(Note::title(flags), flags.left(60 * 4) + "…");
}

TEST(ScratchpadNote, PreviewAndWords) {
    Note n = Note::fresh("title\n\n  **second** line  \nthird");
    EXPECT_EQ(n.preview(), "**second** line");
    EXPECT_EQ(n.wordCount(), 4);
    EXPECT_EQ(Note::fresh("one").preview(), "");
    EXPECT_EQ(Note::fresh("").wordCount(), 0);
    EXPECT_EQ(Note::fresh(" a\tb\nc ").wordCount(), 3);
}

TEST(ScratchpadCodec, DecodesBothFormsAndRejectsDamage) {
    const QByteArray doc = R"({ "version" : 7,
        "selection": null, "openTabs": ["0F8FAD5B-D9CB-469F-A165-70867728950E"],
        "extra": 1,
        "notes": [{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","body":"x","updated":10.5}]})";
    const auto decoded = ScratchpadStore::decode(doc);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->version, 7);
    EXPECT_FALSE(decoded->selection);
    ASSERT_EQ(decoded->notes.size(), 1);
    EXPECT_EQ(decoded->notes[0].created, 10.5);  // created falls back to updated
    EXPECT_FALSE(decoded->notes[0].pinned);

    const auto bare = ScratchpadStore::decode(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","body":"a"},
                                                  {"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","body":"b"}])");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->version, 2);
    EXPECT_EQ(bare->openTabs, QList<QUuid>{bare->notes[0].id});
    EXPECT_EQ(bare->selection, bare->notes[0].id);
    const auto empty = ScratchpadStore::decode("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->openTabs.isEmpty());
    EXPECT_FALSE(empty->selection);

    for (const QByteArray& bad :
         {QByteArray(""), QByteArray("\"text\""), QByteArray("12"),
          QByteArray(R"({"notes":[],"openTabs":[]})"), QByteArray(R"([{"body":"no id"}])"),
          QByteArray(R"([{"id":"not-a-uuid","body":"x"}])"),
          QByteArray(
              R"({"version":2,"notes":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}],"openTabs":[]})")})
        EXPECT_FALSE(ScratchpadStore::decode(bad)) << bad.toStdString();
}

TEST(ScratchpadCodec, EncodesSortedDeterministicAndRoundTrips) {
    ScratchpadStore::Document d;
    d.notes = {Note{QUuid::createUuid(), "body \"quoted\" ✓", 123.456789, 100.25, true}};
    d.openTabs = {d.notes[0].id};
    const QByteArray bytes = *ScratchpadStore::encode(d);
    EXPECT_EQ(bytes, *ScratchpadStore::encode(d));
    EXPECT_FALSE(bytes.contains("selection"));
    EXPECT_TRUE(bytes.startsWith(R"({"notes":[{"body":)"));
    EXPECT_LT(bytes.indexOf("\"openTabs\""), bytes.indexOf("\"version\""));
    EXPECT_TRUE(bytes.contains(d.notes[0].id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    EXPECT_EQ(ScratchpadStore::decode(bytes), d);
    d.selection = d.notes[0].id;
    EXPECT_EQ(ScratchpadStore::decode(*ScratchpadStore::encode(d)), d);
}

TEST_F(ScratchpadStoreTest, WriterMakesPrivateFilesAndLeavesNoTemporary) {
    ASSERT_TRUE(ScratchpadStore::write("abc", path()));
    EXPECT_EQ(readFile(), "abc");
    const auto ownerGroupOther = QFileDevice::Permissions(0x7077);  // the user bits repeat the owner's
    EXPECT_EQ(QFileInfo(path()).permissions() & ownerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ScratchpadStoreTest, FirstStartHasOneEmptyNoteAndWritesNothing) {
    ScratchpadStore store(path());
    ASSERT_EQ(store.notes().size(), 1);
    EXPECT_EQ(Note::title(store.notes()[0].body), "New note");
    EXPECT_EQ(store.openTabs(), QList<QUuid>{store.notes()[0].id});
    EXPECT_EQ(store.selection(), store.notes()[0].id);
    store.flush();
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(store.saveProblem());
}

TEST_F(ScratchpadStoreTest, DamagedFileIsKeptAndNothingIsSaved) {
    for (const QByteArray& damaged : {QByteArray(""), QByteArray("{not json")}) {
        test::StoreNotices notices;
        writeFile(damaged);
        ScratchpadStore store(path());
        const auto told = notices.setAside(ScratchpadStore::storeName);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->copy, path());  // kept where it is
        EXPECT_EQ(told->lost,
                  "Your notes start empty, and changes aren't saved until Quillmar starts again.");
        EXPECT_TRUE(store.loadFailed());
        EXPECT_EQ(store.saveProblem(),
                  "Your notes file couldn't be read, so changes won't be saved this session.");
        ASSERT_EQ(store.notes().size(), 1);
        store.update(store.notes()[0].id, "typed anyway");
        store.add("more");
        store.save(true);
        store.flush();
        EXPECT_EQ(readFile(), damaged);
        EXPECT_EQ(store.writes(), 0);
    }
}

TEST_F(ScratchpadStoreTest, BareArrayLoadsAndSavesAsDocument) {
    writeFile(R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","body":"old"}])");
    ScratchpadStore store(path());
    EXPECT_EQ(store.openTabs().size(), 1);
    store.update(store.notes()[0].id, "new");
    ASSERT_TRUE(store.isSavePending());
    store.flush();
    const auto saved = ScratchpadStore::decode(readFile());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->version, 2);
    EXPECT_EQ(saved->notes[0].body, "new");
    EXPECT_TRUE(readFile().startsWith("{"));
}

TEST_F(ScratchpadStoreTest, MissingTabsAndSelectionAreRepaired) {
    ScratchpadStore::Document d;
    d.notes = {note("older", 10), note("newer", 20)};
    d.openTabs = {QUuid::createUuid()};
    d.selection = QUuid::createUuid();
    writeFile(*ScratchpadStore::encode(d));
    ScratchpadStore store(path());
    EXPECT_EQ(store.openTabs(), QList<QUuid>{d.notes[1].id});
    EXPECT_EQ(store.selection(), d.notes[1].id);
    EXPECT_FALSE(store.isSavePending());  // loading schedules nothing
}

TEST_F(ScratchpadStoreTest, TabsOpenCloseMoveAndCap) {
    ScratchpadStore store(path());
    const QUuid first = store.notes()[0].id;
    QList<QUuid> ids{first};
    for (int i = 0; i < 11; ++i) ids.append(store.add(QString::number(i)).id);
    ASSERT_EQ(store.openTabs().size(), 12);
    // Adding a thirteenth closes the leftmost tab and appends.
    const QUuid extra = store.add("extra").id;
    EXPECT_EQ(store.openTabs().size(), 12);
    EXPECT_FALSE(store.openTabs().contains(first));
    EXPECT_EQ(store.openTabs().last(), extra);

    // Opening a note without a tab puts it right after the selected tab.
    store.open(ids[5]);
    store.open(first);
    EXPECT_EQ(store.openTabs().indexOf(first), store.openTabs().indexOf(ids[5]) + 1);

    // Closing the selected middle tab selects its right neighbour.
    const QList<QUuid> before = store.openTabs();
    const qsizetype at = before.indexOf(first);
    store.closeTab(first);
    EXPECT_EQ(store.selection(), before[at + 1]);
    // Closing the selected last tab selects the new last.
    store.open(before.last());
    store.closeTab(before.last());
    EXPECT_EQ(store.selection(), store.openTabs().last());

    // Moves that would leave the strip do nothing.
    const QList<QUuid> tabs = store.openTabs();
    store.moveTab(tabs.first(), -1);
    store.moveTab(tabs.last(), 1);
    EXPECT_EQ(store.openTabs(), tabs);
    store.moveTab(tabs[0], 2);
    EXPECT_EQ(store.openTabs()[0], tabs[2]);
    EXPECT_EQ(store.openTabs()[1], tabs[1]);
    EXPECT_EQ(store.openTabs()[2], tabs[0]);
}

TEST_F(ScratchpadStoreTest, ClosingTheOnlyTabReopensTheFirstSortedNote) {
    ScratchpadStore store(path());
    const QUuid only = store.notes()[0].id;
    store.closeTab(only);
    EXPECT_EQ(store.openTabs(), QList<QUuid>{only});
    EXPECT_EQ(store.selection(), only);
}

TEST_F(ScratchpadStoreTest, DeletePinUpdateAndSorting) {
    ScratchpadStore store(path());
    const Note a = store.add("a");
    const Note b = store.add("b");
    store.togglePin(a.id);
    EXPECT_EQ(store.sortedNotes()[0].id, a.id);
    EXPECT_EQ(store.note(a.id)->updated, a.updated);  // pinning keeps the time
    store.togglePin(a.id);
    EXPECT_EQ(store.sortedNotes()[0].id, b.id);

    const double stamp = store.note(a.id)->updated;
    store.update(a.id, "a");  // unchanged body: no stamp
    EXPECT_EQ(store.note(a.id)->updated, stamp);

    for (const Note& n : store.notes()) store.remove(n.id);
    ASSERT_EQ(store.notes().size(), 1);
    EXPECT_TRUE(store.notes()[0].body.isEmpty());
    EXPECT_EQ(store.selection(), store.notes()[0].id);
    EXPECT_TRUE(store.openTabs().contains(store.notes()[0].id));
}

// The counts that follow each edit, recounted over the lines it touched only, are the counts of
// the whole text: words and tasks made, joined, split and removed, at the start, inside and at
// the end, across line breaks.
TEST_F(ScratchpadStoreTest, CountsFollowEachEditAsAWholeCountSays) {
    ScratchpadStore store(path());
    const QUuid id = store.add(u"Plan\n\n- [ ] buy milk\n- [x] call Ana\nsome words here"_s).id;
    const QStringList edits = {
        u"Plan\n\n- [ ] buy milk\n- [x] call Ana\nsome words here!"_s,              // a mark at the end
        u"Plan\n\n- [ ] buy milk\n- [x] call Ana\nsome wordshere!"_s,               // two words joined
        u"Plan\n\n- [ ] buy milk\n- [ ] call Ana\nsome wordshere!"_s,               // a task undone
        u"Plan\n\n- [ ] buy milk\n- [ ] call Ana\n- [x] pay\nsome wordshere!"_s,    // a line pasted
        u"Plan\n\n- [ ] buy milk- [ ] call Ana\n- [x] pay\nsome wordshere!"_s,      // two lines joined
        u"New Plan\n\n- [ ] buy milk- [ ] call Ana\n- [x] pay\nsome wordshere!"_s,  // at the start
        u"New Plan\n\n- [x] pay\nsome wordshere!"_s,                                // lines cut
        u"- [ ] a\n- [ ] b\n- [ ] c"_s,                                             // all replaced
        u""_s,                                                                      // all gone
        u"one\ntwo"_s,
    };
    EXPECT_EQ(store.counts(id).words, store.note(id)->wordCount());
    for (const QString& body : edits) {
        SCOPED_TRACE(body.toStdString());
        store.update(id, body);
        const ScratchpadStore::Counts counts = store.counts(id);
        EXPECT_EQ(counts.words, (Note{id, body}).wordCount());
        EXPECT_EQ(counts.tasks, Markdown::taskProgress(body));
    }
    EXPECT_EQ(store.counts(QUuid::createUuid()), ScratchpadStore::Counts());
}

TEST_F(ScratchpadStoreTest, SavesDebouncedAndReportsFailures) {
    ScratchpadStore store(path());
    const QUuid id = store.notes()[0].id;
    store.update(id, "one");
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(path()); }, 3000));
    EXPECT_EQ(ScratchpadStore::decode(readFile())->notes[0].body, "one");
    const int writes = store.writes();
    store.flush();  // nothing pending
    EXPECT_EQ(store.writes(), writes);

    // A folder where the file should be: the write fails, the notes stay, a later save recovers.
    ScratchpadStore blocked(root() + QStringLiteral("/blocked/scratchpad.json"));
    QDir().mkpath(root() + QStringLiteral("/blocked/scratchpad.json"));
    blocked.update(blocked.notes()[0].id, "kept");
    blocked.flush();
    EXPECT_EQ(blocked.saveProblem(),
              "Couldn't save your notes. They're kept here and saving will try again.");
    EXPECT_EQ(notices.count(StoreProblem::Kind::unwritable, ScratchpadStore::storeName), 1);
    EXPECT_TRUE(blocked.isSavePending());  // the retry
    QDir(root() + QStringLiteral("/blocked/scratchpad.json")).removeRecursively();
    blocked.update(blocked.notes()[0].id, "kept again");
    blocked.flush();
    EXPECT_FALSE(blocked.saveProblem());
}

TEST_F(ScratchpadStoreTest, AFullDiskWhileTypingKeepsTheFileWholeAndTheNote) {
    test::FullDisk disk(QFileInfo(path()).absolutePath());
    ScratchpadStore store(path());
    const QUuid id = store.notes()[0].id;
    store.update(id, "saved before the disk filled");
    store.flush();
    const QByteArray before = readFile();
    ASSERT_FALSE(before.isEmpty());
    disk.fill();
    for (const char* typed :
         {"saved before the disk filled, and more", "saved before the disk filled, and more!"}) {
        store.update(id, typed);
        store.flush();
        EXPECT_EQ(readFile(), before);
    }
    EXPECT_EQ(notices.count(StoreProblem::Kind::unwritable, ScratchpadStore::storeName), 1);
    EXPECT_EQ(notices.unwritable(ScratchpadStore::storeName)->reason, "the disk is full");
    EXPECT_TRUE(store.saveProblem());
    disk.free();
    store.flush();  // the retry
    EXPECT_EQ(ScratchpadStore::decode(readFile())->notes[0].body, "saved before the disk filled, and more!");
    EXPECT_FALSE(store.saveProblem());
}

TEST_F(ScratchpadStoreTest, AFarTooLargeFileIsLeftUnreadAndUntouched) {
    writeFile("{");
    ASSERT_TRUE(QFile::resize(path(), ScratchpadStore::kMaxFileBytes + 1));  // sparse
    ScratchpadStore store(path());
    EXPECT_TRUE(store.loadFailed());
    ASSERT_TRUE(notices.setAside(ScratchpadStore::storeName));
    EXPECT_EQ(notices.setAside(ScratchpadStore::storeName)->reason,
              "it is far larger than a notes file can be");
    store.update(store.notes()[0].id, "x");
    store.flush();
    EXPECT_EQ(QFileInfo(path()).size(), ScratchpadStore::kMaxFileBytes + 1);
}

TEST(ScratchpadSearch, OrdersTitleHitsFirstAndCutsSnippets) {
    const QList<Note> notes = {Note::fresh("intro\nthe Apple and pear"), Note::fresh("pear apple\nrest"),
                               Note::fresh("nothing")};
    EXPECT_TRUE(ScratchpadStore::search("   ", notes).isEmpty());
    const auto hits = ScratchpadStore::search("PEAR apple", notes);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].id, notes[1].id);
    EXPECT_TRUE(hits[0].matchesTitle);
    EXPECT_EQ(hits[1].snippet, "the Apple and pear");
    EXPECT_TRUE(ScratchpadStore::search("café", {Note::fresh("cafe")}).isEmpty());

    const QString line = QString(99, u'a') + " word " + QString(94, u'b');
    const QString snippet = ScratchpadStore::snippet(line, "word");
    EXPECT_EQ(snippet, "…" + line.mid(70, 90) + "…");
    EXPECT_EQ(ScratchpadStore::snippet("short word", "word"), "short word");
    EXPECT_EQ(ScratchpadStore::snippet("none", "word"), "");
}

}  // namespace
}  // namespace quillmar
