#include "Features/Snippets/Snippets.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// What the terminal's `cat` wrote, after pressing Return until `text` is there.
bool terminalReceives(e2e::Session& s, const e2e::Terminal& term, const QString& text) {
    return s.keyUntil(
        u"Return"_s, [&] { return test::readText(term.file).contains(text); }, 10000);
}

TextSnippet snippet(const QString& trigger, const QString& text) {
    TextSnippet s;
    s.trigger = trigger;
    s.text = text;
    return s;
}

}  // namespace

// An emoji picked in the bar goes into the window the bar was opened over, an ordinary
// field and a terminal alike, once the bar has given the keyboard back.
TEST(E2ETyping, AnEmojiFromTheBarArrivesInAFieldAndATerminal) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString emoji = u"\U0001F603"_s;  // grinning face with big eyes
    // The bar's shortcut is taken shortly after start: until then Alt+Space would reach the
    // field as a space, so the bar is opened and closed once over the desktop first.
    ASSERT_TRUE(s.openCommandBar());
    s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 5000));

    const e2e::TextField field = s.openTextField(u"notes"_s);
    ASSERT_FALSE(field.window.isEmpty());
    EXPECT_TRUE(s.chooseInCommandBar(u":grinning face with big eyes"_s, u"big eyes"_s,
                                     [&] { return !test::readText(field.file).isEmpty(); }));
    EXPECT_EQ(test::readText(field.file), emoji);

    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    EXPECT_TRUE(s.chooseInCommandBar(u":grinning face with big eyes"_s, u"big eyes"_s,
                                     [&] { return s.window(e2e::kCommandBarWindow).isEmpty(); }));
    EXPECT_TRUE(terminalReceives(s, term, emoji))
        << "the terminal got \"" << test::readText(term.file).toStdString() << '"';
}

// Short snippets are typed key by key, whatever the characters: in a terminal, where the
// paste chord of other programs inserts the next key literally, the text arrives whole.
TEST(E2ETyping, ShrugTypedInATerminalLeavesTheShrug) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());  // the seeded snippets include ";shrug"

    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.type(u"ok ;shrug"_s, 60);
    // As a person does, Return only once the abbreviation has given way to its text on the
    // screen (cat receives the line only at Return).
    const QRect screen = s.geometry(term.window);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.readScreen(screen).contains(u"shrug"_s); }, 10000))
        << "the abbreviation stayed: " << s.readScreen(screen).toStdString();
    EXPECT_TRUE(terminalReceives(s, term, u"ok \u00AF\\_(\u30C4)_/\u00AF"_s))
        << "the terminal got \"" << test::readText(term.file).toStdString() << '"';
    EXPECT_FALSE(test::readText(term.file).contains(u";shrug"_s));
}

// A long snippet is pasted with the chord each program understands, and the clipboard
// the user had comes back once the program has taken the text.
TEST(E2ETyping, ALongSnippetArrivesInATerminalAndAField) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    QString longText;
    while (longText.size() < 300) longText += u"lorem ipsum %1 "_s.arg(longText.size());
    longText.truncate(300);
    Snippets(s.settings()).add(snippet(u";long"_s, longText));
    ASSERT_TRUE(s.startApp());
    s.copy(u"kept"_s);

    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.type(u";long"_s, 60);
    EXPECT_TRUE(terminalReceives(s, term, longText))
        << "the terminal got \"" << test::readText(term.file).toStdString() << '"';
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == u"kept"_s; }));

    const e2e::TextField field = s.openTextField(u"notes"_s);
    ASSERT_FALSE(field.window.isEmpty());
    s.type(u";long"_s, 60);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return test::readText(field.file) == longText; }))
        << "the field holds \"" << test::readText(field.file).toStdString() << '"';
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == u"kept"_s; }));
}

// The caret ends where the snippet's cursor marker stands, so what the user types next
// goes there.
TEST(E2ETyping, TheCaretLandsAtTheCursorMarker) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    Snippets(s.settings()).add(snippet(u";bold"_s, u"<b>{cursor}</b> done"_s));
    ASSERT_TRUE(s.startApp());

    const e2e::TextField field = s.openTextField(u"notes"_s);
    ASSERT_FALSE(field.window.isEmpty());
    s.type(u";bold"_s, 60);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return test::readText(field.file) == u"<b></b> done"_s; }))
        << "the field holds \"" << test::readText(field.file).toStdString() << '"';
    s.type(u"x"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return test::readText(field.file) == u"<b>x</b> done"_s; }))
        << "the field holds \"" << test::readText(field.file).toStdString() << '"';
}

// A word selected in a field is made upper case from the bar: the field's own selection,
// read on the accessibility bus, tells the bar the field takes typing, and the new text is
// typed over the selection in place.
TEST(E2ETyping, ACaseChangeFromTheBarReplacesTheSelectedWord) {
    e2e::SessionOptions options;
    options.accessibility = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.openCommandBar());
    s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 5000));

    const e2e::TextField field = s.openTextField(u"notes"_s);
    ASSERT_FALSE(field.window.isEmpty());
    s.type(u"make me loud"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return test::readText(field.file) == u"make me loud"_s; }));
    s.key(u"ctrl+shift+Left"_s);  // selects "loud"

    ASSERT_TRUE(s.openCommandBar());
    const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
    const QPoint upper = s.waitForWord(bar, u"UPPERCASE"_s);
    ASSERT_FALSE(upper.isNull()) << "no case change offered: " << s.readScreen(bar).toStdString();
    s.click(upper);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return test::readText(field.file) == u"make me LOUD"_s; }))
        << "the field holds \"" << test::readText(field.file).toStdString() << '"';
}

// A command of the front program's menus is found in the bar by its name and runs when
// chosen, pressed through the accessibility bus as a person would click it.
TEST(E2ETyping, AMenuCommandOfTheFrontProgramRunsFromTheBar) {
    e2e::SessionOptions options;
    options.accessibility = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    ASSERT_TRUE(s.openCommandBar());
    s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 5000));

    const QString file = s.homePath(u"stamp.txt"_s);
    s.startProgram(u"MenuWindow"_s, {{u"E2E_MENU_FILE"_s, file}});
    const QString window = s.waitForWindow(u"menu window"_s, 20000);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(s.activate(window));
    EXPECT_TRUE(s.chooseInCommandBar(u"stamp the file"_s, u"Stamp the file"_s, [&] {
        return test::readText(file) == u"stamped"_s;
    })) << "the menu command did not run";
}
