#include "e2e/Session.h"

#include <gtest/gtest.h>
#include <QImage>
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
        // Where the tray placed the icon, once it stays there.
        QRect icon, last;
        ASSERT_TRUE(s.waitUntil([&] {
            last = std::exchange(icon, inkBounds(s.screenshot(), tray));
            return icon.width() >= 8 && icon.height() >= 8 && icon == last;
        })) << "no icon settled in the tray";
        ASSERT_LE(icon.width(), 40) << "more than our icon stands out in the tray";

        // The menu comes up under the tray.
        const QRect below(0, 27, 480, 240);
        QString read;
        const bool listed = s.waitUntil(
            [&] {
                s.click(icon.center(), 3);
                const bool shown = s.waitUntil(
                    [&] {
                        read = s.readScreen(below);
                        return read.contains(u"Open Quillmar"_s) && read.contains(u"Settings"_s) &&
                               read.contains(u"Quit Quillmar"_s);
                    },
                    4000);
                if (!shown) s.key(u"Escape"_s);
                return shown;
            },
            30000);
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
