#include "Core/DefaultsStore.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// A KeyLogger program (Programs.cpp): a window that writes the chords it receives to a file
/// and asks before quitting.
struct Logger {
    QString title;
    QString window;
    QString file;
    QString id;  ///< the identifier the desktop knows the program by: its window class
    QProcess* process = nullptr;

    QStringList received() const {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        lines.removeAll(u"started"_s);
        return lines;
    }
    bool running() const { return process && process->state() == QProcess::Running; }
};

Logger openLogger(e2e::Session& s, const QString& title, const QString& windowClass, bool stay = false) {
    Logger l;
    l.title = title;
    l.file = s.homePath(u"keys-"_s + title);
    std::vector<std::pair<QString, QString>> env{
        {u"E2E_KEYLOG_TITLE"_s, title}, {u"E2E_KEYLOG_FILE"_s, l.file}, {u"E2E_KEYLOG_CLASS"_s, windowClass}};
    if (stay) env.emplace_back(u"E2E_KEYLOG_STAY"_s, u"1"_s);
    l.process = &s.startProgram(u"KeyLogger"_s, env);
    l.window = s.waitForWindow(title, 20000);
    if (l.window.isEmpty() || !e2e::Session::waitUntil([&] { return QFile::exists(l.file); })) {
        ADD_FAILURE() << "the key logger " << title.toStdString() << " did not open";
        return l;
    }
    // WM_CLASS(STRING) = "instance", "Class"
    l.id = s.property(l.window, u"WM_CLASS"_s).section(u'"', 3, 3);
    if (!s.activate(l.window)) ADD_FAILURE() << "the key logger " << title.toStdString() << " took no focus";
    return l;
}

/// A guard's stored configuration: `mode` for every program but `excepted`.
QByteArray guard(const QString& mode, const QString& extra = u"option"_s, const QString& excepted = {},
                 double hold = 0.8) {
    const QString exceptions = excepted.isEmpty() ? QString() : u"{\"bundleID\":\"%1\"}"_s.arg(excepted);
    return u"{\"mode\":\"%1\",\"scope\":\"allApps\",\"holdDuration\":%4,\"doublePressInterval\":0.6,"
           u"\"extraModifier\":\"%2\",\"exceptions\":[%3],\"included\":[]}"_s.arg(mode, extra, exceptions)
               .arg(hold)
               .toUtf8();
}

/// A logger of class `windowClass` in which a Ctrl+W pressed at once, as the window comes
/// forward, is caught: the keys are taken before the status item shows.
Logger guardedLogger(e2e::Session& s, const QString& windowClass) {
    Logger l = openLogger(s, windowClass, windowClass);
    s.key(u"ctrl+w"_s);
    if (e2e::Session::waitUntil([&] { return !l.received().isEmpty(); }, 1500))
        ADD_FAILURE() << "Ctrl+W reached the program: " << l.received().join(u' ').toStdString();
    return l;
}

}  // namespace

// With quit protection on, a brief Ctrl+Q no longer quits the program in front: it stays open
// and a reminder says to hold the keys; holding them quits it.
TEST(E2EQuitProtection, ABriefCtrlQLeavesTheProgramOpenAndAHoldQuitsIt) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::quitProtection, true);
    ASSERT_TRUE(s.startApp());

    // The keys are taken before the status item shows, and a press at once, as the program
    // comes forward, is its own.
    const e2e::TextField editor = s.openTextField(u"editor"_s);
    ASSERT_FALSE(editor.window.isEmpty());
    // The reminder is a window of ours that was not there before the press (the strip and
    // the island are).
    const QStringList before = s.appWindows();
    s.key(u"ctrl+q"_s);
    // The reminder shows for about a second.
    const std::vector<QImage> shots = s.glimpses([&](const QString& w) { return !before.contains(w); });
    const bool guarded =
        !shots.empty() && editor.process->state() == QProcess::Running &&
        !e2e::Session::waitUntil([&] { return editor.process->state() != QProcess::Running; }, 1000);
    ASSERT_TRUE(guarded) << "Ctrl+Q quit the program or showed no reminder";
    // (OCR reads the small "l" of "Ctrl" as an "i" too often to look for the keys' name.)
    EXPECT_TRUE(std::any_of(shots.begin(), shots.end(),
                            [&](const QImage& shot) { return s.shows(shot, shot.rect(), u"to quit"_s); }))
        << "no reminder to hold the keys was read in " << shots.size() << " screenshots";

    ASSERT_TRUE(s.activate(editor.window));
    s.holdKey(u"ctrl+q"_s, 1500);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return editor.process->state() != QProcess::Running; }))
        << "holding Ctrl+Q did not quit the program";
}

// Excepted programs get the guarded chord as typed, and so do chords the guard lets pass.
TEST(E2EQuitProtection, ExceptedProgramsAndUnguardedChordsGetTheirKeys) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.settings().set(u"windows.protection.close"_s, guard(u"hold"_s, u"option"_s, u"Free"_s));
    s.settings().set(u"windows.protection.quit"_s, guard(u"hold"_s, u"shift"_s));
    s.setFeature(FeatureID::closeProtection, true);
    s.setFeature(FeatureID::quitProtection, true);
    ASSERT_TRUE(s.startApp());

    const Logger guarded = guardedLogger(s, u"Guarded"_s);
    ASSERT_TRUE(guarded.running());
    EXPECT_TRUE(guarded.received().isEmpty());
    // Ctrl+Shift+Q is caught (it is the extra-modifier chord) but a hold asks for plain Ctrl+Q:
    // it goes on to the program.
    s.key(u"ctrl+shift+q"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return guarded.received() == QStringList{u"ctrl+shift+q"_s}; }))
        << guarded.received().join(u' ').toStdString();

    const Logger free = openLogger(s, u"free"_s, u"Free"_s);
    ASSERT_EQ(free.id, u"Free"_s);
    s.key(u"ctrl+w"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return free.received() == QStringList{u"ctrl+w"_s}; }))
        << free.received().join(u' ').toStdString();
    EXPECT_TRUE(s.waitForNoWindow(u"free"_s));
}

// A confirmed close reaches the program as one Ctrl+W; a confirmed quit reaches its own quit
// path, which asks to save, and nothing is ended behind its back.
TEST(E2EQuitProtection, ConfirmedCloseAndQuitReachTheProgramsOwnPaths) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.settings().set(u"windows.protection.close"_s, guard(u"doublePress"_s));
    s.settings().set(u"windows.protection.quit"_s, guard(u"hold"_s));
    s.setFeature(FeatureID::closeProtection, true);
    s.setFeature(FeatureID::quitProtection, true);
    ASSERT_TRUE(s.startApp());

    const Logger closing = guardedLogger(s, u"Editor"_s);
    ASSERT_TRUE(closing.running());
    s.run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"100"_s, u"ctrl+w"_s, u"ctrl+w"_s});
    EXPECT_TRUE(s.waitForNoWindow(closing.title)) << "a second Ctrl+W did not close the window";
    EXPECT_EQ(closing.received(), QStringList{u"ctrl+w"_s});

    const Logger quitting = openLogger(s, u"editor to quit"_s, u"Editor"_s);
    s.holdKey(u"ctrl+q"_s, 1500);
    EXPECT_FALSE(s.waitForWindow(u"Save changes?"_s).isEmpty())
        << "the program's own quit path was not taken";
    EXPECT_EQ(quitting.received(), (QStringList{u"ctrl+q"_s, u"asked"_s}));
    EXPECT_FALSE(e2e::Session::waitUntil([&] { return !quitting.running(); }, 3000))
        << "the program was ended while it asked to save";
}

// In extra-modifier mode the extra chord quits (through the program's own Ctrl+Q) and plain
// Ctrl+Q only reminds.
TEST(E2EQuitProtection, TheExtraModifierChordQuits) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.settings().set(u"windows.protection.close"_s, guard(u"hold"_s));
    s.settings().set(u"windows.protection.quit"_s, guard(u"extraModifier"_s, u"option"_s));
    s.setFeature(FeatureID::closeProtection, true);
    s.setFeature(FeatureID::quitProtection, true);
    ASSERT_TRUE(s.startApp());

    const Logger logger = guardedLogger(s, u"Editor"_s);
    ASSERT_TRUE(logger.running());
    s.key(u"ctrl+q"_s);
    EXPECT_FALSE(e2e::Session::waitUntil([&] { return !logger.received().isEmpty(); }, 1500));
    s.key(u"ctrl+alt+q"_s);
    EXPECT_FALSE(s.waitForWindow(u"Save changes?"_s).isEmpty()) << "Ctrl+Alt+Q did not quit";
    EXPECT_EQ(logger.received(), (QStringList{u"ctrl+q"_s, u"asked"_s}));
}

// A listed program that keeps running after its last window closed is quit.
TEST(E2EQuitProtection, QuitOnCloseEndsAProgramWhoseLastWindowClosed) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.settings().set(u"windows.quitOnClose.apps"_s, QStringList{u"Lingering"_s});
    s.setFeature(FeatureID::quitOnClose, true);
    ASSERT_TRUE(s.startApp());

    const Logger logger = openLogger(s, u"lingering"_s, u"Lingering"_s, true);
    ASSERT_EQ(logger.id, u"Lingering"_s);
    s.key(u"ctrl+w"_s);
    ASSERT_TRUE(s.waitForNoWindow(u"lingering"_s));
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !logger.running(); }, 15000))
        << "the program kept running without a window";
}

// Without a compositor the reminder is cut to the capsule it paints now: Ctrl+Q let go too soon in
// a real editor turns the hold, once painted, into the longer reminder in the same window, and
// that shows no black ends and no message cut short, light or dark, also the second time.
TEST(E2EQuitProtection, TheReminderShowsWholeWithoutACompositor) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        // A hold far longer than the press, so that letting go always cancels it.
        s.settings().set(u"windows.protection.quit"_s, guard(u"hold"_s, u"option"_s, {}, 30));
        s.setFeature(FeatureID::quitProtection, true);
        // White under everything: a pixel the reminder's window leaves clear shows black on it.
        ASSERT_FALSE(s.openWhiteBackdrop().isEmpty());
        ASSERT_TRUE(s.startApp());
        const QString file = s.homePath(u"notes.txt"_s);
        test::writeText(file, QString());
        QProcess& editor = s.launch(u"mousepad"_s, {file});
        const QString window = s.waitForWindow(file, 30000, e2e::Session::Title::startingWith);
        ASSERT_FALSE(window.isEmpty()) << "the editor did not open";
        // Away from the reminder, which stands low across the middle: only white lies under it.
        s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, window, u"-e"_s, u"0,0,0,500,400"_s});

        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE("shown " + std::to_string(time) + " time(s)");
            ASSERT_TRUE(s.activate(window));
            const QStringList before = s.appWindows();
            const auto isNew = [&](const QString& w) { return !before.contains(w); };
            s.run(u"xdotool"_s, {u"keydown"_s, u"ctrl+q"_s});
            // Let go once the hold shows on the screen.
            const QString hud = s.waitForAppWindow(isNew, 10000);
            const auto notWhite = [](QRgb c) { return (c & 0xffffff) != 0xffffff; };
            const bool held = !hud.isEmpty() && e2e::Session::waitUntil([&] {
                return e2e::pixels::count(s.screenshot(), s.geometry(hud), notWhite) > 2000;
            });
            s.run(u"xdotool"_s, {u"keyup"_s, u"ctrl+q"_s});
            ASSERT_TRUE(held) << "holding Ctrl+Q showed no hold";
            const std::vector<QImage> shots = s.glimpses(isNew);
            ASSERT_FALSE(shots.empty()) << "letting go showed no reminder";
            ASSERT_EQ(editor.state(), QProcess::Running) << "letting go early quit the editor";
            bool whole = false;
            for (size_t i = 0; i < shots.size(); ++i) {
                const QImage& shot = shots[i];
                const int black =
                    e2e::pixels::count(shot, shot.rect(), [](QRgb c) { return (c & 0xffffff) == 0; });
                if (black) s.keep(shot, u"reminder-black-%1-%2-%3"_s.arg(appearance).arg(time).arg(i));
                EXPECT_EQ(black, 0) << "black pixels in picture " << i << " of " << shots.size();
                // The reminder names the keys before "to quit"; the hold does not. (OCR reads the
                // small "l" of "Ctrl" as an "i" too often to look for the whole name.)
                QImage read = shot;
                if (appearance == u"dark"_s) read.invertPixels();
                if (!whole && s.shows(read, read.rect(), u"Q to quit Mousepad"_s)) {
                    whole = true;
                    s.keep(shot, u"reminder-%1-%2"_s.arg(appearance).arg(time));
                }
            }
            EXPECT_TRUE(whole) << "the whole reminder was read in none of " << shots.size() << " pictures";
        }
    }
}

// On a screen drawn at twice the scale the reminder still stands whole on the screen, across
// its middle, where a person looks.
TEST(E2EQuitProtection, AtTwiceTheScaleTheReminderStandsAcrossTheMiddleOfTheScreen) {
    e2e::Session s(e2e::twiceTheScale());
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::quitProtection, true);
    ASSERT_TRUE(s.startApp());
    const e2e::TextField editor = s.openTextField(u"editor"_s);
    ASSERT_FALSE(editor.window.isEmpty());
    const QStringList before = s.appWindows();
    s.key(u"ctrl+q"_s);
    const QString reminder = s.waitForAppWindow([&](const QString& w) { return !before.contains(w); }, 5000);
    ASSERT_FALSE(reminder.isEmpty()) << "Ctrl+Q showed no reminder";
    const QRect frame = s.geometry(reminder);
    EXPECT_TRUE(QRect(0, 0, 2880, 1800).contains(frame))
        << "at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LE(std::abs(frame.center().x() - 1440), 8) << "not across the middle: " << frame.center().x();
}
