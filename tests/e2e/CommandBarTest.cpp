#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <vector>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Alt+Space opens the bar; Return starts the application typed for and copies a sum's answer.
TEST(E2ECommandBar, LaunchesAnApplicationAndCopiesAnAnswer) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // An application of the case's own, found only through the home's data folder.
    const QString launched = s.homePath(u"launched"_s);
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
    test::writeText(s.homePath(u".local/share/applications/zephyrine-probe.desktop"_s),
                    u"[Desktop Entry]\nType=Application\nName=Zephyrine Probe\nExec=touch %1\n"
                    "Icon=utilities-terminal\n"_s.arg(launched));
    ASSERT_TRUE(s.startApp());

    EXPECT_TRUE(s.chooseInCommandBar(u"zephyrine"_s, u"Zephyrine Probe"_s, [&] {
        return QFile::exists(launched);
    })) << "the application's entry did not run";
    EXPECT_TRUE(s.chooseInCommandBar(u"12*(3+4)"_s, u"84"_s, [&] {
        return s.clipboard().trimmed() == u"84"_s;
    })) << "the calculator's answer was not copied";
}

// The pane beside the results describes the selected result, in both appearances: tips while
// nothing is typed, a sum's answer with the keys that copy and paste it, a snippet.
TEST(E2ECommandBar, ThePreviewDescribesTheSelectedResult) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(s.keyUntil(u"alt+space"_s, [&] { return !s.window(e2e::kCommandBarWindow).isEmpty(); }));
        // Words that only the pane shows: found anywhere on the bar, dark on light or light on dark.
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        auto shows = [&](const QString& word) { return !s.waitForWord(bar, word, 40000).isNull(); };
        EXPECT_TRUE(shows(u"Tips"_s)) << appearance.toStdString() << ": " << s.readScreen(bar).toStdString();

        s.type(u"12*4"_s, 40);
        EXPECT_TRUE(shows(u"Paste"_s)) << appearance.toStdString() << ": " << s.readScreen(bar).toStdString();
        s.keep(s.screenshot(), u"preview-answer-"_s + appearance);

        s.key(u"ctrl+a"_s);
        s.type(u"shrug"_s, 40);
        EXPECT_TRUE(shows(u"anywhere"_s))
            << appearance.toStdString() << ": " << s.readScreen(bar).toStdString();
        s.keep(s.screenshot(), u"preview-snippet-"_s + appearance);
    }
}

// While the bar reads the menus of the program the user came from, the status line shows a
// turning spinner beside "Reading <program>'s menus" (too faint a grey to be read back reliably:
// the keep shows it to a person), and once the menus are read the spinner stops.
TEST(E2ECommandBar, TheStatusTurnsASpinnerWhileMenusAreRead) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.accessibility = true;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        s.startProgram(u"MenuWindow"_s, {{u"E2E_MENU_ITEMS"_s, u"1200"_s}});
        const QString window = s.waitForWindow(u"menu window"_s, 20000);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(s.activate(window));

        ASSERT_TRUE(s.keyUntil(u"alt+space"_s, [&] { return !s.window(e2e::kCommandBarWindow).isEmpty(); }));
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        // The left end of the footer, where the spinner turns.
        const QRect status(bar.left() + 8, bar.bottom() - 30, 28, 28);
        // The reading lasts a moment: screenshots are taken while it may go on and compared after.
        std::vector<QImage> shots;
        QElapsedTimer taking;
        taking.start();
        while (taking.elapsed() < 3000) shots.push_back(s.screenshot());
        int turns = 0;
        for (size_t i = 0; i + 1 < shots.size(); ++i)
            if (e2e::pixels::differ(shots[i], shots[i + 1], status, 0.01) && ++turns == 1)
                s.keep(shots[i], u"reading-menus-"_s + appearance);
        // One change is the status's switch at the end of the reading; a spinner changes on and on.
        EXPECT_GE(turns, 2) << appearance.toStdString() << ": the status did not turn a spinner";

        // Read: a few screenshots in a row show the same status.
        EXPECT_TRUE(s.waitUntil(
            [&] {
                const QImage first = s.screenshot();
                for (int i = 0; i < 3; ++i)
                    if (e2e::pixels::differ(first, s.screenshot(), status, 0.01)) return false;
                return true;
            },
            20000))
            << appearance.toStdString() << ": the spinner still turns";
    }
}
