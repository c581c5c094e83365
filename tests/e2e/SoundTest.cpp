#include "Core/DefaultsStore.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerWindow.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Opens the panel from the status item; where it stands on the screen, or nothing.
QRect openPanel(e2e::Session& s) {
    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    return panel.isEmpty() ? QRect() : s.geometry(panel);
}

}  // namespace

// The panel's sound card offers the outputs; choosing one makes it the sound server's default.
TEST(E2ESound, ChoosingAnOutputInThePanelMakesItTheDefault) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    auto defaultSink = [&] { return s.run(u"pactl"_s, {u"get-default-sink"_s}).trimmed(); };
    ASSERT_EQ(defaultSink(), u"speakers"_s);

    const QRect g = openPanel(s);
    ASSERT_FALSE(g.isEmpty()) << "no panel";
    const QPoint current = s.waitForWord(g, u"Speakers"_s);
    ASSERT_FALSE(current.isNull()) << "the sound card does not name the output";
    s.click(current);

    // The list of outputs opens around the name.
    const QRect around(current - QPoint(300, 60), QSize(600, 300));
    const QPoint headphones = s.waitForWord(around, u"Headphones"_s);
    ASSERT_FALSE(headphones.isNull()) << "no list of outputs with the headphones opened";
    s.click(headphones);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return defaultSink() == u"headphones"_s; }))
        << "the default output is still " << defaultSink().toStdString();
    // Where the card named the speakers, it names the headphones now.
    EXPECT_TRUE(s.waitForText(QRect(current - QPoint(90, 16), QSize(200, 32)), u"Headphones"_s))
        << "the card does not show the choice";
}

// A sound server that starts after the application is joined: the panel's sound card, which said
// that none runs, shows the server's output once it has started, with no restart.
TEST(E2ESound, ASoundServerThatStartsAfterTheAppIsJoined) {
    e2e::Session s(e2e::SessionOptions{.soundServer = false});
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const QRect g = openPanel(s);
    ASSERT_FALSE(g.isEmpty()) << "no panel";
    ASSERT_TRUE(s.waitForText(g, u"No sound server is running"_s))
        << "the sound card does not say that no server runs:\n"
        << s.readScreen(g).toStdString();
    ASSERT_TRUE(s.startSoundServerLater());
    EXPECT_FALSE(s.waitForWord(g, u"Speakers"_s).isNull())
        << "the sound card did not take up the server that started:\n"
        << s.readScreen(g).toStdString();
}

// A balance set outside the application (left at half the right) stays when the level is
// changed with the panel's slider: both channels move, the left stays half the right.
TEST(E2ESound, ThePanelsSliderKeepsTheBalanceSetElsewhere) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    auto channels = [&] {
        static const QRegularExpression re(u"(\\d+)%"_s);
        QList<int> out;
        for (const auto& m : re.globalMatch(s.run(u"pactl"_s, {u"get-sink-volume"_s, u"speakers"_s})))
            out << m.captured(1).toInt();
        return out;
    };
    s.run(u"pactl"_s, {u"set-sink-volume"_s, u"speakers"_s, u"40%"_s, u"80%"_s});
    ASSERT_EQ(channels(), QList<int>({40, 80}));

    const QRect g = openPanel(s);
    ASSERT_FALSE(g.isEmpty()) << "no panel";
    // The sound card shows the louder channel's level beside its slider.
    const QPoint level = s.waitForWord(g, u"80%"_s);
    ASSERT_FALSE(level.isNull()) << "the sound card does not show 80%";
    // The slider runs from the card's left edge to the level: a click a third of the way along.
    s.click(QPoint(g.left() + (level.x() - g.left()) / 3, level.y()));
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        const QList<int> now = channels();
        return now.size() == 2 && now[1] < 70;
    })) << "the level stayed at "
        << s.run(u"pactl"_s, {u"get-sink-volume"_s, u"speakers"_s}).toStdString();
    const QList<int> now = channels();
    ASSERT_EQ(now.size(), 2);
    EXPECT_NEAR(now[0] * 2, now[1], 2) << "the balance was lost: " << now[0] << "% / " << now[1] << '%';
}

namespace {

/// A client of the sound server named `name` that plays silence until the session ends.
qint64 playTone(e2e::Session& s, const QString& name) {
    QProcess& p = s.launch(u"sh"_s, {u"-c"_s,
                                     u"exec pacat --playback --raw --client-name=\"$0\" "
                                     "--property=application.name=\"$0\" </dev/zero"_s,
                                     name});
    return p.processId();
}

/// The `pactl list sink-inputs` block of the stream played by `pid`.
QString streamOf(e2e::Session& s, qint64 pid) {
    for (const QString& block : s.run(u"pactl"_s, {u"list"_s, u"sink-inputs"_s}).split(u"Sink Input #"_s)) {
        if (block.contains(u"application.process.id = \"%1\""_s.arg(pid))) return block;
    }
    return {};
}

/// Whether the stream of `pid` plays on `sink` at `percent`, as `pactl` shows it.
bool playsOn(e2e::Session& s, qint64 pid, const QString& sink, int percent) {
    QString index;
    for (const QString& line : s.run(u"pactl"_s, {u"list"_s, u"short"_s, u"sinks"_s}).split(u'\n')) {
        if (line.section(u'\t', 1, 1) == sink) index = line.section(u'\t', 0, 0);
    }
    const QString block = streamOf(s, pid);
    static const QRegularExpression level(u"Volume:[^\\n]*?(\\d+)%"_s);
    const auto m = level.match(block);
    return !index.isEmpty() && block.contains(u"Sink: "_s + index + u'\n') && m.hasMatch() &&
           m.captured(1).toInt() == percent;
}

}  // namespace

// An app routed to the headphones at 80 % (64 % of the amplitude, which the server's cubic
// scale shows as 86 %): a second stream of it joins
// where the app plays, sending it back to the default output keeps both streams together, and
// resetting it puts back what was there before the mixer touched it, as `pactl` shows.
TEST(E2ESound, MixerRoutesKeepEveryStreamOfTheAppWhereTheRowSays) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::volumeMixer, true);
    s.settings().set(QString::fromLatin1(MixerStore::kKey),
                     QByteArray(R"({"levels":{"pacat":0.8},"routes":{"pacat":"headphones"},)"
                                R"("names":{"pacat":"Tune"},"muted":[],"favorites":[],"optedIn":[],)"
                                R"("boostLimit":2,"showsSilentApps":false})"));
    ASSERT_TRUE(s.startApp());
    const qint64 first = playTone(s, u"Tune"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return playsOn(s, first, u"headphones"_s, 86); }, 15000))
        << streamOf(s, first).toStdString();
    const qint64 second = playTone(s, u"Tune"_s);
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] { return playsOn(s, second, u"headphones"_s, 86) && playsOn(s, first, u"headphones"_s, 86); },
        15000))
        << streamOf(s, first).toStdString() << streamOf(s, second).toStdString();

    // The panel's "Playing" tile opens the mixer window.
    const QRect panel = openPanel(s);
    ASSERT_FALSE(panel.isEmpty()) << "no panel";
    const QPoint open = s.waitForWord(panel, u"Mixer"_s);
    ASSERT_FALSE(open.isNull()) << "the Playing tile has no Mixer button";
    s.click(open);
    // The mixer window: the application's window of the mixer's width.
    const QString mixer = s.waitForAppWindow(
        [&](const QString& w) { return s.geometry(w).width() == MixerWindowController::kWidth; }, 20000);
    ASSERT_FALSE(mixer.isEmpty()) << "no mixer window";
    const QPoint row = s.waitForWord(s.geometry(mixer), u"Tune"_s);
    ASSERT_FALSE(row.isNull()) << "the mixer lists no Tune";
    auto choose = [&](const QString& item, const QString& word) {
        s.click(row, 3);
        const QPoint at = s.waitForWord(QRect(row - QPoint(40, 20), QSize(400, 260)), word);
        ASSERT_FALSE(at.isNull()) << "no menu item " << item.toStdString();
        s.click(at);
    };
    choose(u"Use the default output"_s, u"default"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return playsOn(s, first, u"speakers"_s, 86) && playsOn(s, second, u"speakers"_s, 86);
    })) << streamOf(s, first).toStdString()
        << streamOf(s, second).toStdString();
    EXPECT_TRUE(s.waitForText(QRect(row - QPoint(60, 10), QSize(300, 40)), u"Playing"_s));

    choose(u"Reset to 100%"_s, u"Reset"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return playsOn(s, first, u"speakers"_s, 100) && playsOn(s, second, u"speakers"_s, 100);
    })) << streamOf(s, first).toStdString()
        << streamOf(s, second).toStdString();
}

// With nothing playing the mixer window is as tall as what it shows, the output card and the
// empty list's words, and shows no scroll bar at its right edge: before, one showed beside it.
TEST(E2ESound, TheMixerWindowShowsNoScrollBarBesideWhatFits) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::volumeMixer, true);
    ASSERT_TRUE(s.startApp());
    // Opened from its settings page's "Open mixer" button.
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty()) << "no settings window";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Volume mixer"_s));
    const QPoint open = s.waitForWord(w.inspector, u"Open"_s);
    ASSERT_FALSE(open.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(open);
    const QString mixer = s.waitForAppWindow(
        [&](const QString& id) { return s.geometry(id).width() == MixerWindowController::kWidth; }, 20000);
    ASSERT_FALSE(mixer.isEmpty()) << "no mixer window";
    const QRect g = s.geometry(mixer);
    ASSERT_FALSE(s.waitForWord(g, u"sound"_s).isNull()) << s.readScreen(g).toStdString();
    // The strip where a scroll bar stands, inside the window's right edge below the header and
    // above the rounded foot: rows there with ink the glass of the header has not.
    int ink = 0;
    EXPECT_TRUE(e2e::Session::waitUntil(
        [&] {
            const QImage screen = s.screenshot();
            // The window's edge: its last pixel before the desktop, whatever frame it was given.
            int edge = g.right();
            while (edge > g.right() - 40 && qGray(screen.pixel(edge, g.top() + 100)) < 40) --edge;
            const int glass = qGray(screen.pixel(edge - 6, g.top() + 30));
            ink = 0;
            for (int y = g.top() + 60; y < g.bottom() - 30; ++y) {
                int marks = 0;
                for (int x = edge - 9; x <= edge - 2; ++x)
                    if (std::abs(qGray(screen.pixel(x, y)) - glass) > 12) ++marks;
                if (marks > 2) ++ink;
            }
            return ink < 5;
        },
        5000))
        << "a scroll bar stands beside the list over " << ink << " rows";
    s.keep(s.screenshot(), u"mixer-nothing-playing"_s);
}

// With one app playing, the mixer window is tall enough to show that app's row below the
// output card, when first opened and again when opened a second time.
TEST(E2ESound, TheMixerWindowShowsThePlayingAppsRow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::volumeMixer, true);
    s.settings().set(QString::fromLatin1(MixerStore::kKey),
                     QByteArray(R"({"levels":{},"routes":{},"names":{"pacat":"Tune"},"muted":[],)"
                                R"("favorites":[],"optedIn":[],"boostLimit":2,"showsSilentApps":false})"));
    ASSERT_TRUE(s.startApp());
    const qint64 player = playTone(s, u"Tune"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !streamOf(s, player).isEmpty(); }, 15000));

    // As a person does: when the panel or its tile did not come, close what came and try again.
    auto openMixer = [&]() -> QString {
        QString mixer;
        e2e::Session::waitUntil(
            [&] {
                const QRect panel = openPanel(s);
                if (panel.isEmpty()) return false;
                const QPoint open = s.waitForWord(panel, u"Mixer"_s);
                if (open.isNull()) {
                    s.key(u"Escape"_s);
                    return false;
                }
                s.click(open);
                mixer = s.waitForAppWindow(
                    [&](const QString& w) { return s.geometry(w).width() == MixerWindowController::kWidth; },
                    20000);
                return !mixer.isEmpty();
            },
            60000);
        return mixer;
    };
    for (int opening = 1; opening <= 2; ++opening) {
        const QString mixer = openMixer();
        ASSERT_FALSE(mixer.isEmpty()) << "no mixer window, opening " << opening;
        // Only the mixer is read: the panel, which names the app too, has gone.
        ASSERT_TRUE(s.waitForNoWindow(u"Quillmar"_s)) << "the panel stayed open over the mixer";
        EXPECT_FALSE(s.waitForWord(s.geometry(mixer), u"Tune"_s).isNull())
            << "opening " << opening << ": the mixer window does not show the playing app's row";
        s.keep(s.screenshot(), u"mixer-opening-%1"_s.arg(opening));
        s.key(u"Escape"_s);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(mixer); }))
            << "Esc left the mixer window open";
    }
}

// An app that is left alone until asked (a call app, here a player whose program is named like
// one): its row's status reads whole, and the mixer's question whether to adjust it keeps the
// mixer open whatever the answer, Escape or Adjust; after Adjust the row plays at the mixer's
// level.
TEST(E2ESound, TheMixersOwnQuestionKeepsTheMixerOpen) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::volumeMixer, true);
    s.settings().set(QString::fromLatin1(MixerStore::kKey),
                     QByteArray(R"({"levels":{},"routes":{},"names":{},"muted":[],)"
                                R"("favorites":[],"optedIn":[],"boostLimit":2,"showsSilentApps":false})"));
    // The sound server names a stream's program by the file it runs.
    const QString program = s.homePath(u"com.hnc.discord"_s);
    ASSERT_TRUE(QFile::copy(s.run(u"sh"_s, {u"-c"_s, u"command -v pacat"_s}).trimmed(), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(s.startApp());
    QProcess& player = s.launch(u"sh"_s, {u"-c"_s,
                                          u"exec \"$0\" --playback --raw --client-name=Discord "
                                          "--property=application.name=Discord </dev/zero"_s,
                                          program});
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !streamOf(s, player.processId()).isEmpty(); }, 15000));

    QString mixer;
    e2e::Session::waitUntil(
        [&] {
            const QRect panel = openPanel(s);
            if (panel.isEmpty()) return false;
            const QPoint open = s.waitForWord(panel, u"Mixer"_s);
            if (open.isNull()) {
                s.key(u"Escape"_s);
                return false;
            }
            s.click(open);
            mixer = s.waitForAppWindow(
                [&](const QString& w) { return s.geometry(w).width() == MixerWindowController::kWidth; },
                20000);
            return !mixer.isEmpty();
        },
        60000);
    ASSERT_FALSE(mixer.isEmpty()) << "no mixer window";
    ASSERT_TRUE(s.waitForNoWindow(u"Quillmar"_s)) << "the panel stayed open over the mixer";
    // Whole, on two lines beside the row's buttons.
    EXPECT_TRUE(s.waitForText(s.geometry(mixer), u"Left alone so calls and shares don't"_s));
    EXPECT_FALSE(s.waitForWord(s.geometry(mixer), u"echo"_s).isNull()) << "the row's status is cut";
    s.keep(s.screenshot(), u"mixer-opt-in-row"_s);

    auto ask = [&]() -> QString {
        // The chip reads "Adjust…", which the reader gives with three full stops.
        QPoint adjust = s.waitForWord(s.geometry(mixer), u"Adjust..."_s);
        if (adjust.isNull()) adjust = s.waitForWord(s.geometry(mixer), u"Adjust…"_s, 2000);
        if (adjust.isNull()) {
            s.keep(s.screenshot(), u"mixer-opt-in-no-chip"_s);
            return {};
        }
        const QStringList before = s.appWindows();
        s.click(adjust);
        const QString asked = s.waitForAppWindow([&](const QString& w) { return !before.contains(w); });
        if (asked.isEmpty()) s.keep(s.screenshot(), u"mixer-opt-in-no-question"_s);
        return asked;
    };
    const QString question = ask();
    ASSERT_FALSE(question.isEmpty()) << "no question after Adjust…";
    EXPECT_TRUE(s.waitForText(s.geometry(question), u"Adjust Discord?"_s));
    s.key(u"Escape"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(question); }));
    EXPECT_FALSE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(mixer); }, 1500))
        << "Escape on the question closed the mixer";

    const QString again = ask();
    ASSERT_FALSE(again.isEmpty()) << "no question the second time";
    // Return takes the question's marked answer, Adjust.
    s.key(u"Return"_s);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(again); }));
    EXPECT_TRUE(s.waitForText(s.geometry(mixer), u"Playing"_s)) << "the app was not adjusted";
    EXPECT_TRUE(s.appWindows().contains(mixer)) << "Adjust on the question closed the mixer";
    // Still the mixer's keyboard: Escape closes it.
    s.key(u"Escape"_s);
    EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.appWindows().contains(mixer); }))
        << "the mixer did not take the keyboard back";
}
