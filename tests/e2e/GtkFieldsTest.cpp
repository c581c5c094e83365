#include "Core/FeatureID.h"
#include "Features/Snippets/Snippets.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// GTK programs take typed and pasted text their own way (input methods, their own clipboard
// code): what the app writes must arrive there as it does in a Qt field or a terminal.

namespace {

/// Once the editor shows `tail` (a person saves when the text is there, not while it is being
/// written), saves with its own shortcut until the file on disk holds `expected`.
bool savedAs(e2e::Session& s, const QString& editor, const QString& tail, const QString& file,
             const QString& expected, QString& seen) {
    if (!s.waitForText(s.geometry(editor), tail)) {
        seen = s.readScreen(s.geometry(editor));
        return false;
    }
    return s.keyUntil(
        u"ctrl+s"_s, [&] { return (seen = test::readText(file)).trimmed() == expected; }, 20000);
}

}  // namespace

// In a GTK text editor, a typed snippet's trigger turns into its text, a long snippet (pasted,
// not typed) arrives whole, and the clipboard picker pastes the chosen clip at the caret.
TEST(E2EGtkFields, SnippetsAndThePickerWriteIntoAGtkEditor) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    TextSnippet greeting;
    greeting.trigger = u";greet"_s;
    greeting.text = u"Kind regards, Ada"_s;
    Snippets(s.settings()).add(greeting);
    TextSnippet long_;
    long_.trigger = u";terms"_s;
    for (int i = 1; i <= 12; ++i) long_.text += u"Clause %1 holds for every party named above. "_s.arg(i);
    long_.text = long_.text.trimmed();
    Snippets(s.settings()).add(long_);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"CLIP-FOR-THE-EDITOR"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(history).contains(u"CLIP-FOR-THE-EDITOR"_s);
    })) << "the copy never reached the history";

    const QString file = s.homePath(u"letter.txt"_s);
    test::writeText(file, QString());
    s.launch(u"mousepad"_s, {file});
    const QString editor = s.waitForWindow(file, 30000, e2e::Session::Title::startingWith);
    ASSERT_FALSE(editor.isEmpty()) << "the editor did not open";
    ASSERT_TRUE(s.activate(editor));

    QString seen;
    s.type(u"Thanks! ;greet"_s, 60);
    EXPECT_TRUE(savedAs(s, editor, u"Ada"_s, file, u"Thanks! Kind regards, Ada"_s, seen))
        << "the editor saved or showed \"" << seen.toStdString() << '"';
    s.type(u" ;terms"_s, 60);
    EXPECT_TRUE(savedAs(s, editor, u"Clause 12"_s, file, u"Thanks! Kind regards, Ada "_s + long_.text, seen))
        << "the editor saved or showed \"" << seen.toStdString() << '"';

    s.type(u" "_s);
    const QString picker = s.openClipboardPicker();
    ASSERT_FALSE(picker.isEmpty()) << "Ctrl+Alt+V opened no picker";
    ASSERT_TRUE(s.waitForText(s.geometry(picker), u"CLIP-FOR"_s))
        << s.readScreen(s.geometry(picker)).toStdString();
    s.key(u"Return"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == editor; }))
        << "the editor never had the keyboard back";
    EXPECT_TRUE(savedAs(s, editor, u"EDITOR"_s, file,
                        u"Thanks! Kind regards, Ada "_s + long_.text + u" CLIP-FOR-THE-EDITOR"_s, seen))
        << "the editor saved or showed \"" << seen.toStdString() << '"';
}

// Plain paste puts another program's copy into a GTK dialog's entry, which hands it on.
TEST(E2EGtkFields, PlainPasteFillsAGtkDialogsEntry) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::plainPaste, true);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"PLAIN-FOR-THE-DIALOG"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(history).contains(u"PLAIN-FOR-THE-DIALOG"_s);
    })) << "the copy never reached the history";

    const QString answer = s.homePath(u"answer.txt"_s);
    s.launch(u"sh"_s,
             {u"-c"_s, u"exec zenity --entry --title 'name entry' --text Name > \"$1\""_s, u"sh"_s, answer});
    const QString dialog = s.waitForWindow(u"name entry"_s, 30000);
    ASSERT_FALSE(dialog.isEmpty()) << "the dialog did not open";
    ASSERT_TRUE(s.activate(dialog));
    s.key(u"ctrl+alt+shift+v"_s);
    // A person presses Return once the text shows in the entry; the dialog then prints it.
    EXPECT_TRUE(s.waitForText(s.geometry(dialog), u"FOR-THE-DIALOG"_s))
        << s.readScreen(s.geometry(dialog)).toStdString();
    s.key(u"Return"_s);
    ASSERT_TRUE(s.waitForNoWindow(u"name entry"_s, 20000)) << "the dialog stayed open";
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(answer).trimmed() == u"PLAIN-FOR-THE-DIALOG"_s;
    })) << "the dialog's entry held \""
        << test::readText(answer).toStdString() << '"';
}
