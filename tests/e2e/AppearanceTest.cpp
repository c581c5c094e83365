#include "Core/DefaultsStore.h"
#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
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
    const QStringList before = s.appWindows();
    if (!s.keyUntil(u"ctrl+alt+r"_s, [&] { return s.appWindows().size() > before.size(); })) return {};
    s.key(u"Return"_s);
    // The recording's controls come up; a couple of seconds of screen, then the same key stops it.
    QElapsedTimer clock;
    clock.start();
    const QStringList selecting = s.appWindows();
    e2e::Session::waitUntil([&] { return s.appWindows() != selecting && clock.elapsed() > 2500; }, 20000);
    s.key(u"ctrl+alt+r"_s);
    QStringList movies;
    if (!e2e::Session::waitUntil(
            [&] { return !(movies = QDir(s.homePath(u"Desktop"_s)).entryList({u"*.mov"_s})).isEmpty(); },
            30000))
        return {};
    const QString title = QFileInfo(movies.first()).completeBaseName();
    return s.waitForAppWindow(
        [&](const QString& w) { return s.property(w, u"_NET_WM_NAME"_s).contains(title); }, 30000);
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
