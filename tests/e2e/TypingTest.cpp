#include "Features/Snippets/Snippets.h"
#include "e2e/KeyState.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QFile>

#include <algorithm>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// What the terminal's `cat` wrote, after pressing Return until `text` is there.
bool terminalReceives(e2e::Session& s, const e2e::Terminal& term, const QString& text) {
    return s.keyUntil(
        u"Return"_s, [&] { return test::readText(term.file).contains(text); }, 10000);
}

/// 300 characters on one line: too long to type, so a snippet of it is pasted.
QString loremText() {
    QString text;
    while (text.size() < 300) text += u"lorem ipsum %1 "_s.arg(text.size());
    text.truncate(300);
    return text;
}

TextSnippet snippet(const QString& trigger, const QString& text) {
    TextSnippet s;
    s.trigger = trigger;
    s.text = text;
    return s;
}

/// Opens the bar once over the desktop and closes it: its shortcut is taken shortly after
/// start, and until then Alt+Space reaches the window in front as a space.
void waitForTheBarsShortcut(e2e::Session& s) {
    ASSERT_TRUE(s.keyUntil(u"alt+space"_s, [&] { return !s.window(e2e::kCommandBarWindow).isEmpty(); }));
    s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 5000));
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

// What is typed on right after a trigger, before its expansion has reached the window, stays
// after the expansion: the keys came before the erasing, which takes them too and types them
// again (the old erasing ate them and left part of the trigger), for a typed and a pasted text.
TEST(E2ETyping, TypingOnRightAfterATriggerEndsUpAfterTheExpansion) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString longText = loremText();
    Snippets(s.settings()).add(snippet(u";lng"_s, longText));
    ASSERT_TRUE(s.startApp());  // the seeded snippets include ";shrug"
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());

    const QString shrug = u"\u00AF\\_(\u30C4)_/\u00AF"_s;
    struct Case {
        QString typed, trigger, expected;
    };
    for (const Case& c : {Case{u"A ;shrug; ok"_s, u"shrug"_s, u"A "_s + shrug + u"; ok"_s},
                          Case{u"B ;lng; ok"_s, u"lng"_s, u"B "_s + longText + u"; ok"_s}}) {
        SCOPED_TRACE(c.typed.toStdString());
        const qsizetype before = test::readText(term.file).size();
        // One run of the tool without a pause: the keys after the trigger always come before
        // the expansion has found its window.
        s.run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"0"_s, c.typed});
        // Erasing goes from the end: once the trigger is gone, an "ok" on screen came after it.
        const QRect screen = s.geometry(term.window);
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] {
                const QString shown = s.readScreen(screen);
                return !shown.contains(c.trigger) && shown.contains(u"ok"_s);
            },
            10000))
            << s.readScreen(screen).toStdString();
        const QString expected = c.expected;
        EXPECT_TRUE(terminalReceives(s, term, expected))
            << "the terminal got \"" << test::readText(term.file).mid(before).toStdString() << '"';
    }
}

// A long snippet is pasted with the chord each program understands, and the clipboard
// the user had comes back once the program has taken the text.
TEST(E2ETyping, ALongSnippetArrivesInATerminalAndAField) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString longText = loremText();
    Snippets(s.settings()).add(snippet(u";long"_s, longText));
    ASSERT_TRUE(s.startApp());
    s.copy(u"kept"_s);

    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.type(u";long"_s, 60);
    // Return only once the trigger has given way (pressed sooner, the line with the trigger
    // goes, and the expansion is given up rather than erase the next line).
    const QRect screen = s.geometry(term.window);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.readScreen(screen).contains(u";long"_s); }, 10000))
        << "the trigger stayed: " << s.readScreen(screen).toStdString();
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

// A modifier the user still holds while a snippet is typed (Alt, of the bar's Alt+Space
// pressed right after the trigger) joins none of the typed keys: the terminal gets the text,
// not its meta characters; the typed space reaches it rather than the bar's shortcut (which
// swallowed it with Alt held), the bar stays shut, and no key stays down.
TEST(E2ETyping, AnAltHeldWhileASnippetIsTypedLeavesTheTextAlone) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString text = u"best wishes \u00AF\\_(\u30C4)_/\u00AF"_s;
    Snippets(s.settings()).add(snippet(u";sig"_s, text));
    ASSERT_TRUE(s.startApp());
    waitForTheBarsShortcut(s);

    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.type(u";sig"_s, 60);
    s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
    // Held until the text has arrived (or clearly has not).
    const QRect screen = s.geometry(term.window);
    const bool shown =
        e2e::Session::waitUntil([&] { return s.readScreen(screen).contains(u"wishes"_s); }, 10000);
    EXPECT_TRUE(s.window(e2e::kCommandBarWindow).isEmpty()) << "the typed space opened the bar";
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    EXPECT_TRUE(shown) << "the terminal shows: " << s.readScreen(screen).toStdString();
    EXPECT_TRUE(terminalReceives(s, term, text))
        << "the terminal got \"" << test::readText(term.file).toStdString() << '"';
    EXPECT_EQ(test::readText(term.file).trimmed(), text);
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

namespace {

/// A text over 300 characters long, which the bar pastes rather than types.
QString letter() {
    QString text = u"Quarterly letter"_s;
    while (text.size() < 300) text += u" zeta %1"_s.arg(text.size());
    return text;
}

/// Starts the application with `text` as the snippet ";long", its bar's shortcut taken, and
/// "kept" on the clipboard.
void startWithTheLetter(e2e::Session& s, const QString& text) {
    ASSERT_TRUE(s.start());
    Snippets(s.settings()).add(snippet(u";long"_s, text));
    ASSERT_TRUE(s.startApp());
    waitForTheBarsShortcut(s);
    s.copy(u"kept"_s);
}

}  // namespace

// A long text chosen in the bar is pasted while the user still holds Alt: the paste chord
// goes without it (Ctrl+Alt+V pastes nothing in a field), the clipboard the user had comes
// back, and no key stays down. A terminal pastes on Shift+Insert with Alt held too.
TEST(E2ETyping, AnAltHeldWhileTheBarPastesLeavesThePasteWhole) {
    e2e::Session s;
    const QString longText = letter();
    ASSERT_NO_FATAL_FAILURE(startWithTheLetter(s, longText));

    const e2e::TextField field = s.openTextField(u"notes"_s);
    ASSERT_FALSE(field.window.isEmpty());
    bool held = false;
    ASSERT_TRUE(s.chooseInCommandBar(u"quarterly letter"_s, u"Quarterly"_s, [&] {
        if (!held) s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});  // right after Return
        held = true;
        return true;
    }));
    const bool arrived =
        e2e::Session::waitUntil([&] { return test::readText(field.file) == longText; }, 15000);
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    EXPECT_TRUE(arrived) << "the field holds \"" << test::readText(field.file).toStdString() << '"';
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == u"kept"_s; }))
        << "the clipboard holds \"" << s.clipboard().toStdString() << '"';
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

// A paste into a window that never reads the clipboard (an event viewer) lands nowhere: the
// clipboard the user had comes back all the same, rather than the pasted text taking its place.
TEST(E2ETyping, APasteThatLandsNowhereGivesTheClipboardBack) {
    e2e::Session s;
    const QString longText = letter();
    ASSERT_NO_FATAL_FAILURE(startWithTheLetter(s, longText));

    s.launch(u"xev"_s, {u"-name"_s, u"event sink"_s});
    const QString sink = s.waitForWindow(u"event sink"_s);
    ASSERT_FALSE(sink.isEmpty());
    ASSERT_TRUE(s.activate(sink));
    // Nothing here reads the clipboard until the paste is over: a read would count as the paste's.
    ASSERT_TRUE(s.chooseInCommandBar(u"quarterly letter"_s, u"Quarterly"_s,
                                     [&] { return s.window(e2e::kCommandBarWindow).isEmpty(); }));
    const QStringList before = s.appWindows();
    // The notice comes once the paste has waited its while for a read.
    const std::vector<QImage> shots =
        s.glimpses([&](const QString& w) { return !before.contains(w); }, 20000);
    EXPECT_TRUE(
        std::any_of(shots.begin(), shots.end(),
                    [&](const QImage& shot) { return s.shows(shot, shot.rect(), u"Couldn't paste"_s); }))
        << "no notice of the lost paste in " << shots.size() << " screenshots";
    EXPECT_EQ(s.clipboard(), u"kept"_s);
}

namespace {

/// The last line the terminal's `cat` wrote, once Return has been pressed after what
/// arrived (Return is pressed until the line count grows).
QString lastLine(e2e::Session& s, const e2e::Terminal& term) {
    const auto lines = [&] { return test::readText(term.file).split(u'\n', Qt::SkipEmptyParts); };
    const qsizetype before = test::readText(term.file).count(u'\n');
    s.keyUntil(
        u"Return"_s, [&] { return test::readText(term.file).count(u'\n') > before; }, 10000);
    return lines().isEmpty() ? QString() : lines().back();
}

/// Whether the bar is open and holds the keyboard, waiting for it.
bool barTakesTheKeyboard(e2e::Session& s) {
    return e2e::Session::waitUntil(
        [&] {
            const QString bar = s.window(e2e::kCommandBarWindow);
            return !bar.isEmpty() && s.activeWindow() == bar;
        },
        10000);
}

/// Closes the bar with Escape and waits for the terminal to hold the keyboard again.
void closeTheBar(e2e::Session& s, const e2e::Terminal& term) {
    if (!s.window(e2e::kCommandBarWindow).isEmpty()) s.key(u"Escape"_s);
    ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 5000));
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == term.window; }));
}

QString seconds(int ms) { return QString::number(ms / 1000.0, 'f', 3); }

/// A terminal like `Session::openTerminal`'s that also writes what it shows to `shown` as it
/// goes (the line being typed, echoed before its Return), so that a case can wait for what a
/// person sees there.
e2e::Terminal openEchoingTerminal(e2e::Session& s, const QString& title, const QString& shown) {
    e2e::Terminal term;
    term.file = s.homePath(title + u"-input.txt"_s);
    s.launch(u"xterm"_s,
             {u"-T"_s, title, u"-fa"_s, u"DejaVu Sans Mono"_s, u"-fs"_s, u"11"_s, u"-geometry"_s,
              u"80x20+120+140"_s, u"-e"_s, u"sh"_s, u"-c"_s,
              u"INPUT=\"$1\" exec script -qfc 'exec cat > \"$INPUT\"' \"$2\""_s, u"sh"_s, term.file, shown});
    term.window = s.waitForWindow(title);
    if (!term.window.isEmpty() && !s.activate(term.window)) term.window.clear();
    return term;
}

}  // namespace

// The bar's Alt+Space pressed right after a long snippet's trigger, before or while the text
// is pasted, opens the bar only once the text has landed: the terminal gets the whole text,
// and neither a space nor a meta space of the hot key joins it.
TEST(E2ETyping, TheBarsHotKeyRightAfterALongSnippetWaitsForThePaste) {
    e2e::Session s;
    const QString longText = letter();
    ASSERT_NO_FATAL_FAILURE(startWithTheLetter(s, longText));
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());

    // After the trigger's last key: at once (the hot key reaches us on another connection
    // than the key before it, and may be read first), before the paste, about when its chord
    // goes, and while its keys are down.
    for (const int after : {0, 0, 20, 40, 60, 90, 120, 150, 200}) {
        SCOPED_TRACE(after);
        // One run of the tool, so that the time between the keys is the tool's own.
        if (after == 0)
            s.run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"60"_s, u"semicolon"_s, u"l"_s, u"o"_s, u"n"_s,
                                 u"key"_s, u"--delay"_s, u"0"_s, u"g"_s, u"alt+space"_s});
        else
            s.run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"60"_s, u"semicolon"_s, u"l"_s, u"o"_s, u"n"_s,
                                 u"g"_s, u"sleep"_s, seconds(after), u"key"_s, u"alt+space"_s});
        EXPECT_TRUE(barTakesTheKeyboard(s)) << "the hot key opened no bar";
        ASSERT_NO_FATAL_FAILURE(closeTheBar(s, term));
        EXPECT_EQ(lastLine(s, term).toStdString(), longText.toStdString());
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == u"kept"_s; }))
            << "the clipboard holds \"" << s.clipboard().toStdString() << '"';
    }
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

// An answer inserted from the bar (Ctrl+Return) with the bar's hot key pressed right after it
// lands in the terminal first, and the bar opens again afterwards.
TEST(E2ETyping, TheBarsHotKeyRightAfterAnInsertedAnswerWaitsForTheTyping) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    waitForTheBarsShortcut(s);
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());

    // At once too: the hot key comes on another connection than the bar's keys.
    for (const int after : {0, 0, 0, 15, 45}) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(s.openCommandBar());
        s.type(u"7*6"_s, 40);
        ASSERT_TRUE(s.waitForText(s.geometry(s.window(e2e::kCommandBarWindow)), u"42"_s, 15000));
        s.run(u"xdotool"_s,
              {u"key"_s, u"ctrl+Return"_s, u"sleep"_s, seconds(after), u"key"_s, u"alt+space"_s});
        EXPECT_TRUE(barTakesTheKeyboard(s)) << "the hot key was lost";
        ASSERT_NO_FATAL_FAILURE(closeTheBar(s, term));
        EXPECT_EQ(lastLine(s, term).toStdString(), "42");
    }
}

// Alt held down by another program through XTest (as an automation tool holds it) while a
// short snippet is typed is down again afterwards: the typed text goes without it, Space then
// makes the bar's Alt+Space, and letting go of Alt leaves no key down.
TEST(E2ETyping, AnAltAnotherProgramHoldsIsDownAgainAfterASnippet) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString text = u"best wishes \u00AF\\_(\u30C4)_/\u00AF"_s;
    Snippets(s.settings()).add(snippet(u";sig"_s, text));
    ASSERT_TRUE(s.startApp());
    waitForTheBarsShortcut(s);
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());

    s.type(u";sig"_s, 60);
    s.run(u"xdotool"_s, {u"keydown"_s, u"alt"_s});
    const QRect screen = s.geometry(term.window);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.readScreen(screen).contains(u"wishes"_s); }, 10000))
        << "the terminal shows: " << s.readScreen(screen).toStdString();
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return e2e::keysDown(s.display()).contains(u"Alt_L"_s); }))
        << "down: " << e2e::keysDown(s.display()).join(u", "_s).toStdString();
    s.key(u"space"_s);
    const bool opened = barTakesTheKeyboard(s);
    s.run(u"xdotool"_s, {u"keyup"_s, u"alt"_s});
    EXPECT_TRUE(opened) << "Space with Alt held opened no bar";
    ASSERT_NO_FATAL_FAILURE(closeTheBar(s, term));
    EXPECT_EQ(lastLine(s, term).toStdString(), text.toStdString());
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

// Typed on at an ordinary pace after a trigger, the next keys come while the expansion erases
// and types: they wait until it is in and then follow it, whatever the pace.
TEST(E2ETyping, TypingOnAtAnOrdinaryPaceAfterATriggerFollowsTheExpansion) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());  // the seeded snippets include ";shrug"
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());

    const QString shrug = u"A \u00AF\\_(\u30C4)_/\u00AF; ok"_s;
    // The seeded date snippet, as this session's plain locale writes the day.
    const auto date = [] { return u"c "_s + QDate::currentDate().toString(u"d MMM yyyy"_s) + u" Y"_s; };
    struct Round {
        int delay;
        QString typed;
        QString trigger, last;  ///< gone from the screen, and shown, once the round is over
    };
    const Round rounds[] = {
        {30, u"A ;shrug; ok"_s, u"shrug"_s, u"ok"_s}, {30, u"A ;shrug; ok"_s, u"shrug"_s, u"ok"_s},
        {60, u"A ;shrug; ok"_s, u"shrug"_s, u"ok"_s}, {120, u"A ;shrug; ok"_s, u"shrug"_s, u"ok"_s},
        {100, u"c ;date Y"_s, u";date"_s, u" Y"_s},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.typed.toStdString() + " at " + std::to_string(round.delay) + " ms a key");
        s.run(u"xdotool"_s, {u"type"_s, u"--delay"_s, QString::number(round.delay), round.typed});
        const QRect screen = s.geometry(term.window);
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] {
                const QString shown = s.readScreen(screen);
                return !shown.contains(round.trigger) && shown.contains(round.last);
            },
            10000))
            << s.readScreen(screen).toStdString();
        const QString expected = round.trigger == u"shrug"_s ? shrug : date();
        EXPECT_EQ(lastLine(s, term).toStdString(), expected.toStdString());
    }
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

// Keys typed straight after the bar's hot key, on a machine whose every core is busy, go into
// the bar's field, not into the window the bar opened over.
TEST(E2ETyping, KeysTypedRightAfterTheBarsHotKeyGoIntoTheBar) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    waitForTheBarsShortcut(s);
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    // Busy like a loaded two-core machine, on a shared one not more than that.
    for (int burner = 0; burner < 4; ++burner) s.launch(u"sh"_s, {u"-c"_s, u"while :; do :; done"_s});

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        s.run(u"xdotool"_s, {u"key"_s, u"alt+space"_s, u"type"_s, u"7*6"_s});
        ASSERT_TRUE(barTakesTheKeyboard(s)) << "the hot key opened no bar";
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        EXPECT_TRUE(s.waitForText(bar, u"42"_s, 15000))
            << "the bar shows: " << s.readScreen(bar).toStdString();
        ASSERT_NO_FATAL_FAILURE(closeTheBar(s, term));
        s.type(u"end"_s);
        EXPECT_EQ(lastLine(s, term).toStdString(), "end") << "the terminal got keys meant for the bar";
    }
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

// Return pressed straight after plain paste's hot key comes after the pasted text: the line
// holds the text before its line break.
TEST(E2ETyping, ReturnRightAfterPlainPasteComesAfterThePaste) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::plainPaste, true);
    ASSERT_TRUE(s.startApp());
    waitForTheBarsShortcut(s);  // the hot keys are taken together
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.copy(u"PASTED-TEXT"_s);

    QString expected;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        expected += u"PASTED-TEXT\n"_s;
        s.run(u"xdotool"_s, {u"key"_s, u"ctrl+alt+shift+v"_s, u"Return"_s});
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return test::readText(term.file) == expected; }, 10000))
            << "the terminal got \"" << test::readText(term.file).toStdString() << '"';
    }
    // The paste chord's key-up follows a moment after its text may have arrived.
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return e2e::keysDown(s.display()).isEmpty(); }, 5000))
        << e2e::keysDown(s.display()).join(u' ').toStdString();
}

// Keys typed right after the bar's hot key belong to the bar, also when the hot key comes
// while a snippet's expansion holds the keyboard, and each arrives with the modifiers it was
// typed with: the bar gets "7*6" whole, and its Ctrl+Return inserts the answer after what
// came before.
TEST(E2ETyping, KeysTypedAfterTheBarsHotKeyFollowItInOrder) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());  // the seeded snippets include ";shrug"
    waitForTheBarsShortcut(s);
    const QString shown = s.homePath(u"shown.txt"_s);
    const e2e::Terminal term = openEchoingTerminal(s, u"shell"_s, shown);
    ASSERT_FALSE(term.window.isEmpty());

    const QString shrug = u"\u00AF\\_(\u30C4)_/\u00AF"_s;
    const QStringList answer{u"key"_s, u"alt+space"_s, u"key"_s, u"--delay"_s, u"30"_s,
                             u"7"_s,   u"asterisk"_s,  u"6"_s,   u"key"_s,     u"ctrl+Return"_s};
    const auto trigger = [](const QString& pause) {
        return QStringList{u"key"_s, u"--delay"_s, u"30"_s, u"semicolon"_s, u"s"_s, u"h"_s,
                           u"r"_s,   u"u"_s,       u"g"_s,  u"sleep"_s,     pause};
    };
    struct Row {
        const char* what;
        QStringList keys;
        QString expected;
        QString shownLast;  ///< how the line ends on the screen once the last answer is in
    };
    const Row rows[] = {
        {"the hot key at once after a trigger", trigger(u"0"_s) + answer, shrug + u"42"_s, u"42"_s},
        {"the hot key 25 ms after a trigger", trigger(u"0.025"_s) + answer, shrug + u"42"_s, u"42"_s},
        {"the hot key 50 ms after a trigger", trigger(u"0.05"_s) + answer, shrug + u"42"_s, u"42"_s},
        {"a letter before Shift goes without it", QStringList{u"key"_s, u"a"_s, u"space"_s} + answer,
         u"a 42"_s, u"a 42"_s},
        {"the hot key again right after an answer",
         QStringList{u"key"_s, u"b"_s, u"space"_s} + answer +
             QStringList{u"sleep"_s, u"0.02"_s, u"key"_s, u"alt+space"_s, u"key"_s, u"--delay"_s, u"30"_s,
                         u"1"_s, u"plus"_s, u"1"_s, u"key"_s, u"ctrl+Return"_s},
         u"b 422"_s, u"422"_s},
    };
    const auto screenLine = [&] { return test::readText(shown).section(u'\n', -1); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s.run(u"xdotool"_s, row.keys);
        // The tool is done once the keys are sent: on a busy machine the bar may not even have
        // opened yet. The answer on the screen shows it has opened, taken the keys and closed
        // (on a quick machine between two looks, so its showing is not read); nothing more is
        // typed before then, as a person would not type into a line still filling.
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return screenLine().endsWith(row.shownLast); }, 15000))
            << "the terminal shows: " << screenLine().toStdString();
        EXPECT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 10000)) << "the bar stayed open";
        ASSERT_NO_FATAL_FAILURE(closeTheBar(s, term));
        EXPECT_EQ(lastLine(s, term).toStdString(), row.expected.toStdString());
    }
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

// The bar asked again right after its answer went in, round after round: the second answer
// follows the first. The keys after the second hot key are its bar's, however late the busy
// main thread reads that press, and the first bar, closed but still holding the keyboard while
// its answer waits, never takes them.
TEST(E2ETyping, TheBarAskedAgainRightAfterAnAnswerGivesBothAnswers) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    waitForTheBarsShortcut(s);
    const QString shown = s.homePath(u"shown.txt"_s);
    const e2e::Terminal term = openEchoingTerminal(s, u"shell"_s, shown);
    ASSERT_FALSE(term.window.isEmpty());
    const auto ask = [](const QString& a, const QString& op, const QString& b) {
        return QStringList{u"key"_s, u"alt+space"_s, u"key"_s,        u"--delay"_s, u"30"_s, a, op,
                           b,        u"key"_s,       u"ctrl+Return"_s};
    };
    const auto screenLine = [&] { return test::readText(shown).section(u'\n', -1); };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        s.run(u"xdotool"_s, QStringList{u"key"_s, u"b"_s, u"space"_s} + ask(u"7"_s, u"asterisk"_s, u"6"_s) +
                                QStringList{u"sleep"_s, u"0.02"_s} + ask(u"1"_s, u"plus"_s, u"1"_s));
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return screenLine().endsWith(u"422"_s); }, 15000))
            << "the terminal shows: " << screenLine().toStdString();
        EXPECT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow, 10000)) << "the bar stayed open";
        ASSERT_NO_FATAL_FAILURE(closeTheBar(s, term));
        EXPECT_EQ(lastLine(s, term).toStdString(), "b 422");
    }
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

// The keys typed right after a trigger land whole after the expansion, quickly or at an
// ordinary pace: the space between the expansion and the next word is never lost (nor taken
// for the letter typed in the same millisecond), round after round.
TEST(E2ETyping, TheSpaceRightAfterATriggerStays) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());  // the seeded snippets include ";shrug"
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());

    const QString expected = u"\u00AF\\_(\u30C4)_/\u00AF ok more"_s;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int delay = round % 2 ? 0 : 30;  // keys a millisecond apart, and an ordinary pace
        s.run(u"xdotool"_s, {u"type"_s, u"--delay"_s, QString::number(delay), u";shrug ok more"_s});
        const QRect screen = s.geometry(term.window);
        EXPECT_TRUE(e2e::Session::waitUntil(
            [&] {
                const QString shown = s.readScreen(screen);
                return !shown.contains(u"shrug"_s) && shown.contains(u"more"_s);
            },
            10000))
            << s.readScreen(screen).toStdString();
        EXPECT_EQ(lastLine(s, term).toStdString(), expected.toStdString()) << "at " << delay << " ms a key";
    }
    EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
}

namespace {
/// Starts the desktop and the application with one snippet, ";two", whose two lines are pasted.
bool startWithTwoLineSnippet(e2e::Session& s) {
    if (!s.start()) return false;
    Snippets(s.settings()).add(snippet(u";two"_s, u"first line\nsecond line"_s));
    return s.startApp();
}
}  // namespace

// Two pasted snippets typed in a terminal a moment apart, the first's text still on the
// clipboard as the second comes: both land, and what the user had copied is on the clipboard
// again afterwards, not a snippet's text.
TEST(E2ETyping, PastedSnippetsOneAfterTheOtherGiveTheClipboardBack) {
    e2e::Session s;
    ASSERT_TRUE(startWithTwoLineSnippet(s));
    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.copy(u"copied before"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == u"copied before"_s; }));
    for (int i = 0; i < 2; ++i) s.run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"40"_s, u"A ;two ok\n"_s});
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return test::readText(term.file).count(u"second line ok"_s) == 2; }, 20000))
        << test::readText(term.file).toStdString();
    QString clipboard;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            clipboard = s.clipboard();
            return clipboard == u"copied before"_s;
        },
        15000))
        << "the clipboard holds \"" << clipboard.toStdString() << '"';
}

// What is typed on after the trigger of a snippet that is pasted (it has two lines) lands
// after the pasted text, in a terminal and in a GTK editor, whose paste arrives a moment
// after its chord: the keys wait until the program has read the paste.
TEST(E2ETyping, TypingOnAfterAPastedSnippetFollowsThePaste) {
    e2e::Session s;
    ASSERT_TRUE(startWithTwoLineSnippet(s));

    const e2e::Terminal term = s.openTerminal(u"shell"_s);
    ASSERT_FALSE(term.window.isEmpty());
    for (const int delay : {150, 60}) {
        SCOPED_TRACE(delay);
        s.run(u"xdotool"_s, {u"type"_s, u"--delay"_s, QString::number(delay), u"A ;two ok"_s});
        EXPECT_TRUE(e2e::Session::waitUntil([&] {
            return test::readText(term.file).endsWith(u"A first line\n"_s);
        })) << "the terminal got \""
            << test::readText(term.file).toStdString() << '"';
        EXPECT_EQ(lastLine(s, term).toStdString(), "second line ok");
    }

    const QString file = s.homePath(u"letter.txt"_s);
    test::writeText(file, QString());
    s.launch(u"mousepad"_s, {file});
    const QString editor = s.waitForWindow(file, 30000, e2e::Session::Title::startingWith);
    ASSERT_FALSE(editor.isEmpty()) << "the editor did not open";
    ASSERT_TRUE(s.activate(editor));
    QString expected;
    for (const int delay : {150, 60}) {
        SCOPED_TRACE(delay);
        s.run(u"xdotool"_s, {u"type"_s, u"--delay"_s, QString::number(delay), u"B ;two ok."_s});
        expected += u"B first line\nsecond line ok."_s;
        // Saved with the editor's own shortcut until the file holds all of it.
        QString saved;
        EXPECT_TRUE(s.keyUntil(
            u"ctrl+s"_s, [&] { return (saved = test::readText(file)) == expected; }, 20000))
            << "the editor saved \"" << saved.toStdString() << '"';
        s.key(u"Return"_s);
        expected += u"\n"_s;
    }
}

// In a Tk entry, Shift+Home in an empty entry leaves an empty selection that Tk's Backspace
// deletes instead of a character: the trigger typed after it still gives way to its text.
TEST(E2ETyping, ATriggerInATkEntryAfterShiftHomeGivesWayToItsText) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());  // the seeded snippets include ";date"
    const QString file = s.homePath(u"entry.txt"_s);
    const QString script = s.homePath(u"entry.tcl"_s);
    // An entry that writes its text to the file on every change.
    test::writeText(script,
                    u"wm title . \"tk entry\"\n"
                    "entry .e -textvariable value -width 40\n"
                    "pack .e\n"
                    "focus .e\n"
                    "set out [lindex $argv 0]\n"
                    "proc save {args} { global value out; set f [open $out w]; "
                    "puts -nonewline $f $value; close $f }\n"
                    "trace add variable value write save\n"
                    "set value {}\n"_s);
    s.launch(u"wish"_s, {script, file});
    const QString entry = s.waitForWindow(u"tk entry"_s, 20000);
    ASSERT_FALSE(entry.isEmpty()) << "wish did not open";
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return QFile::exists(file); })) << "the entry did not start";
    ASSERT_TRUE(s.activate(entry));

    s.key(u"shift+Home"_s);
    s.type(u";date after"_s, 60);
    const QString expected = QDate::currentDate().toString(u"d MMM yyyy"_s) + u" after"_s;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return test::readText(file) == expected; }, 10000))
        << "the entry holds \"" << test::readText(file).toStdString() << '"';
}

// An Alt let go while a snippet's expansion is typed (the user's Alt+Space pressed just after
// the trigger and let go at once) stays up: the next key the user types goes into the terminal
// as itself, not as a meta key, and no key is left down.
TEST(E2ETyping, AnAltLetGoWhileASnippetIsTypedStaysUp) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());  // the seeded snippets include ";shrug"
    const QString shown = s.homePath(u"shown.txt"_s);
    const e2e::Terminal term = openEchoingTerminal(s, u"shell"_s, shown);
    ASSERT_FALSE(term.window.isEmpty());

    const QString shrug = u"\u00AF\\_(\u30C4)_/\u00AF"_s;
    const auto screenLine = [&] { return test::readText(shown).section(u'\n', -1); };
    // Let go at once and after a while: before, while and after the expansion is typed.
    for (const QString& pause : {u"0"_s, u"0"_s, u"0.01"_s, u"0.015"_s, u"0.02"_s, u"0.025"_s, u"0.03"_s,
                                 u"0.035"_s, u"0.04"_s, u"0.05"_s, u"0.08"_s}) {
        SCOPED_TRACE(pause.toStdString());
        s.run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"30"_s, u"semicolon"_s, u"s"_s, u"h"_s, u"r"_s, u"u"_s,
                             u"g"_s, u"keydown"_s, u"alt"_s, u"sleep"_s, pause, u"keyup"_s, u"alt"_s});
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return screenLine().endsWith(shrug); }, 10000))
            << "the terminal shows: " << screenLine().toStdString();
        s.key(u"x"_s);
        EXPECT_EQ(e2e::keysDown(s.display()), QStringList());
        EXPECT_EQ(lastLine(s, term).toStdString(), (shrug + u"x"_s).toStdString());
    }
}
