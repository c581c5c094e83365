#include "Features/Snippets/Snippets.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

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
