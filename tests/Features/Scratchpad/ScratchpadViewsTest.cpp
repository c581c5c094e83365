#include "Design/AppStyle.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Scratchpad/NoteEditor.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadViews.h"
#include "Features/Tools/ToolsSettings.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

const QString kSample =
    u"# Trip plans\n\nPack **light** and check https://example.com/trains.\n\n"
    "- [x] book the hotel\n- [ ] buy tickets\n  - compare prices\n1. Lisbon\n2. Porto\n\n"
    "> Travel is the only thing you buy that makes you richer.\n\n"
    "```sh\nrsync -av photos/ backup/\n```\n\n| day | city |\n|---|---|\n| Mon | Lisbon |\n| Tue | Porto |\n"_s;

class ScratchpadViewsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_palette = QApplication::palette();
        store = std::make_unique<ScratchpadStore>(root() + u"/scratchpad.json"_s);
        store->update(store->notes()[0].id, u"Groceries\n\n- [ ] milk\n- [ ] bread"_s);
        store->add(u"Meeting notes\n\nAsk about the **budget**."_s);
        sample = store->add(kSample).id;
        store->togglePin(store->notes().last().id);
    }
    void TearDown() override {
        Theme::setDarkOverride(std::nullopt);
        QApplication::setPalette(m_palette);
        qApp->setStyleSheet(QString());
        store.reset();
        QuillmarTest::TearDown();
    }
    void setAppearance(bool dark) {
        Theme::setDarkOverride(dark);
        QApplication::setPalette(AppStyle::palette(dark));
        qApp->setStyleSheet(AppStyle::styleSheet(dark));
    }
    void save(QWidget& w, const QString& name) {
        Symbols::clearMissingNames();
        QCoreApplication::processEvents();
        const QImage image = w.grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(test::outputDirectory() + u"/"_s + name + u".png"_s));
        EXPECT_EQ(Symbols::missingNames(), QStringList()) << name.toStdString();
    }
    std::unique_ptr<ScratchpadStore> store;
    QUuid sample;
    QPalette m_palette;
};

TEST_F(ScratchpadViewsTest, WindowInEveryLayoutAndAppearance) {
    for (bool dark : {false, true}) {
        setAppearance(dark);
        for (auto layout : {ToolsSettings::NoteLayout::edit, ToolsSettings::NoteLayout::split,
                            ToolsSettings::NoteLayout::preview}) {
            ToolsSettings::shared().setNoteLayout(layout);
            ScratchpadView view(*store);
            view.resize(980, 620);
            view.show();
            ASSERT_TRUE(view.workspace());
            EXPECT_EQ(view.workspace()->noteID(), sample);
            view.workspace()->content()->refreshNow();
            save(view,
                 u"scratchpad-%1-%2"_s.arg(ToolsSettings::rawValue(layout), dark ? u"dark"_s : u"light"_s));
        }
    }
}

// In the preview, links ("my bank", a bare address) are told apart from the text around them,
// and the layout in use shows as on in the toolbar, in light and dark.
TEST_F(ScratchpadViewsTest, PreviewLinksAndTheLayoutInUseStandOut) {
    store->update(sample,
                  u"Notes\n\nPay [my bank](https://bank.example) and see https://example.com/x today."_s);
    ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout::preview);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setAppearance(dark);
        ScratchpadView view(*store);
        view.resize(980, 620);
        view.show();
        ASSERT_TRUE(view.workspace());
        view.workspace()->content()->refreshNow();
        auto* preview = view.findChild<MarkdownPreviewView*>();
        ASSERT_TRUE(preview);
        QStringList linked;
        for (QTextBlock block = preview->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!f.charFormat().isAnchor()) continue;
                linked << f.text();
                const QColor ink = f.charFormat().foreground().color(), text = Theme::label();
                const int apart = std::abs(ink.red() - text.red()) + std::abs(ink.green() - text.green()) +
                                  std::abs(ink.blue() - text.blue());
                EXPECT_TRUE(f.charFormat().fontUnderline() || apart > 90)
                    << f.text().toStdString() << " looks like the text around it";
            }
        EXPECT_EQ(linked, (QStringList{u"my bank"_s, u"https://example.com/x"_s}));

        QCoreApplication::processEvents();
        auto* on = view.findChild<QToolButton*>(u"layout.preview"_s);
        auto* off = view.findChild<QToolButton*>(u"layout.edit"_s);
        ASSERT_TRUE(on && off);
        ASSERT_TRUE(on->isChecked());
        // Beside the symbol, where only the button's background shows.
        const QImage a = on->grab().toImage(), b = off->grab().toImage();
        const QPoint spot(3, a.height() / 2);
        EXPECT_NE(a.pixelColor(spot).rgba(), b.pixelColor(spot).rgba())
            << "the layout in use shows no on state";
        save(view, dark ? u"scratchpad-links-dark"_s : u"scratchpad-links-light"_s);
    }
}

TEST_F(ScratchpadViewsTest, SidebarSectionsAndSearch) {
    ScratchpadView view(*store);
    view.show();
    QListWidget* list = view.sidebar()->list();
    QStringList headers;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->flags() == Qt::NoItemFlags) headers.append(list->item(i)->text());
    EXPECT_EQ(headers, (QStringList{u"Pinned"_s, u"Other notes"_s}));

    view.sidebar()->searchField()->setText(u"  BUDGET "_s);
    ASSERT_TRUE(test::waitUntil([&] { return list->count() == 2; }));
    EXPECT_EQ(list->item(0)->text(), u"1 note"_s);
    view.sidebar()->searchField()->setText(u"zebra"_s);
    ASSERT_TRUE(test::waitUntil([&] { return list->count() == 1; }));
    EXPECT_EQ(list->item(0)->text(), u"No notes match “zebra”"_s);
}

// After a restart the window is made afresh around a new view: its title names the selected
// note from the first showing, and follows the note's first line and the selection.
TEST_F(ScratchpadViewsTest, WindowTitleNamesTheSelectedNoteFromTheFirstShowing) {
    QUuid meeting;
    for (const ScratchpadStore::Note& note : store->notes())
        if (note.body.startsWith(u"Meeting"_s)) meeting = note.id;
    store->setSelection(meeting);
    store->flush();
    store = std::make_unique<ScratchpadStore>(root() + u"/scratchpad.json"_s);  // the restart
    ASSERT_EQ(store->selection(), meeting);

    // As the window router builds it: a titled window, the view made first and placed inside.
    QWidget window;
    window.setWindowTitle(u"Scratchpad"_s);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new ScratchpadView(*store));
    window.show();
    EXPECT_EQ(window.windowTitle(), u"Scratchpad — Meeting notes"_s);

    store->update(meeting, u"Budget meeting\n\nAsk about it."_s);
    EXPECT_EQ(window.windowTitle(), u"Scratchpad — Budget meeting"_s);
    store->setSelection(sample);
    EXPECT_EQ(window.windowTitle(), u"Scratchpad — Trip plans"_s);
}

TEST_F(ScratchpadViewsTest, PreviewTasksEditTheNoteAndStatusCounts) {
    ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout::preview);
    ScratchpadView view(*store);
    view.show();
    NoteContent* content = view.workspace()->content();
    ASSERT_TRUE(content);
    // In the preview layout the hidden editor still takes the edit.
    const auto blocks = content->preview()->blocks();
    const auto task = std::find_if(blocks.begin(), blocks.end(), [](const Markdown::Block& b) {
        return b.kind == Markdown::Block::Kind::item && b.item.task == false;
    });
    ASSERT_NE(task, blocks.end());
    Q_EMIT content->preview()->taskToggled(task->line);
    EXPECT_TRUE(store->note(sample)->body.contains(u"- [x] buy tickets"_s));
    auto* tasks = view.findChild<TextLabel*>(u"noteTasks"_s);
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->text(), u"2 of 2 done"_s);
    EXPECT_EQ(view.findChild<TextLabel*>(u"noteSaveState"_s)->text(), u"Saved"_s);

    // The formatting group is off while previewing, on again for editing.
    auto* bold = view.findChild<QToolButton*>(u"format.bold"_s);
    ASSERT_TRUE(bold);
    EXPECT_FALSE(bold->isEnabledTo(&view));
    view.workspace()->setLayout(ToolsSettings::NoteLayout::edit);
    EXPECT_TRUE(bold->isEnabledTo(&view));

    // A blank note previews as "Nothing to preview".
    const QUuid blank = store->add(u"  \n "_s).id;
    view.workspace()->setLayout(ToolsSettings::NoteLayout::split);
    ASSERT_TRUE(test::waitUntil([&] { return view.workspace()->noteID() == blank; }));
    auto* nothing = view.findChild<QWidget*>(u"nothingToPreview"_s);
    ASSERT_TRUE(nothing);
    // A new note's content comes on screen at the next turn of the event loop.
    EXPECT_TRUE(test::waitUntil([&] { return nothing->isVisibleTo(&view); }));
}

TEST_F(ScratchpadViewsTest, PreviewAsksBeforeOpeningOtherLinks) {
    MarkdownPreviewView preview;
    QStringList asked;
    preview.confirmOpen = [&](const QString& url) {
        asked.append(url);
        return false;
    };
    Q_EMIT preview.anchorClicked(QUrl(u"file:///etc/passwd"_s));
    EXPECT_EQ(asked, QStringList{u"file:///etc/passwd"_s});
    Q_EMIT preview.anchorClicked(QUrl(u"https://example.com"_s));
    EXPECT_EQ(asked.size(), 1);
    // Only the link that needs no question went out, through the workspace.
    EXPECT_EQ(machine().workspace().openedURLs(), QList<QUrl>{QUrl(u"https://example.com"_s)});
}

// A long note's preview shows its start at once and writes the rest while shown, a part at a
// time, to the same text a preview written in one go holds; shown again after an edit, it comes
// back where the reader was; hidden, it writes nothing more.
TEST_F(ScratchpadViewsTest, ALongPreviewShowsItsStartAndWritesTheRestWhileShown) {
    QString text;
    for (int n = 0; text.size() < 300'000; ++n) text += u"## Part %1\n\n"_s.arg(n) + kSample + u"\n"_s;
    const QList<Markdown::Block> blocks = Markdown::blocks(text);
    QTextDocument whole;
    MarkdownPreview::render(whole, blocks, noteStyle(), true);

    MarkdownPreviewView preview;
    preview.resize(640, 480);
    preview.QWidget::show();
    preview.show(blocks, noteStyle(), true);
    EXPECT_FALSE(preview.isComplete());
    const QString start = preview.document()->toPlainText();
    EXPECT_TRUE(start.startsWith(u"Part 0"_s)) << start.left(40).toStdString();
    EXPECT_LT(start.size(), whole.toPlainText().size() / 4);
    ASSERT_TRUE(test::waitUntil([&] { return preview.isComplete(); }, test::scaled(60000)));
    EXPECT_EQ(preview.document()->toPlainText(), whole.toPlainText());

    // Half way down, an edit shows the note again: the reader stays there.
    QScrollBar* bar = preview.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    ASSERT_GT(place, 0);
    preview.show(blocks, noteStyle(), true);
    ASSERT_TRUE(test::waitUntil([&] { return preview.isComplete(); }, test::scaled(60000)));
    EXPECT_EQ(bar->value(), place);

    preview.hide();
    preview.show(blocks, noteStyle(), true);
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_FALSE(preview.isComplete());
    preview.QWidget::show();
    EXPECT_TRUE(test::waitUntil([&] { return preview.isComplete(); }, test::scaled(60000)));
}

// A note of one megabyte without a break opportunity opens without the freeze of laying it
// out again and again: its text enters the editor once, when the editor has its width, and
// the document is never laid out at another width (every size it reports is of that layout).
TEST_F(ScratchpadViewsTest, AMegabyteRunIsLaidOutOnceAtTheEditorsWidth) {
    const QString run(1024 * 1024, u'[');
    for (auto layout : {ToolsSettings::NoteLayout::edit, ToolsSettings::NoteLayout::split}) {
        ToolsSettings::shared().setNoteLayout(layout);
        store->add(run);
        ScratchpadView view(*store);
        NoteTextEditor* editor = view.workspace()->content()->editor();
        QTextDocument* document = editor->document();
        QList<int> widthsWhenSet;
        QObject::connect(document, &QTextDocument::contentsChange, [&](int, int, int added) {
            if (added >= run.size()) widthsWhenSet.append(editor->viewport()->width());
        });
        QList<QSizeF> sizes;
        QObject::connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                         [&](QSizeF size) { sizes.append(size); });
        EXPECT_TRUE(editor->noteText() == run) << "the editor answers with the note before it is shown";
        view.resize(980, 620);
        view.show();
        ASSERT_TRUE(test::waitUntil([&] { return document->characterCount() > run.size(); }));
        view.repaint();
        QCoreApplication::processEvents();

        const int width = editor->viewport()->width();
        EXPECT_EQ(widthsWhenSet, QList<int>{width});
        const QTextLayout* lines = document->firstBlock().layout();
        ASSERT_GT(lines->lineCount(), 1);
        EXPECT_LE(lines->lineAt(0).naturalTextWidth(), width);
        EXPECT_GT(lines->lineAt(0).naturalTextWidth(), width - 40) << "laid out narrower than its view";
        ASSERT_FALSE(sizes.isEmpty());
        for (const QSizeF& size : sizes) {
            EXPECT_LE(size.width(), width + 8) << "laid out wider than its view";
            if (size.height() > 1) EXPECT_EQ(int(size.height()), document->lineCount());
        }
        // Typing goes into the note.
        QTest::keyClick(editor, Qt::Key_A);
        const QString typed = store->note(store->selection().value())->body;
        EXPECT_TRUE(typed == u'a' + run) << typed.left(8).toStdString() << " of " << typed.size();
    }
}

// Beside the preview, an edit of a note with a megabyte run is on its way to disk before the
// preview is built for it (that took seconds, and a quit in them lost the edit); the preview
// shows the run unshaped, wrapped anywhere, and keeps its layout for painting.
TEST_F(ScratchpadViewsTest, AnEditOfAMegabyteRunIsSavedBeforeItsPreview) {
    ToolsSettings::shared().setNoteLayout(ToolsSettings::NoteLayout::split);
    const QString run(1024 * 1024, u'[');
    const QUuid id = store->add(run).id;
    store->flush();
    ScratchpadView view(*store);
    view.resize(980, 620);
    view.show();
    NoteContent* content = view.workspace()->content();
    NoteTextEditor* editor = content->editor();
    ASSERT_TRUE(test::waitUntil([&] { return editor->document()->characterCount() > run.size(); }));
    QList<bool> pendingWhenBuilt;
    QObject::connect(content->preview(), &QTextEdit::textChanged,
                     [&] { pendingWhenBuilt.append(store->isSavePending()); });
    QTest::keyClick(editor, Qt::Key_A);
    EXPECT_TRUE(store->isSavePending());
    ASSERT_TRUE(test::waitUntil([&] { return !pendingWhenBuilt.isEmpty(); }));
    EXPECT_FALSE(pendingWhenBuilt.contains(true)) << "the preview was built before the save started";
    EXPECT_TRUE(test::waitUntil([&] {
        QFile file(store->fileURL());
        const auto saved =
            file.open(QIODevice::ReadOnly) ? ScratchpadStore::decode(file.readAll()) : std::nullopt;
        return saved && std::any_of(saved->notes.begin(), saved->notes.end(), [&](const auto& note) {
                   return note.id == id && note.body == u'a' + run;
               });
    })) << "the edit did not reach the file";

    MarkdownPreviewView* preview = content->preview();
    EXPECT_EQ(preview->wordWrapMode(), QTextOption::WrapAnywhere);
    const QTextBlock shown = preview->document()->firstBlock();
    ASSERT_GT(shown.length(), run.size());
    EXPECT_TRUE(shown.layout()->cacheEnabled());
    int shaped = 0;
    for (auto fragment = shown.begin(); !fragment.atEnd(); ++fragment)
        if (!(fragment.fragment().charFormat().font().styleStrategy() & QFont::PreferNoShaping)) ++shaped;
    EXPECT_EQ(shaped, 0) << "parts of the run keep the fonts' shaping";
}

// A note whose second line is a megabyte long: its row shows the start of that line, not a
// label holding all of it (laid out again at every rebuild of the list).
TEST_F(ScratchpadViewsTest, ARowShowsTheStartOfAMegabyteLine) {
    store->add(u"Long lines\n"_s + QString(1024 * 1024, u'['));
    NoteSidebar sidebar(*store);
    sidebar.resize(240, 600);
    sidebar.show();
    const QList<QLabel*> details = sidebar.findChildren<QLabel*>(u"noteRowDetail"_s);
    ASSERT_EQ(details.size(), store->notes().size());
    const auto longest = std::max_element(details.begin(), details.end(), [](QLabel* a, QLabel* b) {
        return a->text().size() < b->text().size();
    });
    EXPECT_TRUE((*longest)->text().contains(u"[[[["_s));
    EXPECT_LT((*longest)->text().size(), 1000);
}

TEST_F(ScratchpadViewsTest, QuickNotePanel) {
    QuickNoteController& quick = QuickNoteController::shared();
    quick.configure(store.get(), nullptr, {});
    quick.show(sample);
    ASSERT_TRUE(quick.panel());
    EXPECT_EQ(quick.model().noteID, sample);
    for (bool dark : {false, true}) {
        setAppearance(dark);
        quick.panel()->resize(340, 300);
        save(*quick.panel(), dark ? u"quicknote-dark"_s : u"quicknote-light"_s);
    }
    // Without a note it falls back to the selection; Esc closes and saves at once.
    store->remove(sample);
    quick.show();
    EXPECT_EQ(quick.model().noteID, store->selection());
    store->update(*store->selection(), u"typed in the panel"_s);
    QTest::keyClick(quick.panel(), Qt::Key_Escape);
    EXPECT_FALSE(store->isSavePending());
    quick.configure(nullptr, nullptr, {});
    delete quick.panel();
}

}  // namespace
}  // namespace quillmar
