#include "e2e/WaylandSession.h"

#include "e2e/NotificationRecorder.h"
#include "e2e/SessionParts.h"

#include "Core/Preferences.h"

#include <QColor>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

/// The ids of the application's windows that the compositor manages now.
QSet<qint64> ourWindowIds(WaylandSession& s) {
    QSet<qint64> ids;
    for (const WaylandWindow& w : s.appWindows()) ids.insert(w.id);
    return ids;
}

/// The share of `area`'s pixels where `a` and `b` differ by more than `tolerance` in any channel.
double changedShare(const QImage& a, const QImage& b, const QRect& area, int tolerance = 24) {
    const QRect inside = area & a.rect() & b.rect();
    if (inside.isEmpty()) return 0;
    qint64 off = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance)
                ++off;
        }
    return double(off) / (qint64(inside.width()) * inside.height());
}

/// Opens the panel on its tools and clicks Pick a color there, as a person does.
::testing::AssertionResult clickPickAColor(WaylandSession& s) {
    const WaylandWindow panel = s.openPanel();
    if (panel.title.isEmpty()) return ::testing::AssertionFailure() << "the panel did not open";
    const QPoint tile = s.waitForWord(panel.rect, u"Pick"_s);
    if (tile.isNull())
        return ::testing::AssertionFailure() << "the panel shows no Pick a color:\n"
                                             << s.read(s.screenshot()).toStdString();
    s.click(tile);
    return ::testing::AssertionSuccess();
}

/// A terminal that shows a wide block of one colour, the screen with it, and where the block shows.
struct ColourBlock {
    WaylandWindow subject;
    QImage before;
    QRect block;
};

/// Opens the terminal with the block and waits until it shows; a test failure when it does not.
ColourBlock showColourBlock(WaylandSession& s) {
    ColourBlock out;
    // A wide block of one colour that no theme of the terminal has, below a line to read.
    s.launch(u"foot"_s, {u"--title"_s, u"colour subject"_s, u"sh"_s, u"-c"_s,
                         u"printf 'colour subject\\n'; for i in $(seq 16); do "
                         u"printf '\\033[48;2;200;30;120m%60s\\033[0m\\n' ''; done; sleep 600"_s});
    if (s.waitForWindow(u"colour subject"_s, 15000).id == 0) {
        ADD_FAILURE() << "the terminal did not open";
        return out;
    }
    if (s.waitForWord(s.waitForWindow(u"colour subject"_s).rect, u"subject"_s).isNull()) {
        ADD_FAILURE() << "the terminal shows no text";
        return out;
    }
    // Where it rests, its text drawn.
    out.subject = s.waitForWindow(u"colour subject"_s);
    // The pointer away from the block: this compositor draws it into every picture of the screen.
    s.movePointer(QPoint(out.subject.rect.right() - 40, out.subject.rect.bottom() - 40));
    // The block, as the compositor shows it.
    const bool shows = s.waitUntil(
        [&] {
            out.before = s.screenshot();
            out.block = QRect();
            for (int y = 0; y < out.before.height(); ++y)
                for (int x = 0; x < out.before.width(); ++x) {
                    const QRgb c = out.before.pixel(x, y);
                    if (qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) > 80 && qBlue(c) < 170)
                        out.block |= QRect(x, y, 1, 1);
                }
            return out.block.width() > 300 && out.block.height() > 200;
        },
        15000);
    if (!shows) {
        ADD_FAILURE() << "the terminal shows no coloured block";
        out.block = QRect();
    }
    return out;
}

// Pick a color on a wlroots desktop: the portal's still of the screen, the magnifier over it on
// a surface above the windows (no window tiled for it, the terminal keeps its place) that takes
// the keyboard, and a click on a block of one colour copies exactly the colour grim reads there;
// Escape copies nothing.
TEST(E2EWayland, PickAColorCopiesThePixelUnderTheClickFromTheDesktopsStill) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"tools"_s);
    ASSERT_TRUE(s.recordNotifications());
    ASSERT_TRUE(s.startApp());
    const ColourBlock shown = showColourBlock(s);
    ASSERT_FALSE(shown.block.isEmpty());
    const WaylandWindow subject = shown.subject;
    const QImage before = shown.before;
    const QRect block = shown.block;
    const QPoint at = block.center();
    const QString expected = QColor(before.pixel(at)).name(QColor::HexRgb).toUpper();
    const QSet<qint64> windowsBefore = ourWindowIds(s);

    // Escape first, which leaves everything as it was; then a click on the block.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a click");
        ASSERT_TRUE(clickPickAColor(s));
        // The sampler over the desktop's still takes the keyboard from the terminal once the panel
        // has gone; the pointer moves to the block only then, after the still was taken.
        ASSERT_TRUE(s.waitUntil(
            [&] {
                bool panel = false, focused = false;
                for (const WaylandWindow& w : s.windows()) {
                    panel |= w.pid == s.appPid() && !windowsBefore.contains(w.id);
                    focused |= w.focused;
                }
                return !panel && !focused;
            },
            30000))
            << "no sampler took the keyboard without a window of its own:\n"
            << s.read(s.screenshot()).toStdString();
        // The magnifier follows the pointer over the still: its dark label under the lens shows.
        const QRect label(at.x() - 70, at.y() + 78, 140, 22);
        QImage shown;
        const bool magnifies = s.waitUntil(
            [&] {
                s.movePointer(at + QPoint(1, 0));
                s.movePointer(at);
                shown = s.screenshot();
                return changedShare(shown, before, label) > 0.5;
            },
            30000);
        s.keep(shown, u"E2EWayland-pick-color"_s);
        ASSERT_TRUE(magnifies) << "no magnifier showed under the pointer:\n" << s.read(shown).toStdString();
        // Not a window: none of ours came, and the terminal was not retiled beside one.
        EXPECT_TRUE(ourWindowIds(s).subtract(windowsBefore).isEmpty())
            << "a window of ours opened for the sampler";
        for (const WaylandWindow& w : s.windows())
            if (w.id == subject.id) EXPECT_EQ(w.rect, subject.rect) << "the terminal was retiled";

        if (escape)
            s.keys({u"-k"_s, u"Escape"_s});
        else
            s.click(at);
        // The sampler goes: the screen shows the block again.
        EXPECT_TRUE(s.waitUntil([&] { return changedShare(s.screenshot(), before, label) < 0.05; }, 15000))
            << "the magnifier stayed";
        QString copied;
        const auto copiedNotice = [&] {
            const auto said = s.notifications();
            return std::any_of(said.begin(), said.end(),
                               [&](const Notification& n) { return n.summary.contains(expected); });
        };
        if (escape) {
            EXPECT_NE(s.run(u"wl-paste"_s, {u"--no-newline"_s}), expected) << "Escape copied the colour";
            EXPECT_FALSE(copiedNotice());
            continue;
        }
        EXPECT_TRUE(s.waitUntil(
            [&] {
                copied = s.run(u"wl-paste"_s, {u"--no-newline"_s});
                return copied == expected;
            },
            20000))
            << "the clipboard holds \"" << copied.toStdString() << "\", grim reads "
            << expected.toStdString();
        EXPECT_TRUE(s.waitUntil(copiedNotice, 15000)) << "no notice says the colour was copied";
    }
    EXPECT_TRUE(s.appRunning());
}

// With the display dimmed to about half through our own cover, Pick a color shows and copies the
// content's own colour: the cover is lifted while the still is taken and the sampler shows (the
// still was taken dimmed and then shown under the cover a second time), and comes back after.
TEST(E2EWayland, PickAColorOnADimmedDisplayCopiesTheContentsColourNotTheDimmedOne) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.recordNotifications());
    ASSERT_TRUE(s.startApp());
    const ColourBlock shown = showColourBlock(s);
    ASSERT_FALSE(shown.block.isEmpty());
    const QPoint at = shown.block.center();
    const QColor expected(shown.before.pixel(at));
    // A corner of the block, out of the magnifier's reach.
    const QPoint corner = shown.block.topLeft() + QPoint(8, 8);
    const auto near = [](QColor a, QColor b, int tolerance) {
        return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
               qAbs(a.blue() - b.blue()) <= tolerance;
    };
    const auto dimmed = [&](const QImage& screen) {
        return QColor(screen.pixel(corner)).red() < expected.red() * 0.7;
    };

    const QSet<qint64> windowsBefore = ourWindowIds(s);

    // The panel's Display slider at about half.
    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty()) << "the panel did not open";
    const QPoint label = s.waitForWord(panel.rect.adjusted(0, panel.rect.height() / 2, 0, 0), u"Display"_s);
    ASSERT_FALSE(label.isNull()) << "the panel has no Display section";
    const QRect slider = sliderBelow(s.screenshot(), label);
    ASSERT_FALSE(slider.isEmpty()) << "no slider under Display:\n" << s.read(s.screenshot()).toStdString();
    s.click(QPoint(slider.left() + slider.width() / 2, slider.center().y()));
    ASSERT_TRUE(s.waitUntil([&] { return dimmed(s.screenshot()); })) << "the slider did not dim the screen";

    const QImage dimmedBefore = s.screenshot();

    const QPoint tools = s.waitForTab(panel, u"Tools"_s);
    ASSERT_FALSE(tools.isNull()) << "the panel shows no Tools tab";
    s.click(tools);
    const QPoint tile = s.waitForWord(panel.rect, u"Pick"_s);
    ASSERT_FALSE(tile.isNull()) << "the panel shows no Pick a color:\n"
                                << s.read(s.screenshot()).toStdString();
    s.click(tile);
    // The pointer goes to the block only once the still was taken: the panel gone, the sampler
    // holding the keyboard.
    ASSERT_TRUE(s.waitUntil(
        [&] {
            bool ours = false, focused = false;
            for (const WaylandWindow& w : s.windows()) {
                ours |= w.pid == s.appPid() && !windowsBefore.contains(w.id);
                focused |= w.focused;
            }
            return !ours && !focused;
        },
        30000))
        << "no sampler took the keyboard:\n"
        << s.read(s.screenshot()).toStdString();

    // The sampler shows the block at its own colour, once, and no darker.
    const QRect lensLabel(at.x() - 70, at.y() + 78, 140, 22);
    QImage picking;
    const bool magnifies = s.waitUntil(
        [&] {
            s.movePointer(at + QPoint(1, 0));
            s.movePointer(at);
            picking = s.screenshot();
            return changedShare(picking, shown.before, lensLabel) > 0.5 &&
                   changedShare(picking, dimmedBefore, lensLabel) > 0.5;
        },
        30000);
    s.keep(picking, u"E2EWayland-pick-color-dimmed"_s);
    ASSERT_TRUE(magnifies) << "no magnifier showed under the pointer:\n" << s.read(picking).toStdString();
    const QColor under(picking.pixel(corner));
    EXPECT_TRUE(near(under, expected, 6)) << "the sampler shows the block as " << under.name().toStdString()
                                          << ", the terminal draws " << expected.name().toStdString();

    s.click(at);
    const QString hex = expected.name(QColor::HexRgb).toUpper();
    QString copied;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            copied = s.run(u"wl-paste"_s, {u"--no-newline"_s});
            return copied == hex;
        },
        20000))
        << "the clipboard holds \"" << copied.toStdString() << "\", the terminal draws " << hex.toStdString();
    // The dim comes back once the sampler has gone.
    EXPECT_TRUE(s.waitUntil([&] { return dimmed(s.screenshot()); }))
        << "the screen did not go back to its dim";
    EXPECT_TRUE(s.appRunning());
}

// Where the desktop's portal takes no stills, Pick a color opens nothing and says why, as the
// Permissions page lists it among what is not available here.
TEST(E2EWayland, PickAColorWithoutTheDesktopsStillsSaysWhyAndOpensNothing) {
    WaylandSession s;
    s.offerNoScreenshots();
    ASSERT_TRUE(s.start());
    s.preferences().panelTab.set(u"tools"_s);
    ASSERT_TRUE(s.recordNotifications());
    ASSERT_TRUE(s.startApp());
    const QImage before = s.screenshot();
    const QSet<qint64> windowsBefore = ourWindowIds(s);

    ASSERT_TRUE(clickPickAColor(s));
    const Notification said = s.waitForNotification(
        [](const Notification& n) { return n.body.contains(u"no Screenshot portal"_s); });
    ASSERT_FALSE(said.body.isEmpty()) << "no notice says why no color can be picked:\n"
                                      << s.appLog().toStdString();
    EXPECT_TRUE(said.summary.contains(u"pick a color"_s)) << said.summary.toStdString();
    // No window of ours beside those there before (the panel closes as the tool starts), and
    // nothing covers the screen.
    EXPECT_TRUE(s.waitUntil([&] { return ourWindowIds(s).subtract(windowsBefore).isEmpty(); }, 15000))
        << "a window opened for the sampler";
    const QRect middle(0, before.height() / 4, before.width() / 2, before.height() / 2);
    EXPECT_LT(changedShare(s.screenshot(), before, middle), 0.02) << "something covers the screen";

    // Settings… from the tray item's menu, then its Permissions page.
    const QPoint trayItem(before.width() - 12, before.height() - 12);
    WaylandWindow menu;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            s.click(trayItem, 3);
            return s.waitUntil(
                [&] {
                    for (const WaylandWindow& w : s.appWindows())
                        if (!windowsBefore.contains(w.id)) menu = w;
                    return menu.id != 0;
                },
                3000);
        },
        20000))
        << "the tray item's menu did not open";
    const QPoint settingsEntry = s.waitForWord(menu.rect, u"Settings"_s);
    ASSERT_FALSE(settingsEntry.isNull()) << "the menu shows no Settings entry";
    s.click(settingsEntry);
    const WaylandWindow settings = s.waitForWindow(u"Quillmar Settings"_s);
    ASSERT_NE(settings.id, 0) << "the settings window did not open";
    s.sway({QStringLiteral("[con_id=%1]").arg(settings.id),
            u"floating enable, resize set 1280 690, move position 0 0"_s});
    const QRect screen(0, 0, before.width(), before.height() - 26);
    const QPoint permissions = s.waitForWord(QRect(0, 0, 400, screen.height()), u"Permissions"_s);
    ASSERT_FALSE(permissions.isNull()) << "the settings show no Permissions page";
    s.click(permissions);
    const QRect shown = s.waitForWindow(u"Quillmar Settings"_s).rect;
    const QRect column = QRect(shown.left() + 352, shown.top(), shown.width() - 352, shown.height()) & screen;
    QString page;
    EXPECT_TRUE(s.waitUntil(
        [&] {
            page = s.read(s.screenshot().copy(column)).simplified();
            return page.contains(u"Not available on this desktop"_s) && page.contains(u"Pick a color"_s) &&
                   page.contains(u"nothing to pick a color from"_s);
        },
        20000))
        << "the Permissions page does not list Pick a color as not available:\n"
        << page.toStdString();
    EXPECT_TRUE(s.appRunning());
}

}  // namespace
}  // namespace quillmar::e2e
