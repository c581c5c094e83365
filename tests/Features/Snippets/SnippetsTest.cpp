#include "Features/Snippets/SnippetTyper.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

namespace quillmar {
namespace {

namespace ET = Platform::EventType;

class SnippetsTest : public test::QuillmarTest {
protected:
    static TextSnippet make(const QString& trigger, const QString& text, bool immediate = true,
                            const QString& group = {}) {
        TextSnippet s;
        s.trigger = trigger;
        s.text = text;
        s.expandsImmediately = immediate;
        s.group = group;
        return s;
    }
    static Platform::EventRef key(uint16_t code, const QString& chars = {}, uint64_t flags = 0) {
        auto e = std::make_shared<Platform::Event>();
        e->type = ET::keyDown;
        e->keyCode = code;
        e->characters = chars;
        e->flags = flags;
        return e;
    }
    /// Types text as key events with a letter key code.
    static void type(Snippets& s, const QString& text) {
        for (QChar c : text) s.handle(ET::keyDown, key(0x20, QString(c)));
    }
    std::vector<uint16_t> postedKeyDowns() {
        std::vector<uint16_t> out;
        for (const auto& e : machine().events().posted())
            if (e->type == ET::keyDown) out.push_back(e->keyCode);
        return out;
    }
};

TEST_F(SnippetsTest, SeedsAndDamagedStoredList) {
    Snippets fresh(defaults());
    ASSERT_EQ(fresh.snippets().size(), 2);
    EXPECT_EQ(fresh.snippets()[0].trigger, ";date");
    EXPECT_EQ(fresh.snippets()[1].text, QString::fromUtf8("¯\\_(ツ)_/¯"));
    EXPECT_FALSE(defaults().data(Snippets::key));  // seeds are not written until a change

    // One bad record among good ones: the good ones load, the bytes are kept aside.
    test::StoreNotices notices;
    const QByteArray damaged = R"([{"trigger":";ok","text":"fine"},{"trigger":5}])";
    defaults().set(Snippets::key, damaged);
    Snippets store(defaults());
    EXPECT_TRUE(store.loadDamaged());
    ASSERT_EQ(store.snippets().size(), 1);
    EXPECT_EQ(store.snippets()[0].trigger, ";ok");
    EXPECT_EQ(defaults().data(Snippets::key + ".unreadable"), damaged);
    store.add(make(";new", "x"));
    EXPECT_EQ(defaults().data(Snippets::key + ".unreadable"), damaged);  // still there after a save
    ASSERT_TRUE(notices.setAside("snippets"));
    EXPECT_EQ(notices.setAside("snippets")->lost, "Snippets that couldn't be read are left out.");
    EXPECT_EQ(notices.setAside("snippets")->copy, "“snippets.items.unreadable” in the settings file");

    // Another damaged list keeps the first copy too.
    defaults().set(Snippets::key, QByteArray("not json"));
    Snippets seeded(defaults());
    EXPECT_EQ(seeded.snippets().size(), 2);
    EXPECT_EQ(defaults().data(Snippets::key + ".unreadable"), damaged);
    EXPECT_EQ(defaults().data(Snippets::key + ".unreadable.2"), QByteArray("not json"));
    EXPECT_EQ(notices.setAside("snippets")->lost, "Your snippets are back to the starter snippets.");

    // A value of another type is damaged too, not absent: set aside and told, never silently seeded.
    test::StoreNotices integer;
    defaults().set(Snippets::key, qint64(7));
    Snippets typed(defaults());
    EXPECT_TRUE(typed.loadDamaged());
    EXPECT_EQ(typed.snippets().size(), 2);
    EXPECT_EQ(defaults().integer(Snippets::key + ".unreadable.3"), 7);
    ASSERT_TRUE(integer.setAside("snippets"));
    EXPECT_EQ(integer.setAside("snippets")->lost, "Your snippets are back to the starter snippets.");
}

TEST_F(SnippetsTest, GroupsAndSections) {
    defaults().set(Snippets::key, TextSnippet::listToJson({make("a", "1", true, "Work"), make("b", "2")}));
    Snippets store(defaults());
    EXPECT_EQ(store.groups(), QStringList{"Work"});  // completed from the snippets
    store.addGroup("  Home ");
    EXPECT_EQ(store.groups(), (QStringList{"Work", "Home"}));
    store.moveGroup("Work", -1);
    EXPECT_EQ(store.groups(), (QStringList{"Work", "Home"}));
    store.moveGroup("Work", 1);
    EXPECT_EQ(store.groups(), (QStringList{"Home", "Work"}));
    store.renameGroup("Work", "Home");  // merges
    EXPECT_EQ(store.groups(), QStringList{"Home"});
    EXPECT_EQ(store.snippets()[0].group, "Home");
    store.renameGroup("Home", "  ");
    EXPECT_EQ(store.groups(), QStringList{"Home"});
    store.deleteGroup("Home");
    const auto sections = store.sections();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].group, "");
    EXPECT_EQ(sections[0].snippets.size(), 2);

    store.add(make(";new", "x"));
    store.add(make(";new2", "x"));
    store.add(make(";new3", "x"));
    EXPECT_EQ(store.uniqueTrigger(";new"), ";new4");
    store.duplicate(store.snippets()[0]);
    EXPECT_EQ(store.snippets()[1].trigger, "a2");
    EXPECT_NE(store.snippets()[1].id, store.snippets()[0].id);
    EXPECT_EQ(store.search("A2").size(), 1);
}

TEST_F(SnippetsTest, TypedBufferFollowsTheKeys) {
    defaults().set(Snippets::key, TextSnippet::listToJson({make(";date", "D")}));
    Snippets store(defaults());
    type(store, ";dax");
    store.handle(ET::keyDown, key(SnippetTyper::kDelete));
    EXPECT_EQ(store.typedBuffer(), ";da");
    store.handle(ET::keyDown, key(123));  // Left Arrow resets
    EXPECT_EQ(store.typedBuffer(), "");
    type(store, "ab");
    store.handle(ET::keyDown, key(9, "v", Platform::EventFlags::command));
    EXPECT_EQ(store.typedBuffer(), "");
    type(store, "ab");
    store.handle(ET::leftMouseDown, std::make_shared<Platform::Event>());
    EXPECT_EQ(store.typedBuffer(), "");
    type(store, "ab");
    store.handle(ET::keyDown, key(0x20, QString(QChar(0x07))));  // a control character types nothing
    store.handle(ET::keyDown, key(0x20, {}));                    // nor does a dead key's first stroke
    EXPECT_EQ(store.typedBuffer(), "ab");
    type(store, QString(70, u'z'));
    EXPECT_EQ(store.typedBuffer(), QString(64, u'z'));
}

TEST_F(SnippetsTest, ExpansionErasesTheTriggerAndTypesTheText) {
    defaults().set(Snippets::key, TextSnippet::listToJson({make(";sig", "Best {cursor}regards"),
                                                           make("hi-sig", "Hello", false)}));
    Snippets store(defaults());
    QStringList done;
    QObject::connect(&store, &Snippets::expanded, [&](const QString& t, bool delivered) {
        if (delivered) done.append(t);
    });
    type(store, ";sig");
    EXPECT_EQ(store.typedBuffer(), "");  // cleared at the match
    ASSERT_TRUE(test::waitUntil([&] { return done.size() == 1; }));
    const auto keys = postedKeyDowns();
    // 4 erasures, the typed text, then 7 steps left to the marker.
    ASSERT_GE(keys.size(), 4u + 1 + 7);
    EXPECT_EQ(std::count(keys.begin(), keys.begin() + 4, SnippetTyper::kDelete), 4);
    EXPECT_EQ(std::count(keys.end() - 7, keys.end(), SnippetTyper::kLeftArrow), 7);
    QString typed;
    for (const auto& e : machine().events().posted())
        if (e->type == ET::keyDown && e->keyCode == 0) typed += e->characters;
    EXPECT_EQ(typed, "Best regards");

    // A delimited snippet: the space is erased too and comes back after the text.
    const size_t before = postedKeyDowns().size();
    type(store, "hi-sig.");
    type(store, " ");
    EXPECT_FALSE(test::waitUntil([&] { return done.size() == 2; }, 200));
    type(store, "hi-sig ");
    ASSERT_TRUE(test::waitUntil([&] { return done.size() == 2; }));
    const auto all = postedKeyDowns();
    EXPECT_EQ(std::count(all.begin() + long(before), all.end(), SnippetTyper::kDelete), 7);
}

// The notice of a window that came forward before the trigger was typed can be read after
// some of its keys (they come on a connection of their own): it must not drop them.
TEST_F(SnippetsTest, ALateNoticeOfTheWindowTypedInKeepsTheTrigger) {
    defaults().set(Snippets::key, TextSnippet::listToJson({make(";greet", "Hello")}));
    Snippets store(defaults());
    store.setEnabled(true);
    QStringList done;
    QObject::connect(&store, &Snippets::expanded, [&](const QString& t, bool) { done.append(t); });
    auto& workspace = machine().workspace();
    workspace.activateUnannounced(workspace.launch("org.example.editor", "Editor"));
    type(store, ";gr");
    workspace.catchUp();  // the event loop's own turn, had the keys not read the notice first
    type(store, "eet");
    EXPECT_TRUE(test::waitUntil([&] { return done == QStringList{";greet"}; }))
        << done.join(' ').toStdString();
    // A window brought forward after the first keys still starts the buffer afresh.
    type(store, ";gr");
    workspace.activateUnannounced(workspace.launch("org.example.other", "Other"));
    type(store, "eet");
    EXPECT_EQ(store.typedBuffer(), "eet");
    store.setEnabled(false);
}

TEST_F(SnippetsTest, ExcludedAppsAndSecureFieldsAreLeftAlone) {
    defaults().set(Snippets::key, TextSnippet::listToJson({make(";x", "X")}));
    Snippets store(defaults());
    std::vector<bool> results;
    QObject::connect(&store, &Snippets::expanded,
                     [&](const QString&, bool delivered) { results.push_back(delivered); });
    const auto app = machine().workspace().launch("org.example.editor", "Editor");
    machine().workspace().activate(app);
    store.setExcludedApps({"org.example.editor"});
    type(store, ";x");
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 1; }));
    EXPECT_FALSE(results[0]);
    store.setExcludedApps({});
    store.secureInput = [] { return true; };
    type(store, ";x");
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 2; }));
    EXPECT_FALSE(results[1]);
    EXPECT_TRUE(postedKeyDowns().empty());
}

TEST_F(SnippetsTest, LongAndMultiLineTextsArePastedAndTheClipboardComesBack) {
    machine().pasteboard().setString("before");
    SnippetTyper::deliver({}, {"two\nlines", std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return machine().pasteboard().string() == "two\nlines"; }));
    ASSERT_TRUE(test::waitUntil([&] { return machine().pasteboard().string() == "before"; }));
    EXPECT_FALSE(Paster::types(QString(201, u'a')));
    EXPECT_TRUE(Paster::types(QString(200, u'a')));

    // A copy made during the paste wins.
    SnippetTyper::deliver({}, {"x\ny", std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return machine().pasteboard().string() == "x\ny"; }));
    machine().pasteboard().setString("newer");
    EXPECT_FALSE(test::waitUntil([&] { return machine().pasteboard().string() == "before"; }, 800));
}

TEST(SnippetLibrary, ImportDecodeCleanAndMerge) {
    using SnippetLibrary::ImportError;
    auto decoded = [](const QByteArray& bytes) { return SnippetLibrary::decode(bytes); };
    EXPECT_EQ(std::get<ImportError>(decoded("")), ImportError::unreadable);
    EXPECT_EQ(std::get<ImportError>(decoded(R"({"format":"x","version":1,"snippets":[]})")),
              ImportError::unreadable);
    EXPECT_EQ(std::get<ImportError>(decoded(R"([{"trigger":3}])")), ImportError::unreadable);
    EXPECT_EQ(std::get<ImportError>(decoded(QByteArray(SnippetLibrary::kMaxImportBytes + 1, ' '))),
              ImportError::tooLarge);

    const auto bare =
        std::get<SnippetLibraryFile>(decoded(R"([{"trigger":";w","text":"t","group":"Work"},{}])"));
    EXPECT_EQ(bare.groups, QStringList{"Work"});
    EXPECT_EQ(bare.snippets.size(), 1);  // the empty record is dropped
    const auto other = std::get<SnippetLibraryFile>(
        decoded(R"({"format":"other","version":7,"groups":[],"snippets":[{"trigger":"bad trigger","text":"x"},
                 {"trigger":")" +
                QByteArray(41, 'x') + R"(","text":"y"},{"trigger":";ok","text":"z"}]})"));
    EXPECT_EQ(other.snippets.size(), 1);
    EXPECT_EQ(other.rejectedTriggers.size(), 2);

    TextSnippet mine;
    mine.trigger = ";Sig";
    mine.text = "mine";
    TextSnippet theirs = mine;
    theirs.id = QUuid::createUuid();
    theirs.text = "theirs";
    TextSnippet lower = theirs;
    lower.trigger = ";sig";
    lower.id = mine.id;  // same id, new trigger: added with a fresh id
    SnippetLibraryFile file;
    file.snippets = {theirs, lower};
    EXPECT_EQ(SnippetLibrary::conflicts({mine}, file.snippets), 1);
    auto kept = SnippetLibrary::merge({mine}, {}, file, false);
    EXPECT_EQ(std::tuple(kept.added, kept.replaced, kept.skipped), std::tuple(1, 0, 1));
    EXPECT_EQ(kept.snippets[0].text, "mine");
    EXPECT_NE(kept.snippets[1].id, mine.id);
    auto replaced = SnippetLibrary::merge({mine}, {}, file, true);
    EXPECT_EQ(replaced.replaced, 1);
    EXPECT_EQ(replaced.snippets[0].id, mine.id);
    EXPECT_EQ(replaced.snippets[0].text, "theirs");

    // Export and import again.
    SnippetLibraryFile out;
    out.groups = {"Work"};
    out.snippets = {mine};
    const QByteArray bytes = out.encoded();
    EXPECT_TRUE(bytes.contains("\"format\": \"quillmar.snippets\""));
    EXPECT_EQ(std::get<SnippetLibraryFile>(decoded(bytes)).snippets, out.snippets);
}

TEST(TextSnippetNames, DisplayNameAndFirstLine) {
    TextSnippet s;
    s.name = "  ";
    s.text = "\n\n   Hello  \nWorld";
    EXPECT_EQ(s.displayName(), "Hello");
    s.name = " Mail ";
    EXPECT_EQ(s.displayName(), " Mail ");
    s.name.clear();
    s.text.clear();
    s.trigger = ";t";
    EXPECT_EQ(s.displayName(), ";t");
    const auto empty = TextSnippet::fromJson(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->expandsImmediately);
    EXPECT_TRUE(empty->showsInMenu);
    EXPECT_FALSE(empty->ignoresCase);
    EXPECT_FALSE(TextSnippet::fromJson(Json::parse(R"({"id":"nope"})")));
}

}  // namespace
}  // namespace quillmar
