#include "Design/AppStyle.h"
#include "Features/Scratchpad/NoteEditor.h"
#include "Features/Scratchpad/ScratchpadViews.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace quillmar {
namespace {

using NoteFormatting::Edit;

QString applied(const QString& text, const Edit& e) {
    return QString(text).replace(e.location, e.length, e.replacement);
}

TEST(NoteFormatting, WrapCommands) {
    // A caret between two letters gets both markers and stays between them.
    Edit e = NoteFormatting::apply(NoteFormat::bold, "ab", 1, 0);
    EXPECT_EQ(applied("ab", e), "a****b");
    EXPECT_EQ(e.selectionStart, 3);
    // Selecting the four asterisks and bolding again removes them.
    e = NoteFormatting::apply(NoteFormat::bold, "a****b", 1, 4);
    EXPECT_EQ(applied("a****b", e), "ab");
    e = NoteFormatting::apply(NoteFormat::italic, "x _word_ y", 2, 6);
    EXPECT_EQ(applied("x _word_ y", e), "x word y");
    EXPECT_EQ(std::pair(e.selectionStart, e.selectionLength), std::pair(2, 4));
    e = NoteFormatting::apply(NoteFormat::italic, "x word y", 2, 4);
    EXPECT_EQ(applied("x word y", e), "x _word_ y");
    EXPECT_EQ(std::pair(e.selectionStart, e.selectionLength), std::pair(3, 4));
    e = NoteFormatting::apply(NoteFormat::link, "see docs", 4, 4);
    EXPECT_EQ(applied("see docs", e), "see [docs](https://)");
    EXPECT_EQ(QString("see [docs](https://)").mid(e.selectionStart, e.selectionLength), "https://");
}

TEST(NoteFormatting, HeadingCycles) {
    QString text = "plain";
    for (const QString expected : {"# plain", "## plain", "### plain", "plain"}) {
        text = applied(text, NoteFormatting::apply(NoteFormat::heading, text, 2, 0));
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(applied("#tight", NoteFormatting::apply(NoteFormat::heading, "#tight", 0, 0)), "## tight");
}

TEST(NoteFormatting, LinePrefixes) {
    struct Case {
        NoteFormat format;
        QString text;
        int start, length;
        QString expected;
    };
    const Case cases[] = {
        {NoteFormat::bullet, "a\nb\n", 0, 3, "- a\n- b\n"},
        {NoteFormat::bullet, "- a\n- b", 0, 7, "a\nb"},
        {NoteFormat::numbered, "a\n\nc", 0, 4, "1. a\n\n3. c"},
        {NoteFormat::numbered, "1. a\n2. b", 0, 9, "a\nb"},
        {NoteFormat::bullet, "1. a\n2. b", 0, 9, "a\nb"},  // numbered lines count as marked
        {NoteFormat::task, "x", 0, 0, "- [ ] x"},
        {NoteFormat::quote, "", 0, 0, "> "},
        {NoteFormat::quote, "one\ntwo\nthree", 5, 0, "one\n> two\nthree"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applied(c.text, NoteFormatting::apply(c.format, c.text, c.start, c.length)), c.expected)
            << NoteFormatting::rawValue(c.format).toStdString() << " on " << c.text.toStdString();
}

TEST(NoteFormatting, ListContinuation) {
    struct Case {
        QString line;
        std::optional<QString> inserted;
    };
    const Case cases[] = {
        {"- a", "\n- "},    {"* a", "\n* "},         {"  + a", "\n  + "},       {"3) a", "\n4) "},
        {"9. a", "\n10. "}, {"- [x] a", "\n- [ ] "}, {"1. [ ] a", "\n2. [ ] "}, {"plain", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto edit = NoteFormatting::continueList(c.line, int(c.line.size()));
        if (!c.inserted) {
            EXPECT_FALSE(edit) << c.line.toStdString();
            continue;
        }
        ASSERT_TRUE(edit) << c.line.toStdString();
        EXPECT_EQ(edit->replacement, *c.inserted) << c.line.toStdString();
    }
    // A lone marker ends the list; a caret inside the line is an ordinary Return.
    const auto end = NoteFormatting::continueList("x\n- ", 4);
    ASSERT_TRUE(end);
    EXPECT_EQ(applied("x\n- ", *end), "x\n");
    EXPECT_FALSE(NoteFormatting::continueList("- abc", 3));
}

TEST(NoteEditorController, CommandsAreUndoableAndTasksFallBack) {
    NoteEditorController controller;
    QString received;
    controller.fallback = [&](const QString& text) { received = text; };
    controller.toggleTask(0, "- [ ] a");
    EXPECT_EQ(received, "- [x] a");

    NoteTextEditor editor;
    editor.setNoteText("word");
    controller.textView = &editor;
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    QString edited;
    QObject::connect(&editor, &NoteTextEditor::noteEdited, [&](const QString& t) { edited = t; });
    controller.apply(NoteFormat::bold);
    EXPECT_EQ(editor.toPlainText(), "**word**");
    EXPECT_EQ(edited, "**word**");
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), "word");

    editor.setNoteText("- [ ] a\n- b");
    controller.toggleTask(0, editor.toPlainText());
    EXPECT_EQ(editor.toPlainText(), "- [x] a\n- b");

    // Return at the end of an item continues the list.
    cursor.movePosition(QTextCursor::End);
    editor.setTextCursor(cursor);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.toPlainText(), "- [x] a\n- b\n- ");
}

// A note with a run too long to wrap at words (a megabyte of "[", say) wraps anywhere, so
// laying it out stays linear; ordinary notes keep word wrapping, also after an edit.
TEST(NoteEditorController, ARunTooLongForWordWrappingWrapsAnywhere) {
    NoteTextEditor editor;
    editor.resize(600, 400);
    editor.setNoteText(QStringLiteral("an ordinary note, with words"));
    EXPECT_EQ(editor.wordWrapMode(), QTextOption::WordWrap);
    editor.setNoteText(QString(1024 * 1024, u'['));
    EXPECT_EQ(editor.wordWrapMode(), QTextOption::WrapAnywhere);
    editor.show();
    // Its layout is kept, and its direction is the editor's, so that a blink of the caret does
    // not work through all of it again.
    EXPECT_TRUE(editor.document()->firstBlock().layout()->cacheEnabled());
    EXPECT_EQ(editor.document()->defaultTextOption().textDirection(), editor.layoutDirection());
    QFont font = editor.font();
    font.setPointSizeF(15);
    editor.setFont(font);  // lays the megabyte out again
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.toPlainText().size(), 1024 * 1024);
    editor.setNoteText(QStringLiteral("short again"));
    EXPECT_EQ(editor.wordWrapMode(), QTextOption::WordWrap);
    EXPECT_EQ(editor.document()->defaultTextOption().textDirection(), Qt::LayoutDirectionAuto)
        << "ordinary paragraphs take their own direction";
    editor.insertPlainText(QString(12000, u'x'));  // a paste into the note
    EXPECT_EQ(editor.wordWrapMode(), QTextOption::WrapAnywhere) << "an edit that makes the run too long";
    EXPECT_TRUE(editor.document()->firstBlock().layout()->cacheEnabled());
}

// With the application's look, the note's editor and its preview are the page: no field border,
// focus ring or padding around them, the text at the editor's own inset, light and dark.
TEST(NoteTextEditor, HasNoFieldFrameUnderTheApplicationsLook) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        qApp->setStyleSheet(AppStyle::styleSheet(dark));
        QWidget page;
        page.setAutoFillBackground(true);
        auto* editor = new NoteTextEditor(&page);
        auto* preview = new MarkdownPreviewView(&page);
        editor->setGeometry(0, 0, 300, 200);
        preview->setGeometry(300, 0, 300, 200);
        page.resize(600, 200);
        editor->setInset(18, 14);
        editor->setNoteText(QStringLiteral("words"));
        page.show();
        editor->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->viewport()->geometry(), QRect(18, 14, 300 - 36, 200 - 28));
        const QImage image = page.grab().toImage().scaled(page.size());
        const QRgb paper = image.pixel(150, 6);
        for (const QPoint edge :
             {QPoint(0, 100), QPoint(150, 0), QPoint(299, 100), QPoint(301, 100), QPoint(450, 0)})
            EXPECT_EQ(image.pixel(edge), paper) << edge.x() << "," << edge.y() << " is framed";
    }
    qApp->setStyleSheet(QString());
}

// Wrapping follows the edits that make or break a long run, wherever in the run they fall;
// edits elsewhere leave it.
TEST(NoteEditorController, WrappingFollowsEditsOfALongRun) {
    NoteTextEditor editor;
    const QString intro = QStringLiteral("a few words first\n");
    const int start = int(intro.size());
    editor.setNoteText(intro + QString(20000, u'x') + QStringLiteral("\nand a last line"));
    ASSERT_EQ(editor.wordWrapMode(), QTextOption::WrapAnywhere);
    struct Step {
        int location, length;
        QString replacement;
        QTextOption::WrapMode expected;
        const char* what;
    };
    const Step steps[] = {
        {0, 0, QStringLiteral("more "), QTextOption::WrapAnywhere, "an edit of another line"},
        {start + 5 + 5000, 0, QStringLiteral(" "), QTextOption::WrapAnywhere, "a space that leaves 15000"},
        {start + 5 + 5000, 1, {}, QTextOption::WrapAnywhere, "the space taken out again"},
        {start + 5 + 10000, 0, QStringLiteral(" "), QTextOption::WordWrap, "a space in the middle"},
        {start + 5 + 10000, 1, QStringLiteral("y"), QTextOption::WrapAnywhere, "the halves joined"},
        {start + 5 + 19990, 0, QStringLiteral("\n"), QTextOption::WrapAnywhere, "a break near its end"},
        {start + 5, 19990, {}, QTextOption::WordWrap, "the run deleted"},
    };
    for (const Step& step : steps) {
        editor.replace(step.location, step.length, step.replacement, std::nullopt);
        EXPECT_EQ(editor.wordWrapMode(), step.expected) << step.what;
    }
    editor.undo();
    EXPECT_EQ(editor.wordWrapMode(), QTextOption::WrapAnywhere) << "the deletion undone";
}

}  // namespace
}  // namespace quillmar
