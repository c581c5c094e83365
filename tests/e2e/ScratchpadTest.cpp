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

}  // namespace

// A note of one megabyte without a single break opportunity: the Scratchpad opens with it
// in moments rather than freezing for many seconds, and it takes typing at once.
TEST(E2EScratchpad, AMegabyteRunOpensPromptlyAndTakesTyping) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString path = s.homePath(u".local/share/Quillmar/scratchpad.json"_s);
    const QString run(1024 * 1024, u'[');
    ScratchpadStore::Document document;
    const ScratchpadStore::Note note = ScratchpadStore::Note::fresh(run);
    document.notes = {note};
    document.openTabs = {note.id};
    document.selection = note.id;
    const auto bytes = ScratchpadStore::encode(document);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(ScratchpadStore::write(*bytes, path));
    ASSERT_TRUE(s.startApp());

    // The notes, from the command bar, once it lists them.
    const auto barShown = [&] { return !s.window(u"Command bar"_s).isEmpty(); };
    ASSERT_TRUE(s.keyUntil(u"alt+space"_s, barShown));
    s.type(u"Scratchpad"_s);
    ASSERT_TRUE(s.waitForText(s.geometry(s.window(u"Command bar"_s)), u"Quick notes"_s, 15000));
    QElapsedTimer clock;
    clock.start();
    s.key(u"Return"_s);
    // Laid out again and again, the note kept the window from coming for over twenty seconds.
    const QString window = s.waitForWindow(u"Scratchpad"_s, 12000, e2e::Session::Title::startingWith);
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
