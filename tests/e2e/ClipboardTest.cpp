#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Two copies made in another program; the picker (Ctrl+Alt+V) lists both, newest first, and
// pastes the older one into the field that had the focus.
TEST(E2EClipboard, ThePickerPastesTheOlderOfTwoCopiesIntoAField) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);
    s.copy(u"first copy alpha"_s);
    // The history keeps it (on disk) before the next copy replaces it on the clipboard.
    ASSERT_TRUE(e2e::Session::waitUntil([&] {
        return test::readText(history).contains(u"first copy alpha"_s);
    })) << "the first copy never reached the history";
    s.copy(u"second copy beta"_s);

    const e2e::TextField field = s.openTextField(u"paste target"_s);
    ASSERT_FALSE(field.window.isEmpty());
    // The picker is the window of ours that the shortcut brings (the strip and the island are there before).
    const QStringList before = s.appWindows();
    QString picker;
    auto pickerShown = [&] {
        for (const QString& w : s.appWindows())
            if (!before.contains(w)) picker = w;
        return !picker.isEmpty();
    };
    ASSERT_TRUE(s.keyUntil(u"ctrl+alt+v"_s, pickerShown)) << "Ctrl+Alt+V opened no picker";
    const QRect list = s.geometry(picker);
    ASSERT_TRUE(s.waitForText(list, u"first copy alpha"_s));
    // The newest is listed first: the older one is a row below.
    const QPoint newer = s.findWord(list, u"beta"_s), older = s.findWord(list, u"alpha"_s);
    ASSERT_FALSE(newer.isNull() || older.isNull());
    EXPECT_LT(newer.y(), older.y());

    s.key(u"Down"_s);
    s.key(u"Return"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return test::readText(field.file) == u"first copy alpha"_s; }))
        << "the field holds \"" << test::readText(field.file).toStdString() << '"';
}

// A link copied in a browser-like program (text, a URI list and HTML, as browsers offer a link)
// is a link: its tracking is taken off on the clipboard itself, and the history keeps the clean one.
TEST(E2EClipboard, ABrowsersLinkCopyIsCleanedOfItsTracking) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::cleanLinks, true);
    ASSERT_TRUE(s.startApp());
    const QString history = s.homePath(u".local/share/Quillmar/Clipboard/history.json"_s);

    s.startProgram(u"LinkSource"_s);
    const QString window = s.waitForWindow(u"link source"_s, 20000);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(s.activate(window));
    s.key(u"ctrl+c"_s);

    const QString clean = u"https://example.com/article?id=7"_s;
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return s.clipboard() == clean; }, 15000))
        << "the clipboard holds \"" << s.clipboard().toStdString() << '"';
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        const QString text = test::readText(history);
        return text.contains(u"example.com/article?id=7"_s) && !text.contains(u"utm_source"_s);
    })) << "the history does not keep the clean link";
}
