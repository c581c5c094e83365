#include "Features/Snippets/Snippets.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "support/QuillmarTest.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Scrolls the page (over its right edge, where no control takes the wheel) until `text`
/// is read in it; whether it was.
bool revealText(e2e::Session& s, const e2e::SettingsWindow& w, const QString& text) {
    const QPoint edge(w.inspector.right() - 8, w.inspector.center().y());
    for (int i = 0; i < 15; ++i) {
        if (s.readScreen(w.inspector).simplified().contains(text)) return true;
        for (int step = 0; step < 3; ++step) s.click(edge, 5);
    }
    return s.readScreen(w.inspector).simplified().contains(text);
}

/// A snippet with a name and a group, as a person would have made it.
TextSnippet homeAddress() {
    TextSnippet address;
    address.trigger = u";addr"_s;
    address.name = u"Home address"_s;
    address.text = u"1 Main Street"_s;
    address.group = u"Letters"_s;
    return address;
}

}  // namespace

// A snippet's trigger typed into an ordinary text field turns into its text there.
TEST(E2ESnippets, ATriggerTypedInATextFieldExpands) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    TextSnippet greeting;
    greeting.trigger = u";greet"_s;
    greeting.text = u"Kind regards, Ada"_s;
    Snippets(s.settings()).add(greeting);
    ASSERT_TRUE(s.startApp());

    const e2e::TextField field = s.openTextField(u"letter"_s);
    ASSERT_FALSE(field.window.isEmpty());
    s.type(u"Thanks! ;greet"_s, 60);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(field.file) == u"Thanks! Kind regards, Ada"_s;
    })) << "the field holds \""
        << test::readText(field.file).toStdString() << '"';
}

// The Text snippets settings page lists the library by group, with the count above and each
// snippet's trigger, name and marks on its row; a click on a row opens it to edit.
TEST(E2ESnippets, TheSettingsPageListsTheLibraryByGroupAndAClickEditsASnippet) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    Snippets library(s.settings());
    TextSnippet address;
    address.trigger = u";addr"_s;
    address.name = u"Home address"_s;
    address.text = u"1 Main Street"_s;
    address.group = u"Letters"_s;
    address.expandsImmediately = false;
    library.add(address);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Text snippets"_s));

    // Two seeded snippets and the one above, under the toolbar's count.
    EXPECT_TRUE(s.waitForText(w.inspector, u"3 snippets"_s)) << s.readScreen(w.inspector).toStdString();
    EXPECT_TRUE(s.waitForText(w.inspector, u"Letters"_s));
    EXPECT_TRUE(s.waitForText(w.inspector, u"After space"_s)) << "the row does not say it waits for a space";
    s.keep(s.screenshot(), u"E2ESnippets-settings-page"_s);
    const QPoint row = s.waitForWord(w.inspector, u"Home"_s);
    ASSERT_FALSE(row.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(row);
    const QString editor = s.waitForWindow(u"Edit snippet"_s, 10000);
    ASSERT_FALSE(editor.isEmpty()) << "a click on the row opened no editor";
    EXPECT_TRUE(s.waitForText(s.geometry(editor), u"Home address"_s));
    s.key(u"Escape"_s);
    EXPECT_TRUE(s.waitForNoWindow(u"Edit snippet"_s, 10000));
    ASSERT_EQ(s.stopApp(), 0);
}

// The apps in which triggers stay as typed are listed by their names, each with a remove
// button, above "Add app…".
TEST(E2ESnippets, TheDontExpandInListNamesTheAppsItHolds) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    test::writeText(s.homePath(u".local/share/applications/org.example.FieldNotes.desktop"_s),
                    u"[Desktop Entry]\nType=Application\nName=Field Notes\nExec=field-notes\n"_s);
    s.settings().set(Snippets::excludedAppsKey, QStringList{u"org.example.FieldNotes"_s});
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Text snippets"_s));

    ASSERT_TRUE(revealText(s, w, u"Add app"_s)) << s.readScreen(w.inspector).toStdString();
    const QString page = s.readScreen(w.inspector).simplified();
    s.keep(s.screenshot(), u"E2ESnippets-dont-expand-in"_s);
    EXPECT_TRUE(page.contains(u"Field Notes"_s)) << "the app is not named: " << page.toStdString();
    EXPECT_FALSE(page.contains(u"org.example"_s)) << "an identifier shows: " << page.toStdString();

    // "Add app…" is a pop-up button, drawn as one: framed, its right edge a line from top to
    // bottom past the chevron, where plain text with a chevron has only the card behind it.
    const QPoint notes = s.waitForWord(w.inspector, u"Field"_s);
    ASSERT_FALSE(notes.isNull());
    const QPoint add =
        s.waitForWord(QRect(w.inspector.left(), notes.y() + 8, w.inspector.width(), 60), u"Add"_s);
    ASSERT_FALSE(add.isNull()) << s.readScreen(w.inspector).toStdString();
    const QImage shot = s.screenshot();
    const int card = qGray(shot.pixel(add.x() + 150, add.y()));
    const auto edgeAt = [&](int x) {
        for (int y = add.y() - 6; y <= add.y() + 6; ++y)
            if (std::abs(qGray(shot.pixel(x, y)) - card) < 8) return false;
        return true;
    };
    bool framed = false;
    for (int x = add.x() + 20; x <= add.x() + 100 && !framed; ++x) framed = edgeAt(x);
    EXPECT_TRUE(framed) << "\"Add app…\" reads as plain text: no frame around it";
    ASSERT_EQ(s.stopApp(), 0);
}

// The editor of a stored snippet deletes it after asking: the page then counts one fewer.
TEST(E2ESnippets, TheEditorDeletesASnippetAfterAsking) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    Snippets(s.settings()).add(homeAddress());
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Text snippets"_s));
    ASSERT_TRUE(s.waitForText(w.inspector, u"3 snippets"_s)) << s.readScreen(w.inspector).toStdString();

    const QPoint row = s.waitForWord(w.inspector, u"Home"_s);
    ASSERT_FALSE(row.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(row);
    const QString editor = s.waitForWindow(u"Edit snippet"_s, 10000);
    ASSERT_FALSE(editor.isEmpty()) << "a click on the row opened no editor";
    EXPECT_TRUE(s.waitForText(s.geometry(editor), u"As soon as you type it"_s));
    EXPECT_TRUE(s.waitForText(s.geometry(editor), u"Match uppercase and lowercase"_s));
    // The button reads "Delete…"; OCR gives its ellipsis as one character or three dots.
    QPoint remove;
    e2e::Session::waitUntil([&] {
        for (const QString& word : {u"Delete\u2026"_s, u"Delete..."_s, u"Delete"_s})
            if (!(remove = s.findWord(s.geometry(editor), word)).isNull()) return true;
        return false;
    });
    ASSERT_FALSE(remove.isNull()) << "the editor has no delete: "
                                  << s.readScreen(s.geometry(editor)).toStdString();
    s.click(remove);

    const QString alert = s.waitForWindow(u"Quillmar"_s, 10000);
    ASSERT_FALSE(alert.isEmpty()) << "deleting did not ask";
    const QRect asked = s.geometry(alert);
    EXPECT_TRUE(s.waitForText(asked, u"will no longer expand"_s)) << s.readScreen(asked).toStdString();
    const QImage shot = s.screenshot();
    s.keep(shot, u"E2ESnippets-delete-asks"_s);
    // A question, not a window to arrange: the window manager draws no title bar around it, with
    // minimise and maximise buttons that openbox would draw whatever the window asks.
    EXPECT_EQ(s.frameExtents(alert), QMargins()) << s.property(alert, u"_NET_FRAME_EXTENTS"_s).toStdString();
    // The application's own question, not the stock box: the action, titled in red, is under
    // the text beside Cancel.
    const auto isRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 100; };
    QRect red;
    for (int y = asked.top(); y <= asked.bottom(); ++y)
        for (int x = asked.left(); x <= asked.right(); ++x)
            if (shot.rect().contains(x, y) && isRed(shot.pixel(x, y))) red |= QRect(x, y, 1, 1);
    EXPECT_GT(e2e::pixels::count(shot, asked, isRed), 40) << "no red action";
    ASSERT_FALSE(red.isEmpty());
    EXPECT_GT(red.top(), asked.center().y()) << "the action is not under the question";
    const QRect buttons = asked.adjusted(0, asked.height() / 2, 0, 0);
    EXPECT_TRUE(s.waitForText(buttons, u"Cancel"_s)) << s.readScreen(buttons).toStdString();
    s.click(red.center());
    EXPECT_TRUE(s.waitForNoWindow(u"Edit snippet"_s, 10000));
    EXPECT_TRUE(s.waitForText(w.inspector, u"2 snippets"_s)) << s.readScreen(w.inspector).toStdString();
    EXPECT_FALSE(s.readScreen(w.inspector).contains(u"Home address"_s));
    ASSERT_EQ(s.stopApp(), 0);
}

// A group is renamed in the application's own alert, with the keyboard: the group's menu asks
// "Rename group" with the name in a field, Escape leaves the group as it was and Return renames
// it to what was typed.
TEST(E2ESnippets, AGroupIsRenamedInTheAppsOwnAlert) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    Snippets(s.settings()).add(homeAddress());
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Text snippets"_s));

    const auto ask = [&]() -> QString {
        const QPoint header = s.waitForWord(w.inspector, u"Letters"_s);
        if (header.isNull()) return {};
        // The group's menu is the ellipsis at the right end of its header: the first inked
        // pixels from the page's right edge on the header's line.
        const QImage shot = s.screenshot();
        QPoint dots;
        for (int x = w.inspector.right() - 4; x > header.x() + 200 && dots.isNull(); --x)
            for (int y = header.y() - 3; y <= header.y() + 3; ++y)
                if (qGray(shot.pixel(x, y)) < 170) dots = QPoint(x - 4, header.y());
        if (dots.isNull()) return {};
        s.click(dots);
        // "Rename…"; OCR gives its ellipsis as one character, three dots or one.
        const QRect menu(dots - QPoint(400, 40), QSize(800, 300));
        QPoint rename;
        e2e::Session::waitUntil([&] {
            for (const QString& word : {u"Rename\u2026"_s, u"Rename..."_s, u"Rename."_s, u"Rename"_s})
                if (!(rename = s.findWord(menu, word)).isNull()) return true;
            return false;
        });
        if (rename.isNull()) return {};
        s.click(rename);
        return s.waitForWindow(u"Quillmar"_s, 10000);
    };
    QString prompt = ask();
    ASSERT_FALSE(prompt.isEmpty()) << "the group's menu did not ask for a name:\n"
                                   << s.readScreen(w.inspector).toStdString();
    const QRect asked = s.geometry(prompt);
    EXPECT_EQ(s.frameExtents(prompt), QMargins())
        << s.property(prompt, u"_NET_FRAME_EXTENTS"_s).toStdString();
    EXPECT_TRUE(s.waitForText(asked, u"Rename group"_s)) << s.readScreen(asked).toStdString();
    EXPECT_TRUE(s.waitForText(asked, u"Letters"_s)) << "the field does not hold the name";
    s.keep(s.screenshot(), u"E2ESnippets-rename-group"_s);
    s.type(u"Mail"_s);
    s.key(u"Escape"_s);
    EXPECT_TRUE(s.waitForNoWindow(u"Quillmar"_s)) << "Escape did not close the prompt";
    EXPECT_TRUE(s.waitForText(w.inspector, u"Letters"_s)) << s.readScreen(w.inspector).toStdString();

    prompt = ask();
    ASSERT_FALSE(prompt.isEmpty()) << "the group's menu did not ask again";
    s.type(u"Mail"_s);
    s.key(u"Return"_s);
    EXPECT_TRUE(s.waitForNoWindow(u"Quillmar"_s)) << "Return did not close the prompt";
    EXPECT_TRUE(s.waitForText(w.inspector, u"Mail"_s)) << s.readScreen(w.inspector).toStdString();
    EXPECT_FALSE(s.readScreen(w.inspector).contains(u"Letters"_s));
    ASSERT_EQ(s.stopApp(), 0);
}
