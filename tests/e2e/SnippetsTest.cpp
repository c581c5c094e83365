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
