#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandTestSupport.h"
#include "Features/Scratchpad/IslandScratchpadPage.h"
#include "Features/Scratchpad/IslandScratchpadSection.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Scratchpad/ScratchpadViews.h"
#include "support/QuillmarTest.h"

#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class IslandScratchpadSectionTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        store = std::make_unique<ScratchpadStore>(root() + u"/scratchpad.json"_s);
        section = std::make_unique<IslandScratchpadSection>(*store, actions());
    }
    IslandScratchpadSection::Actions actions() {
        return {[this] { calls << u"dismiss"_s; },
                [this](std::optional<QUuid> id) {
                    calls << (id ? u"quick:"_s + id->toString() : u"quick:new"_s);
                },
                [this] { calls << u"window"_s; }};
    }
    void TearDown() override {
        section.reset();
        store->cancelSaveWork();
        store.reset();
        QuillmarTest::TearDown();
    }
    std::unique_ptr<ScratchpadStore> store;
    std::unique_ptr<IslandScratchpadSection> section;
    QStringList calls;
};

TEST_F(IslandScratchpadSectionTest, ShowsTheSelectedNoteOrTheEmptyState) {
    struct Case {
        const char* name;
        QString body;
        bool empty;
        QString title;
        int previewBlocks;
        Markdown::TaskProgress tasks;
    };
    QString twenty;
    for (int i = 0; i < 20; ++i) twenty += u"Paragraph %1\n\n"_s.arg(i);
    const Case cases[] = {
        {"blank", u"  \n\t\n "_s, true, {}, 0, {}},
        {"title heading dropped", u"# Plans\n\nFirst paragraph"_s, false, u"Plans"_s, 1, {}},
        {"other first block kept", u"Plans\n\nSecond"_s, false, u"Plans"_s, 2, {}},
        {"fourteen of twenty", twenty, false, u"Paragraph 0"_s, 14, {}},
        {"tasks", u"# Todo\n- [x] a\n- [ ] b\n- [x] c\n- [ ] d\n- [ ] e"_s, false, u"Todo"_s, 5, {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = store->add(c.body);
        store->open(note.id);
        const auto content = section->content();
        EXPECT_EQ(content.empty, c.empty);
        if (c.empty) continue;
        EXPECT_EQ(content.note, note.id);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.preview.size(), c.previewBlocks);
        EXPECT_EQ(content.tasks, c.tasks);
    }
    EXPECT_EQ(IslandScratchpadSection::taskLabel({2, 5}), u"2 of 5 tasks done"_s);

    // A long note's first blocks, read from its start only, are those of the whole note: a code
    // block and a table that run past where the reading first stops, and a table whose rule
    // comes after it.
    QString fence = u"# Long\n\n```\n"_s;
    while (fence.size() < 6000) fence += u"code line\n"_s;
    fence += u"```\n\nafter the code\n"_s;
    QString table = u"| a | b |\n|---|---|\n"_s;
    while (table.size() < 20000) table += u"| 1 | 2 |\n"_s;
    QString ruleAfter = QString(u"word "_s).repeated(819) + u"\n| head | er |\n|---|---|\n| x | y |\n"_s;
    QString tail;
    for (int i = 0; i < 4000; ++i) tail += u"Paragraph %1\n\n"_s.arg(i);
    for (const QString& body : {fence + tail, table + tail, ruleAfter + tail}) {
        const auto note = store->add(body);
        store->open(note.id);
        QList<Markdown::Block> expected = Markdown::blocks(body);
        if (expected.first().kind == Markdown::Block::Kind::heading) expected.removeFirst();
        expected.resize(std::min<qsizetype>(expected.size(), IslandScratchpadSection::kPreviewBlocks));
        EXPECT_EQ(section->content().preview, expected);
    }

    // A blank selected note shows the empty state even while others have text.
    const auto blank = store->add(u"\n\n"_s);
    store->open(blank.id);
    EXPECT_TRUE(section->content().empty);
    // With no selection, the first note in sorted order.
    store->update(blank.id, u"Latest words"_s);
    store->setSelection(std::nullopt);
    ASSERT_FALSE(section->content().empty);
    EXPECT_EQ(section->content().note, store->sortedNotes().first().id);
}

TEST_F(IslandScratchpadSectionTest, ActionsDismissFirstAndTicksSaveTheBody) {
    const auto note = store->add(u"# List\n- [ ] milk\nplain line"_s);
    store->open(note.id);
    section->toggleTask(1);
    EXPECT_EQ(store->note(note.id)->body, u"# List\n- [x] milk\nplain line"_s);
    section->toggleTask(2);  // no task there: nothing changes
    EXPECT_EQ(store->note(note.id)->body, u"# List\n- [x] milk\nplain line"_s);

    section->quickNoteForShownNote();
    section->openScratchpad();
    EXPECT_EQ(calls,
              (QStringList{u"dismiss"_s, u"quick:"_s + note.id.toString(), u"dismiss"_s, u"window"_s}));
    EXPECT_EQ(store->selection(), note.id);

    // The empty state's buttons: a new quick note; with no selection only the window opens.
    calls.clear();
    store->setSelection(std::nullopt);
    for (const auto& n : store->notes()) store->update(n.id, QString());
    ASSERT_TRUE(section->content().empty);
    section->quickNote();
    section->openScratchpad();
    EXPECT_EQ(calls, (QStringList{u"dismiss"_s, u"quick:new"_s, u"dismiss"_s, u"window"_s}));
}

// The page follows the store at once, ticks tasks through its preview's boxes and
// wires its buttons to the section's actions.
TEST_F(IslandScratchpadSectionTest, PageFollowsTheStoreAndTicksThroughItsPreview) {
    IslandScratchpadPage page(*store, actions());
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(560, 160);
    const auto child = [&](const QString& name) { return page.findChild<QWidget*>(name); };
    const auto pill = [&](const QString& title) -> IslandPillButton* {
        for (auto* b : page.findChildren<IslandPillButton*>())
            if (b->title() == title && b->isVisibleTo(&page)) return b;
        return nullptr;
    };
    EXPECT_FALSE(page.showsNote());
    test::renderIslandPage(page, u"scratchpad-empty"_s);

    const auto note = store->add(u"# Errands\n- [ ] milk\n- [x] bread\n\nThen the **post office**."_s);
    store->open(note.id);
    ASSERT_TRUE(page.showsNote());
    EXPECT_EQ(page.findChild<QLabel*>(u"islandScratchpadTitle"_s)->text(), u"Errands"_s);
    EXPECT_TRUE(child(u"islandScratchpadPin"_s)->isHidden());
    EXPECT_FALSE(page.preview()->toPlainText().contains(u"Errands"_s));  // the title shows once
    EXPECT_TRUE(page.preview()->toPlainText().contains(u"milk"_s));
    EXPECT_EQ(child(u"islandScratchpadTasks"_s)->accessibleName(), u"1 of 2 tasks done"_s);

    // A box in the preview is a link to its line; following it saves the ticked body.
    Q_EMIT page.preview()->anchorClicked(QUrl(u"task:1"_s));
    EXPECT_EQ(store->note(note.id)->body,
              u"# Errands\n- [x] milk\n- [x] bread\n\nThen the **post office**."_s);
    EXPECT_EQ(child(u"islandScratchpadTasks"_s)->accessibleName(), u"2 of 2 tasks done"_s);
    store->togglePin(note.id);
    EXPECT_FALSE(child(u"islandScratchpadPin"_s)->isHidden());
    test::renderIslandPage(page, u"scratchpad-note"_s);

    store->update(note.id, u"No tasks here"_s);
    EXPECT_TRUE(child(u"islandScratchpadTasks"_s)->isHidden());

    ASSERT_NE(pill(u"Quick note"_s), nullptr);
    QTest::mouseClick(pill(u"Quick note"_s), Qt::LeftButton);
    QTest::mouseClick(pill(u"Open"_s), Qt::LeftButton);
    EXPECT_EQ(calls,
              (QStringList{u"dismiss"_s, u"quick:"_s + note.id.toString(), u"dismiss"_s, u"window"_s}));

    store->update(note.id, u"  \n"_s);
    EXPECT_FALSE(page.showsNote());
    calls.clear();
    QTest::mouseClick(pill(u"Quick note"_s), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{u"dismiss"_s, u"quick:new"_s}));
}

}  // namespace
}  // namespace quillmar
