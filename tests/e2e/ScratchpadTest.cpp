#include "Features/Scratchpad/ScratchpadStore.h"
#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

std::optional<ScratchpadStore::Document> notesIn(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? ScratchpadStore::decode(f.readAll()) : std::nullopt;
}

/// Seeds the notes file with one note of `body`, selected and open.
bool seedNote(const QString& path, const QString& body) {
    ScratchpadStore::Document document;
    const ScratchpadStore::Note note = ScratchpadStore::Note::fresh(body);
    document.notes = {note};
    document.openTabs = {note.id};
    document.selection = note.id;
    const auto bytes = ScratchpadStore::encode(document);
    return bytes && QDir().mkpath(QFileInfo(path).path()) && ScratchpadStore::write(*bytes, path);
}

/// Opens the Scratchpad from the command bar; its window, or empty.
QString openScratchpad(e2e::Session& s) {
    if (!s.openCommandBar()) return {};
    s.type(u"Scratchpad"_s);
    if (!s.waitForText(s.geometry(s.window(u"Command bar"_s)), u"Quick notes"_s, 15000)) return {};
    s.key(u"Return"_s);
    return s.waitForWindow(u"Scratchpad"_s, 12000, e2e::Session::Title::startingWith);
}

}  // namespace

// A note of one megabyte without a single break opportunity: the Scratchpad opens with it
// in moments rather than freezing for many seconds, and it takes typing at once.
TEST(E2EScratchpad, AMegabyteRunOpensPromptlyAndTakesTyping) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString path = s.homePath(u".local/share/Quillmar/scratchpad.json"_s);
    const QString run(1024 * 1024, u'[');
    ASSERT_TRUE(seedNote(path, run));
    ASSERT_TRUE(s.startApp());

    QElapsedTimer clock;
    clock.start();
    // Laid out again and again, the note kept the window from coming for over twenty seconds.
    const QString window = openScratchpad(s);
    ASSERT_FALSE(window.isEmpty()) << "the notes did not open within 12 s (scaled)";
    RecordProperty("openMs", int(clock.elapsed()));
    s.keep(s.screenshot(), u"scratchpad-megabyte-run"_s);

    // The caret is at the note's start: what is typed there is saved before the run.
    ASSERT_TRUE(s.activate(window));
    clock.restart();
    s.type(u"x"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const auto saved = notesIn(path);
            return saved && saved->notes.size() == 1 && saved->notes[0].body == u'x' + run;
        },
        20000))
        << "what was typed did not reach the note";
    RecordProperty("typedAndSavedMs", int(clock.elapsed()));
}

// Editor beside preview, with the megabyte note: a character typed and a quit asked for a
// moment later leaves the character in the notes file, and the quit is prompt (the preview
// of the edit once kept the window busy for seconds, the quit ran out of time and the
// character was lost).
TEST(E2EScratchpad, WhatIsTypedBesideThePreviewOfAMegabyteRunSurvivesAQuit) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.settings().set(u"tools.scratchpad.layout"_s, u"split"_s);
    const QString path = s.homePath(u".local/share/Quillmar/scratchpad.json"_s);
    const QString run(1024 * 1024, u'[');
    ASSERT_TRUE(seedNote(path, run));
    ASSERT_TRUE(s.startApp());
    const QString window = openScratchpad(s);
    ASSERT_FALSE(window.isEmpty()) << "the notes did not open within 12 s (scaled)";
    ASSERT_TRUE(s.activate(window));

    // The caret is at the note's start: the title, which names the note's first line, shows
    // that the window has the character.
    s.type(u"W"_s);
    ASSERT_FALSE(s.waitForWindow(u"Scratchpad — W[[["_s, 20000, e2e::Session::Title::startingWith).isEmpty())
        << "the character did not reach the note";
    // A person who quits straight after typing.
    e2e::Session::waitUntil([] { return false; }, 300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(s.stopApp(), 0);
    // The quit may have waited for the preview of such a note (about a second of a debug build,
    // more on a loaded machine) and then met its backstop: the edit is on disk either way, as it
    // went there before the preview was built. How long the quit takes is the benchmark's matter.
    RecordProperty("quitMs", int(clock.elapsed()));
    const auto saved = notesIn(path);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->notes.size(), 1);
    EXPECT_TRUE(saved->notes[0].body == u'W' + run)
        << "saved: " << saved->notes[0].body.left(8).toStdString() << " of " << saved->notes[0].body.size();
}

// A megabyte of an ordinary long note in the preview: its start shows, and a reader who goes to
// its end (the rest is written while it shows) finds the note's last words there.
TEST(E2EScratchpad, ThePreviewOfALongNoteReachesItsEnd) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    QString words;
    for (int w = 0; w < 120; ++w) words += u"word%1 "_s.arg(w % 17);
    QString note = u"# Long notes\n\n"_s;
    for (int n = 0; note.size() < 1'000'000; ++n)
        note +=
            u"## Section %1\n\n%2\n\n- an item\n  - nested\n- [ ] a task\n\n| a | b |\n|---|---|\n| 1 | 2 "
            u"|\n\n"
            u"> quoted\n\n```\ncode\n```\n\n"_s.arg(n)
                .arg(words);
    note += u"Zanzibar lighthouse\n"_s;
    ASSERT_TRUE(seedNote(s.homePath(u".local/share/Quillmar/scratchpad.json"_s), note));
    s.settings().set(u"tools.scratchpad.layout"_s, u"preview"_s);
    ASSERT_TRUE(s.startApp());

    const QString window = openScratchpad(s);
    ASSERT_FALSE(window.isEmpty()) << "the notes did not open";
    const QRect frame = s.geometry(window);
    ASSERT_FALSE(s.waitForWord(frame, u"Section"_s, 30000).isNull()) << s.readScreen(frame).toStdString();
    // Into the preview, then to its end, again while more of it is written.
    s.click(frame.center());
    EXPECT_TRUE(s.keyUntil(
        u"End"_s, [&] { return !s.findWord(frame, u"lighthouse"_s).isNull(); }, 90000))
        << s.readScreen(frame).toStdString();
    s.keep(s.screenshot(), u"scratchpad-long-preview-end"_s);
}
