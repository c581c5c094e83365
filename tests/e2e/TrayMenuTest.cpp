#include "e2e/Session.h"

#include "Core/Preferences.h"

#include <gtest/gtest.h>
#include <QImage>
#include <functional>
#include <utility>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Where our icon's ink stands out from the tray's background (read at the area's right end,
/// where no icon sits); empty while nothing does.
QRect inkBounds(const QImage& screen, const QRect& area) {
    const int background = qGray(screen.pixel(area.right() - 4, area.center().y()));
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::abs(qGray(screen.pixel(x, y)) - background) > 60) found |= QRect(x, y, 1, 1);
    return found;
}

/// Where the tray placed our icon once it stays there; empty when none settled.
QRect settledIcon(e2e::Session& s, const QRect& tray) {
    QRect icon, last;
    s.waitUntil([&] {
        last = std::exchange(icon, inkBounds(s.screenshot(), tray));
        return icon.width() >= 8 && icon.height() >= 8 && icon == last;
    });
    return icon.width() >= 8 ? icon : QRect();
}

/// Right-clicks the icon until its menu lists our entries in `below`; what was read there last.
bool openMenu(e2e::Session& s, const QRect& icon, const QRect& below, QString* read) {
    return s.waitUntil(
        [&] {
            s.click(icon.center(), 3);
            const bool shown = s.waitUntil(
                [&] {
                    *read = s.readScreen(below);
                    return read->contains(u"Open Quillmar"_s) && read->contains(u"Settings"_s) &&
                           read->contains(u"Quit Quillmar"_s);
                },
                4000);
            if (!shown) s.key(u"Escape"_s);
            return shown;
        },
        30000);
}

/// Opens the panel with `openFromMenu` (its "Open Quillmar"; false when the menu did not come up)
/// twice, from the terminal, and checks that it closes at Escape and at a click on the terminal, as
/// one opened by a click on the status item does; `closeByItem` closes it when it stayed.
void closesOnEscapeAndOnAClickOutside(e2e::Session& s, const e2e::Terminal& term,
                                      const std::function<bool()>& openFromMenu,
                                      const std::function<void()>& closeByItem) {
    const struct {
        const char* name;
        std::function<void()> close;
    } ways[] = {
        {"Escape", [&] { s.key(u"Escape"_s); }},
        {"a click on the terminal", [&] { s.click(s.geometry(term.window).bottomRight() - QPoint(30, 30)); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(s.activate(term.window));
        ASSERT_TRUE(openFromMenu()) << "the status item's menu did not come up";
        const QString panel = s.waitForWindow(u"Quillmar"_s);
        ASSERT_FALSE(panel.isEmpty()) << "Open Quillmar opened no panel";
        // As a person waits for the panel before turning away from it.
        ASSERT_TRUE(s.waitUntil([&] { return !s.readScreen(s.geometry(panel)).trimmed().isEmpty(); }));
        way.close();
        EXPECT_TRUE(s.waitForNoWindow(u"Quillmar"_s)) << "the panel stayed open";
        if (!s.window(u"Quillmar"_s).isEmpty()) closeByItem();
    }
}

}  // namespace

// xfce4-panel's tray, started before the application or after it: a right click on our icon
// there shows the status item's menu with its entries, and choosing "Settings…" opens the
// settings window.
TEST(E2ETray, TheIconsRightClickMenuInXfcePanelsTrayListsItsEntriesAndOpensTheSettings) {
    for (const bool trayFirst : {true, false}) {
        SCOPED_TRACE(trayFirst ? "the tray started first" : "the application started first");
        e2e::SessionOptions options;
        options.accessibility = true;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        if (!trayFirst) ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(
            s.startXfcePanel(6, 27, u"<property name=\"plugin-1\" type=\"string\" value=\"systray\"/>"_s));
        ASSERT_TRUE(s.waitUntil([&] { return s.workArea().top() >= 27; }, 30000))
            << "xfce4-panel did not come up";
        const QRect tray(0, 0, 240, 27);
        if (trayFirst) ASSERT_TRUE(s.startAppInTray(tray));
        const QRect icon = settledIcon(s, tray);
        ASSERT_FALSE(icon.isEmpty()) << "no icon settled in the tray";
        ASSERT_LE(icon.width(), 40) << "more than our icon stands out in the tray";

        // The menu comes up under the tray.
        const QRect below(0, 27, 480, 240);
        QString read;
        const bool listed = openMenu(s, icon, below, &read);
        s.keep(s.screenshot(), trayFirst ? u"E2ETray-menu"_s : u"E2ETray-menu-tray-later"_s);
        ASSERT_TRUE(listed) << "the tray's menu did not list our entries; read: " << read.toStdString();

        // "Settings…" lies between the two entries that read as plain words.
        const QPoint open = s.findWord(below, u"Open"_s), quit = s.findWord(below, u"Quit"_s);
        ASSERT_FALSE(open.isNull() || quit.isNull()) << "the menu went away";
        s.click((open + quit) / 2 + QPoint(20, 0));
        EXPECT_FALSE(s.waitForWindow(u"Quillmar Settings"_s, 15000).isEmpty())
            << "choosing Settings… opened no settings window";
        ASSERT_EQ(s.stopApp(), 0);
    }
}

// A live title (the processor's reading, each second) in an X tray of the size such trays use:
// the icon stays our glyph, drawn as it is without a title but for a mark in its corner, where
// text squeezed into it could not be read; the reading shows in the icon's tooltip. In a dark
// tray and in a light one.
TEST(E2ETray, ALiveTitleLeavesTheIconWholeAndShowsInItsTooltip) {
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        const QString look = light ? u"-light"_s : u"-dark"_s;
        e2e::Session s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startXfcePanel(6, 27,
                                     u"<property name=\"plugin-1\" type=\"string\" value=\"systray\"/>"_s,
                                     light ? QColor(236, 236, 236) : QColor(34, 34, 38)));
        ASSERT_TRUE(s.waitUntil([&] { return s.workArea().top() >= 27; }, 30000))
            << "xfce4-panel did not come up";
        const QRect tray(0, 0, 240, 27);
        const int background = qGray(s.screenshot().pixel(tray.right() - 4, tray.center().y()));
        const auto orange = [](QRgb c) {
            return qRed(c) > 200 && qGreen(c) > 100 && qGreen(c) < 190 && qBlue(c) < 80;
        };
        s.setFeature(FeatureID::monitor, true);

        s.preferences().menuBarCPU.set(false);
        ASSERT_TRUE(s.startAppInTray(tray));
        const QRect icon = settledIcon(s, tray);
        ASSERT_FALSE(icon.isEmpty()) << "no icon settled in the tray";
        const QImage plain = s.screenshot();
        s.keep(plain.copy(tray), u"E2ETray-icon-plain"_s + look);
        EXPECT_EQ(e2e::pixels::count(plain, tray, orange), 0) << "a mark without a title";
        ASSERT_EQ(s.stopApp(), 0);
        ASSERT_TRUE(s.waitUntil([&] { return inkBounds(s.screenshot(), tray).isEmpty(); }))
            << "the icon stayed in the tray";

        s.preferences().menuBarCPU.set(true);
        ASSERT_TRUE(s.startAppInTray(tray));
        // The glyph's ink, outside the mark's corner, is where it was and as it was, once the ink has
        // followed the tray (the tray's stated colours may say otherwise at first).
        const auto keptOf = [&](const QImage& live, int* ink) {
            int kept = 0;
            *ink = 0;
            for (int y = icon.top(); y <= icon.bottom(); ++y)
                for (int x = icon.left(); x <= icon.right(); ++x) {
                    if (x > icon.center().x() && y > icon.center().y()) continue;
                    if (std::abs(qGray(plain.pixel(x, y)) - background) <= 60) continue;
                    ++*ink;
                    if (std::abs(qGray(live.pixel(x, y)) - qGray(plain.pixel(x, y))) < 40) ++kept;
                }
            return kept;
        };
        QImage live;
        int ink = 0, kept = 0, marked = 0;
        EXPECT_TRUE(s.waitUntil(
            [&] {
                live = s.screenshot();
                marked = e2e::pixels::count(live, tray, orange);
                kept = keptOf(live, &ink);
                return marked >= 4 && kept >= ink * 9 / 10;
            },
            15000))
            << "no mark says a title is live (" << marked << " pixels), or the icon is drawn over (" << kept
            << " of " << ink << " pixels of it kept)";
        EXPECT_GT(ink, 8);
        s.keep(live.copy(tray), u"E2ETray-icon-live"_s + look);

        // Resting the pointer on the icon shows the reading.
        s.movePointer(icon.center());
        const QRect around(0, 0, 480, 120);
        QString read;
        EXPECT_TRUE(s.waitUntil(
            [&] {
                read = s.readScreen(around);
                return read.contains(u"Quillmar"_s) && read.contains(u"%"_s);
            },
            20000))
            << "the tooltip does not show the reading: " << read.toStdString();
        s.keep(s.screenshot().copy(around), u"E2ETray-tooltip"_s + look);
        ASSERT_EQ(s.stopApp(), 0);
    }
}

// A panel opened with the menu's "Open Quillmar" has the keyboard as one opened by a click on
// the icon: Escape closes it, and so does a click on another window.
TEST(E2ETray, APanelOpenedFromTheMenuClosesOnEscapeAndOnAClickOutside) {
    e2e::SessionOptions options;
    options.accessibility = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(
        s.startXfcePanel(6, 27, u"<property name=\"plugin-1\" type=\"string\" value=\"systray\"/>"_s));
    ASSERT_TRUE(s.waitUntil([&] { return s.workArea().top() >= 27; }, 30000))
        << "xfce4-panel did not come up";
    const QRect tray(0, 0, 240, 27);
    ASSERT_TRUE(s.startAppInTray(tray));
    const QRect icon = settledIcon(s, tray);
    ASSERT_FALSE(icon.isEmpty()) << "no icon settled in the tray";
    const e2e::Terminal term = s.openTerminal(u"beside"_s);
    ASSERT_FALSE(term.window.isEmpty());
    const QRect below(0, 27, 480, 240);

    closesOnEscapeAndOnAClickOutside(
        s, term,
        [&] {
            QString read;
            if (!openMenu(s, icon, below, &read)) return false;
            const QPoint open = s.findWord(below, u"Open"_s);
            if (open.isNull()) return false;
            s.click(open);
            return true;
        },
        [&] { s.click(icon.center()); });
    ASSERT_EQ(s.stopApp(), 0);
}

// The same with the strip's own menu, where no tray runs.
TEST(E2ETray, APanelOpenedFromTheStripsMenuClosesOnEscapeAndOnAClickOutside) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"beside"_s);
    ASSERT_FALSE(term.window.isEmpty());
    // The menu hangs from the item at the strip's right end.
    const QRect menu(1100, 20, 340, 200);
    closesOnEscapeAndOnAClickOutside(
        s, term,
        [&] {
            s.clickStatusItem(3);
            if (!s.waitForText(menu, u"Open Quillmar"_s)) return false;
            s.click(s.findWord(menu, u"Open"_s));
            return true;
        },
        [&] { s.clickStatusItem(); });
    ASSERT_EQ(s.stopApp(), 0);
}
