#include "Core/FeatureID.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"
#include "e2e/TaskBar.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// Over xfce4-panel's task list, whose buttons come, go and move as windows do: the preview is
// always of the button under the pointer.

namespace {

/// A preview of the app standing against the bar's `band` whose text `accept` takes; its id,
/// empty when none shows now.
QString previewReading(e2e::Session& s, const QRect& band,
                       const std::function<bool(const QString&)>& accept) {
    for (const QString& window : s.appWindows())
        if (e2e::besideBand(s, window, band) && accept(s.readScreen(s.geometry(window)))) return window;
    return {};
}

}  // namespace

// The pointer rests on the button of one of a program's two windows; that window closes and
// the task list slides the next button, a terminal's, under the pointer. The preview now shows
// the terminal, not the program's window that is left, without the pointer moving.
TEST(E2EDockTaskBar, ThePreviewFollowsTheButtonThatSlidesUnderARestingPointer) {
    e2e::SessionOptions options;
    options.accessibility = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    const QRect band = e2e::startTaskBar(s, true, false);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    // Programs, titles and starts in the same order, so the buttons stand so however the list sorts.
    ASSERT_FALSE(s.openTextField(u"alpha field"_s).window.isEmpty());
    const e2e::TextField second = s.openTextField(u"beta field"_s);
    ASSERT_FALSE(second.window.isEmpty());
    ASSERT_FALSE(s.openTerminal(u"zulu"_s).window.isEmpty());
    const QPoint button = s.waitForWord(band, u"beta"_s);
    ASSERT_FALSE(button.isNull()) << "no button for the second window in the task list";
    ASSERT_TRUE(s.startApp());

    const QString panel = e2e::openPreview(s, button, band);
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened over the window's button";
    ASSERT_TRUE(s.waitForText(s.geometry(panel), u"2 windows"_s, 15000))
        << s.readScreen(s.geometry(panel)).toStdString();

    s.run(u"wmctrl"_s, {u"-i"_s, u"-c"_s, second.window});
    ASSERT_TRUE(s.waitForNoWindow(u"beta field"_s));
    // The terminal's button is where the pointer rests now.
    ASSERT_TRUE(s.waitUntil(
        [&] {
            const QPoint zulu = s.findWord(band, u"zulu"_s);
            return !zulu.isNull() && std::abs(zulu.x() - button.x()) < 60;
        },
        15000))
        << "the terminal's button did not slide under the pointer: " << s.readScreen(band).toStdString();
    // Its preview, with nothing of the other program left in it.
    QString read;
    const QString follows = [&] {
        QString found;
        s.waitUntil(
            [&] {
                found = previewReading(s, band, [&](const QString& text) {
                    read = text;
                    return text.contains(u"zulu"_s) && !text.contains(u"alpha"_s);
                });
                return !found.isEmpty();
            },
            15000);
        return found;
    }();
    EXPECT_FALSE(follows.isEmpty()) << "the preview still shows: " << read.toStdString();
    s.keep(s.screenshot(), u"E2EDockTaskBar-slid-under"_s);
    ASSERT_EQ(s.stopApp(), 0);
}

// Resting on a button, the task bar's own tooltip for it comes up a moment after the preview,
// where the preview's header is: it stays under the preview, which a person reads whole.
TEST(E2EDockTaskBar, TheTaskBarsTooltipStaysUnderThePreview) {
    e2e::SessionOptions options;
    options.accessibility = true;
    options.appearance = u"light"_s;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    qint64 bar = 0;
    const QRect band = e2e::startTaskBar(s, true, false, &bar);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    ASSERT_FALSE(s.openTerminal(u"solo"_s).window.isEmpty());
    const QPoint button = s.waitForWord(band, u"solo"_s);
    ASSERT_FALSE(button.isNull()) << "no button for the terminal in the task list";
    ASSERT_TRUE(s.startApp());
    const QString panel = e2e::openPreview(s, button, band);
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened over the terminal's button";

    // The tooltip: a window of the task bar's process off the bar, over the preview.
    QRect overlap;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            const QRect preview = s.geometry(panel);
            for (const QString& window :
                 s.run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(bar)})
                     .split(u'\n', Qt::SkipEmptyParts)) {
                const QRect area = s.geometry(window);
                if (!band.contains(area) && area.intersects(preview)) overlap = area.intersected(preview);
            }
            return !overlap.isEmpty();
        },
        10000))
        << "the task bar showed no tooltip over the preview";
    // Where they overlap a person sees the light preview, not the tooltip's dark box.
    const auto dark = [&] {
        return e2e::pixels::count(s.screenshot(), overlap, [](QRgb c) { return qGray(c) < 90; });
    };
    EXPECT_TRUE(s.waitUntil([&] { return dark() * 3 < overlap.width() * overlap.height(); }, 3000))
        << dark() << " of " << overlap.width() * overlap.height() << " pixels dark";
    s.keep(s.screenshot(), u"E2EDockTaskBar-tooltip"_s);
    ASSERT_EQ(s.stopApp(), 0);
}

// The pointer rests on a button of the task bar while the desktop changes: the preview of the
// first desktop's button closes, and moving onto the second desktop's button, which stands
// elsewhere, opens that one's preview without the pointer leaving the bar first.
TEST(E2EDockTaskBar, AfterADesktopSwitchTheNewDesktopsButtonPreviews) {
    e2e::SessionOptions options;
    options.accessibility = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    const QRect band = e2e::startTaskBar(s, true, false);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    s.run(u"wmctrl"_s, {u"-n"_s, u"2"_s});
    ASSERT_FALSE(s.openTkWindow(u"Tk notes"_s).isEmpty()) << "the Tk window did not open";
    ASSERT_FALSE(s.openTerminal(u"here"_s).window.isEmpty());
    ASSERT_FALSE(s.openTerminal(u"more"_s).window.isEmpty());
    const e2e::Terminal there = s.openTerminal(u"there"_s);
    ASSERT_FALSE(there.window.isEmpty());
    s.run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, there.window, u"-t"_s, u"1"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.findWord(band, u"there"_s).isNull(); }, 15000))
        << "the terminal moved to the second desktop still has its button on the first";
    const QPoint more = s.waitForWord(band, u"more"_s);
    ASSERT_FALSE(more.isNull()) << "no button for the terminal in the task list";
    ASSERT_TRUE(s.startApp());

    const QString panel = e2e::openPreview(s, more, band);
    ASSERT_FALSE(panel.isEmpty()) << "no preview opened over the terminal's button";
    s.run(u"wmctrl"_s, {u"-s"_s, u"1"_s});
    ASSERT_TRUE(s.waitUntil([&] { return s.property({}, u"_NET_CURRENT_DESKTOP"_s).endsWith(u"= 1"_s); }));
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(panel); }, 5000))
        << "the preview stayed open on the other desktop";

    const QPoint button = s.waitForWord(band, u"there"_s);
    ASSERT_FALSE(button.isNull()) << "no button for the terminal on the second desktop";
    ASSERT_GT(std::abs(button.x() - more.x()), 100) << "the buttons stand at the same place";
    // A hand on the bar moves onto it and rests, moving a little, never off the bar.
    QString preview;
    EXPECT_TRUE(s.restPointerUntil(
        button,
        [&] {
            for (const QString& window : s.appWindows())
                if (e2e::besideBand(s, window, band)) preview = window;
            return !preview.isEmpty();
        },
        15000))
        << "no preview opened over the second desktop's button";
    if (!preview.isEmpty())
        EXPECT_TRUE(s.waitForText(s.geometry(preview), u"3 windows"_s, 15000))
            << s.readScreen(s.geometry(preview)).toStdString();
    ASSERT_EQ(s.stopApp(), 0);
}

// The pointer rests on the button of our own settings window (which shows no preview) and then
// moves along the bar to a terminal's button: that one's preview opens, without the pointer
// leaving the bar first.
TEST(E2EDockTaskBar, AfterRestingOnOurOwnButtonAnotherButtonPreviews) {
    e2e::SessionOptions options;
    options.accessibility = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::dockPreview, true);
    const QRect band = e2e::startTaskBar(s, false, false);
    ASSERT_FALSE(band.isEmpty()) << "xfce4-panel did not come up";
    ASSERT_FALSE(s.openTerminal(u"zulu"_s).window.isEmpty());
    ASSERT_TRUE(s.startApp());
    ASSERT_FALSE(e2e::openSettings(s).id.isEmpty()) << "the settings window did not open";
    const QPoint ours = s.waitForWord(band, u"Settings"_s);
    ASSERT_FALSE(ours.isNull()) << "no button for the settings window: " << s.readScreen(band).toStdString();
    const QPoint zulu = s.waitForWord(band, u"zulu"_s);
    ASSERT_FALSE(zulu.isNull()) << "no button for the terminal";

    // Resting on our own button a while, as a person reads its name.
    const QStringList before = s.appWindows();
    e2e::hover(s, ours);
    EXPECT_TRUE(s.staysTrue([&] {
        for (const QString& window : s.appWindows())
            if (!before.contains(window) && e2e::besideBand(s, window, band)) return false;
        return true;
    })) << "our own settings window got a preview";

    // Along the bar to the terminal's button.
    QString preview;
    EXPECT_TRUE(s.restPointerUntil(
        zulu,
        [&] {
            for (const QString& window : s.appWindows())
                if (!before.contains(window) && e2e::besideBand(s, window, band)) preview = window;
            return !preview.isEmpty();
        },
        15000))
        << "no preview opened over the terminal's button after resting on ours";
    if (!preview.isEmpty())
        EXPECT_TRUE(s.waitForText(s.geometry(preview), u"zulu"_s))
            << s.readScreen(s.geometry(preview)).toStdString();
    ASSERT_EQ(s.stopApp(), 0);
}
