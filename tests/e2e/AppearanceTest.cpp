#include "Core/DefaultsStore.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <functional>
#include <vector>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

void setScheme(e2e::Session& s, bool dark) {
    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"color-scheme"_s,
                           dark ? u"prefer-dark"_s : u"prefer-light"_s});
}

/// The grey most pixels of `area` have: what the controls there are drawn on.
int backgroundGrey(const QImage& shot, const QRect& area) {
    QHash<int, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[qGray(shot.pixel(x, y)) / 8];
    int best = 0, bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    return best * 8 + 4;
}

/// Pixels of `area` that stand out from what they are drawn on: an icon a person can see.
int ink(const QImage& shot, const QRect& area) {
    const int behind = backgroundGrey(shot, area);
    return e2e::pixels::count(shot, area, [behind](QRgb c) { return std::abs(qGray(c) - behind) > 0x50; });
}

/// The icon left of the word `word` in `area` (a tool button with its text beside its icon).
QRect iconLeftOf(e2e::Session& s, const QRect& area, const QString& word, int wordWidth) {
    const QPoint at = s.waitForWord(area, word);
    if (at.isNull()) return {};
    return QRect(at.x() - wordWidth / 2 - 30, at.y() - 9, 26, 18);
}

/// Opens a window as a person does: its name typed into the command bar, `shown` read there, Return.
QString openFromCommandBar(e2e::Session& s, const QString& query, const QString& shown,
                           const QString& title) {
    if (!s.openCommandBar()) return {};
    s.type(query);
    if (!s.waitForText(s.geometry(s.window(e2e::kCommandBarWindow)), shown, 15000)) return {};
    s.key(u"Return"_s);
    return s.waitForWindow(title, 15000, e2e::Session::Title::startingWith);
}

/// A named control's icon on the screen, and how many of its pixels must stand out.
struct Icon {
    QString name;
    QRect area;
    int least = 15;
};

/// A window of the table: opened in one appearance, its named icons found while it shows.
struct Window {
    const char* name;
    bool openDark;
    std::function<QString(e2e::Session&)> open;
    std::function<std::vector<Icon>(e2e::Session&, const QRect&)> icons;
};

QString recordAndOpenTheEditor(e2e::Session& s) {
    if (!s.openRecordingSelector()) return {};
    s.key(u"Return"_s);
    // The recording's controls come up; a couple of seconds of screen, then the same key stops it.
    QElapsedTimer clock;
    clock.start();
    const QStringList selecting = s.appWindows();
    if (!e2e::Session::waitUntil([&] { return s.appWindows() != selecting && clock.elapsed() > 2500; },
                                 20000)) {
        s.keep(s.screenshot(), u"E2EAppearance-no-recording"_s);
        ADD_FAILURE() << "the recording did not start: the windows stayed those of the selector";
        return {};
    }
    s.key(u"ctrl+alt+r"_s);
    QStringList movies;
    if (!e2e::Session::waitUntil(
            [&] { return !(movies = QDir(s.homePath(u"Desktop"_s)).entryList({u"*.mov"_s})).isEmpty(); },
            30000)) {
        s.keep(s.screenshot(), u"E2EAppearance-no-movie"_s);
        ADD_FAILURE() << "no movie was saved on the desktop after the recording was stopped";
        return {};
    }
    const QString title = QFileInfo(movies.first()).completeBaseName();
    const QString editor = s.waitForAppWindow(
        [&](const QString& w) { return s.property(w, u"_NET_WM_NAME"_s).contains(title); }, 30000);
    if (editor.isEmpty()) s.keep(s.screenshot(), u"E2EAppearance-no-editor"_s);
    return editor;
}

}  // namespace

// Windows made once and kept open follow a live switch of the desktop between light and dark:
// each named icon stands out from its background in the new appearance, not left in the ink
// of the old one (white on white, black on near-black).
TEST(E2EAppearance, OpenWindowsRetintTheirIconsOnASwitch) {
    const std::vector<Window> windows{
        {"recording editor", true, recordAndOpenTheEditor,
         [](e2e::Session& s, const QRect& g) {
             const QRect bar(g.left(), g.top(), g.width(), 70);
             return std::vector<Icon>{{u"Copy"_s, iconLeftOf(s, bar, u"Copy"_s, 30)},
                                      {u"Share"_s, iconLeftOf(s, bar, u"Share"_s, 34)}};
         }},
        {"media tools", true,
         [](e2e::Session& s) {
             return openFromCommandBar(s, u"Media tools"_s, u"Media tools"_s, u"Media tools"_s);
         },
         [](e2e::Session& s, const QRect& g) {
             const QRect footer(g.left(), g.bottom() - 70, g.width(), 70);
             return std::vector<Icon>{{u"Add files"_s, iconLeftOf(s, footer, u"Add"_s, 26)},
                                      {u"Save next to originals"_s, iconLeftOf(s, footer, u"Save"_s, 32)},
                                      // The tool's badge at the head of the page, right of the list of tools.
                                      {u"header badge"_s, QRect(g.left() + 210 + 20, g.top() + 16, 40, 40)}};
         }},
        {"scratchpad", false,
         [](e2e::Session& s) {
             return openFromCommandBar(s, u"Scratchpad"_s, u"Quick notes"_s, u"Scratchpad"_s);
         },
         [](e2e::Session&, const QRect& g) {
             // The note's toolbar, above its tabs, right of the sidebar.
             return std::vector<Icon>{
                 {u"toolbar"_s, QRect(g.left() + 240, g.top() + 4, g.width() - 250, 30), 100}};
         }},
        {"quick note", true,
         [](e2e::Session& s) {
             return openFromCommandBar(s, u"Quick note"_s, u"Quick note"_s, u"Quick note"_s);
         },
         [](e2e::Session&, const QRect& g) {
             // The eye, pin and expand buttons at the right of its header.
             return std::vector<Icon>{{u"header buttons"_s, QRect(g.right() - 100, g.top() + 4, 92, 24)}};
         }},
        {"uninstaller", true,
         [](e2e::Session& s) {
             return openFromCommandBar(s, u"Uninstaller"_s, u"Uninstaller"_s, u"Uninstaller"_s);
         },
         [](e2e::Session&, const QRect& g) {
             // The sort button's arrows at the top right of the list, left of its chevron.
             return std::vector<Icon>{{u"sort button"_s, QRect(g.left() + 226, g.top() + 52, 18, 20), 8}};
         }},
        {"homebrew", false,
         [](e2e::Session& s) { return openFromCommandBar(s, u"Homebrew"_s, u"Homebrew"_s, u"Homebrew"_s); },
         [](e2e::Session& s, const QRect& g) {
             // The big symbol above "Homebrew isn't installed".
             const QPoint title = s.waitForWord(g, u"installed"_s);
             if (title.isNull()) return std::vector<Icon>{{u"the page's title"_s, {}}};
             return std::vector<Icon>{
                 {u"empty state symbol"_s, QRect(g.center().x() - 32, title.y() - 100, 64, 66)}};
         }},
    };
    // Each window on a desktop of its own; one that fails leaves the others to be looked at.
    const auto look = [](const Window& w) {
        SCOPED_TRACE(w.name);
        e2e::Session s(e2e::SessionOptions{.roomForRecording = true});
        ASSERT_TRUE(s.start());
        s.settings().set(u"capture.record.countdown"_s, false);
        s.settings().set(u"capture.record.openEditor"_s, true);
        s.settings().set(u"capture.showThumbnail"_s, false);
        s.settings().set(u"capture.playSound"_s, false);
        setScheme(s, w.openDark);
        ASSERT_TRUE(s.startApp());
        const QString window = w.open(s);
        ASSERT_FALSE(window.isEmpty()) << w.name << " did not open:\n" << s.appLog().toStdString();
        ASSERT_TRUE(s.activate(window));
        const QRect g = s.geometry(window);
        const auto icons = w.icons(s, g);
        for (const Icon& icon : icons)
            ASSERT_TRUE(icon.area.isValid()) << icon.name.toStdString() << " not found";
        // Seen in the first appearance, where every icon already stands out.
        for (const Icon& icon : icons) {
            int seen = 0;
            ASSERT_TRUE(e2e::Session::waitUntil([&] {
                return (seen = ink(s.screenshot(), icon.area)) > icon.least;
            })) << icon.name.toStdString()
                << " before the switch: " << seen << " pixels stand out";
        }
        const int before = backgroundGrey(s.screenshot(), icons.front().area);
        s.keep(s.screenshot(),
               u"E2EAppearance-"_s + QString::fromLatin1(w.name).replace(u' ', u'-') + u"-before"_s);

        setScheme(s, !w.openDark);
        ASSERT_TRUE(e2e::Session::waitUntil(
            [&] { return std::abs(backgroundGrey(s.screenshot(), icons.front().area) - before) > 0x60; },
            20000))
            << w.name << " did not switch its background";
        std::vector<int> seen(icons.size());
        EXPECT_TRUE(e2e::Session::waitUntil([&] {
            const QImage shot = s.screenshot();
            bool all = true;
            for (size_t i = 0; i < icons.size(); ++i)
                all &= (seen[i] = ink(shot, icons[i].area)) > icons[i].least;
            return all;
        })) <<
            [&] {
                std::string out;
                for (size_t i = 0; i < icons.size(); ++i)
                    out +=
                        icons[i].name.toStdString() + ": " + std::to_string(seen[i]) + " pixels stand out; ";
                return out;
            }();
        s.keep(s.screenshot(), u"E2EAppearance-"_s + QString::fromLatin1(w.name).replace(u' ', u'-') +
                                   (w.openDark ? u"-dark-to-light"_s : u"-light-to-dark"_s));
    };
    for (const Window& w : windows) look(w);
}

namespace {

/// The left edge of the text a person reads at `at` (a point inside it): its ink, followed to
/// the left over the gaps between letters and words, up to a gap wider than a word space.
int textLeft(const QImage& shot, QPoint at) {
    const QRect band(at.x() - 300, at.y() - 6, 300, 13);
    const int behind = backgroundGrey(shot, band);
    const auto inkAt = [&](int x) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (std::abs(qGray(shot.pixel(x, y)) - behind) > 0x50) return true;
        return false;
    };
    int left = at.x(), gap = 0;
    for (int x = at.x(); x > band.left() && gap <= 5; --x) {
        if (inkAt(x)) {
            left = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return left;
}

/// Where each word's text starts; empty when a word is not read in `area`.
std::vector<int> textLefts(e2e::Session& s, const QRect& area, const QStringList& words) {
    std::vector<QPoint> found;
    for (const QString& word : words) {
        const QPoint at = s.waitForWord(area, word);
        if (at.isNull()) return {};
        found.push_back(at);
    }
    const QImage shot = s.screenshot();
    std::vector<int> lefts;
    for (const QPoint& at : found) lefts.push_back(textLeft(shot, at));
    return lefts;
}

/// Whether the texts start in one column, within a pixel or two of antialiasing.
::testing::AssertionResult inOneColumn(const std::vector<int>& lefts, const QStringList& words) {
    if (lefts.empty()) return ::testing::AssertionFailure() << "not every word of the column was read";
    const auto [low, high] = std::minmax_element(lefts.begin(), lefts.end());
    if (*high - *low <= 2) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "texts start at";
    for (size_t i = 0; i < lefts.size(); ++i)
        failure << " " << words[int(i)].toStdString() << "@" << lefts[i];
    return failure;
}

}  // namespace

// What a person sees of the windows and pages in both appearances: columns of text start in
// one line, the keys are named in words, a control looks like a control and a status stands
// beside what it is about.
TEST(E2EAppearance, TextsLineUpAndControlsReadAsControls) {
    for (const bool dark : {false, true}) {
        const QString appearance = dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(appearance.toStdString());
        e2e::Session s({.appearance = appearance});
        ASSERT_TRUE(s.start());
        // A Claude Code reply of a minute ago, so the agents window lists the agent.
        const QString logs = s.homePath(u".claude/projects/-home-u-src-app"_s);
        QDir().mkpath(logs);
        QFile log(logs + u"/today.jsonl"_s);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(
            uR"({"type":"assistant","timestamp":"%1","sessionId":"s1","cwd":"/home/u/src/app","requestId":"r1","message":{"id":"m1","model":"claude-sonnet-4-5","stop_reason":"end_turn","usage":{"input_tokens":1200,"output_tokens":900}}})"_s
                .arg(QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs))
                .toUtf8() +
            '\n');
        log.close();
        s.setFeature(FeatureID::volumeMixer, true);
        s.setFeature(FeatureID::aiAgents, true);
        // An app whose level the mixer remembers.
        s.settings().set(
            u"mixer.store"_s,
            QByteArray(R"({"levels":{"name:LoopPlayer":0.5},"muted":[],"optedIn":[],"favorites":[],)"
                       R"("routes":{},"names":{"name:LoopPlayer":"LoopPlayer"},"boostLimit":2,)"
                       R"("showsSilentApps":false})"));
        ASSERT_TRUE(s.startApp());
        // Light words on dark read once turned dark on light.
        const auto shows = [&](const QRect& area, const QString& text) {
            return e2e::Session::waitUntil(
                [&] {
                    QImage screen = s.screenshot();
                    if (dark) screen.invertPixels();
                    return s.shows(screen, area, text);
                },
                20000);
        };

        // The command bar's tips: the sentences after the key caps start in one column.
        ASSERT_TRUE(s.openCommandBar());
        const QRect bar = s.geometry(s.window(e2e::kCommandBarWindow));
        const QRect preview(bar.left() + bar.width() * 6 / 10, bar.top() + 90, bar.width() * 4 / 10, 260);
        const QStringList tips{u"Start"_s, u"Type"_s, u"switches"_s, u"Reveal"_s, u"Hold"_s};
        EXPECT_TRUE(inOneColumn(textLefts(s, preview, tips), tips)) << "the command bar's tips";
        s.keep(s.screenshot(), u"E2EAppearance-tips-"_s + appearance);
        // The footer names the key that runs the selected row in words.
        s.type(u"shrug"_s);
        const QRect footer(bar.left() + bar.width() / 2, bar.bottom() - 34, bar.width() / 2, 34);
        EXPECT_TRUE(shows(footer, u"Insert Enter"_s))
            << "the footer reads: " << s.readScreen(footer).toStdString();
        s.key(u"Escape"_s);
        ASSERT_TRUE(s.waitForNoWindow(e2e::kCommandBarWindow));

        const e2e::SettingsWindow settings = e2e::openSettings(s);
        ASSERT_FALSE(settings.id.isEmpty()) << "no settings window";
        const QRect page = settings.inspector;

        // A switch that is off stands out from its card in light: a person sees a control there.
        if (!dark) {
            const QPoint login = s.waitForWord(page, u"login"_s);
            ASSERT_FALSE(login.isNull())
                << "the General page, where the window opens, shows no \"Open at login\"";
            const QImage shot = s.screenshot();
            // The row's right end on the card: the switch, and the card around it.
            const QRect track(page.right() - 130, login.y() - 11, 104, 22);
            const int behind = backgroundGrey(shot, track);
            const int seen = e2e::pixels::count(shot, track, [&](QRgb c) { return behind - qGray(c) > 45; });
            EXPECT_GT(seen, 150) << "the off switch beside \"Open at login\" is hardly darker than its card: "
                                 << seen << " pixels stand out";
        }

        // The window layouts' shortcuts: the titles without a layout glyph start where the
        // titles beside a glyph do.
        const QPoint shortcutsEntry = s.waitForWord(settings.list, u"Shortcuts"_s);
        ASSERT_FALSE(shortcutsEntry.isNull());
        s.click(shortcutsEntry);
        ASSERT_FALSE(s.waitForWord(QRect(page.topLeft(), QSize(page.width(), 110)), u"Every"_s).isNull());
        s.movePointer(page.center());
        for (int notch = 0; notch < 60; ++notch) s.run(u"xdotool"_s, {u"click"_s, u"5"_s});
        const QStringList moves{u"Almost"_s, u"Next"_s, u"Previous"_s};
        EXPECT_TRUE(inOneColumn(textLefts(s, page, moves), moves)) << "the window layout shortcuts";
        s.keep(s.screenshot(), u"E2EAppearance-shortcuts-"_s + appearance);

        // The island's display row lines up with the switch row under it.
        ASSERT_TRUE(e2e::showFeature(s, settings, u"Island"_s));
        const QPoint display = s.waitForWord(page, u"Screen"_s);
        ASSERT_FALSE(display.isNull()) << "the island page names no display";
        const QRect below(page.left(), display.y() + 10, page.width(), 60);
        const QPoint show = s.waitForWord(below, u"Show"_s);
        ASSERT_FALSE(show.isNull());
        const QImage islandShot = s.screenshot();
        EXPECT_TRUE(inOneColumn({textLeft(islandShot, display), textLeft(islandShot, show)},
                                {u"Screen"_s, u"Show"_s}))
            << "the island's displays";
        s.keep(islandShot, u"E2EAppearance-island-"_s + appearance);
        // A live activity's row beside the island starts where a section's row does: both a
        // badge, then the title.
        const auto scrolledTo = [&](const QString& word) {
            s.movePointer(page.center());
            for (int step = 0; step < 12; ++step) {
                const QPoint at = s.findWord(page, word);
                if (!at.isNull()) return textLeft(s.screenshot(), at);
                for (int notch = 0; notch < 3; ++notch) s.run(u"xdotool"_s, {u"click"_s, u"5"_s});
            }
            return -1;
        };
        const int sectionTitle = scrolledTo(u"Scratchpad"_s), activityTitle = scrolledTo(u"Charging"_s);
        ASSERT_GT(sectionTitle, 0) << "no section row \"Scratchpad\"";
        ASSERT_GT(activityTitle, 0) << "no live activity row \"Charging\"";
        EXPECT_TRUE(inOneColumn({sectionTitle, activityTitle}, {u"Scratchpad"_s, u"Charging"_s}))
            << "the rows beside the island";
        s.keep(s.screenshot(), u"E2EAppearance-island-activities-"_s + appearance);

        // The mixer page's "Forget" looks like something to click: drawn in the link colour.
        ASSERT_TRUE(e2e::showFeature(s, settings, u"Volume mixer"_s));
        s.movePointer(page.center());
        for (int notch = 0; notch < 30; ++notch) s.run(u"xdotool"_s, {u"click"_s, u"5"_s});
        const QPoint forget = s.waitForWord(page, u"Forget"_s);
        ASSERT_FALSE(forget.isNull()) << "the mixer page shows no remembered app";
        const QImage mixerShot = s.screenshot();
        const int blue = e2e::pixels::count(mixerShot, QRect(forget - QPoint(30, 8), QSize(60, 16)),
                                            [](QRgb c) { return qBlue(c) - qRed(c) > 60; });
        EXPECT_GT(blue, 20) << "\"Forget\" is drawn as plain text";
        s.keep(mixerShot, u"E2EAppearance-mixer-page-"_s + appearance);

        // The agents window's plan limits: the status of an agent whose tool is missing stands
        // at the top of its row, beside the agent's name, where a limit's meter would begin.
        const QString agents = openFromCommandBar(s, u"AI agents"_s, u"tokens"_s, u"AI agents"_s);
        ASSERT_FALSE(agents.isEmpty()) << "no agents window";
        const QRect window = s.geometry(agents);
        const QRect pane(window.left() + 260, window.top(), window.width() - 260, window.height());
        const QPoint status = s.waitForWord(pane, u"installed"_s);
        ASSERT_FALSE(status.isNull()) << "the plan limits show no status";
        const QPoint name =
            s.waitForWord(QRect(pane.left(), status.y() - 30, status.x() - pane.left(), 60), u"Claude"_s);
        ASSERT_FALSE(name.isNull()) << "no agent beside the status";
        EXPECT_LE(std::abs(status.y() - name.y()), 3)
            << "the status sits " << status.y() - name.y() << " px below the agent's name";
        s.keep(s.screenshot(), u"E2EAppearance-agents-"_s + appearance);
    }
}
