#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"
#include "Core/FeatureStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

using e2e::openSettings;
using e2e::SettingsWindow;
using e2e::showFeature;

/// The input features a person turns on to see the input pages with all their controls.
constexpr FeatureID kInputFeatures[] = {
    FeatureID::smoothScroll,   FeatureID::linearScroll,        FeatureID::mouseScroll,
    FeatureID::sidewaysScroll, FeatureID::pointerAcceleration, FeatureID::focusFollowsMouse,
    FeatureID::sideButtons,    FeatureID::mouseButtons,        FeatureID::middleClick,
    FeatureID::clickFilter,    FeatureID::keyDebounce,         FeatureID::superKey};

/// Scrolls the page (over its right edge, where no control takes the wheel) until `word`
/// shows; where it is, or a null point.
QPoint reveal(e2e::Session& s, const SettingsWindow& w, const QString& word, int width = 0) {
    const QPoint edge(w.inspector.right() - 8, w.inspector.center().y());
    QRect below = w.inspector.adjusted(0, 110, 0, 0);  // under the feature's heading
    if (width > 0) below.setWidth(width);
    for (int i = 0; i < 15; ++i) {
        const QPoint at = s.findWord(below, word);
        if (!at.isNull()) return at;
        s.click(edge, 5);
    }
    return {};
}

/// The line of text at `at`, as wide as the page.
QRect lineAt(const SettingsWindow& w, QPoint at, int above = 12, int below = 12) {
    return QRect(w.inspector.left(), at.y() - above, w.inspector.width(), above + below);
}

class E2EInput : public ::testing::Test {
protected:
    bool startWithInputFeatures(e2e::SessionOptions options = {}) {
        session = std::make_unique<e2e::Session>(options);
        if (!session->start()) return false;
        for (FeatureID f : kInputFeatures) session->setFeature(f, true);
        return session->startApp();
    }
    /// Starts with the input features on, opens the settings and shows `feature`'s part.
    void startOnFeature(const QString& feature) {
        ASSERT_TRUE(startWithInputFeatures());
        w = openSettings(*session);
        ASSERT_FALSE(w.search.isNull()) << "no settings window with its feature list";
        ASSERT_TRUE(showFeature(*session, w, feature)) << feature.toStdString();
    }
    std::unique_ptr<e2e::Session> session;
    SettingsWindow w;
};

}  // namespace

// The click tester answers real clicks: two clicks on the pad show the gap between them in
// milliseconds.
TEST_F(E2EInput, ClickTesterShowsTheGapBetweenClicks) {
    ASSERT_NO_FATAL_FAILURE(startOnFeature(u"Double-click filter"_s));
    e2e::Session& s = *session;

    const QPoint pad = reveal(s, w, u"Double-click"_s);
    ASSERT_FALSE(pad.isNull());
    const QRect gapLine = QRect(pad.x() + 80, pad.y() - 40, w.inspector.right() - pad.x() - 80, 80);
    EXPECT_FALSE(s.readScreen(gapLine).contains(u" ms"_s));
    s.click(pad);
    s.click(pad);
    EXPECT_TRUE(s.waitForText(gapLine, u" ms"_s)) << s.readScreen(gapLine).toStdString();
}

// What the key tester's field receives is typed text; "Clear" appears with it and empties it.
TEST_F(E2EInput, KeyTesterTakesTypingAndClears) {
    ASSERT_NO_FATAL_FAILURE(startOnFeature(u"Key debounce"_s));
    e2e::Session& s = *session;

    // The caption under the test field; the field's placeholder is too pale to read.
    const QPoint caption = reveal(s, w, u"repeated"_s);
    ASSERT_FALSE(caption.isNull());
    const QRect captionLine = lineAt(w, caption);
    const QRect captionText(w.inspector.left(), caption.y() - 12, 420, 24);
    EXPECT_TRUE(s.waitForText(captionText, u"repeated letters caught"_s));
    EXPECT_TRUE(s.findWord(captionLine, u"Clear"_s).isNull());
    const QPoint field(caption.x(), caption.y() - 26);
    const QRect fieldText(w.inspector.left(), field.y() - 12, 420, 24);
    s.click(field);
    s.type(u"quillmar"_s);
    EXPECT_TRUE(s.waitForText(fieldText, u"quillmar"_s));
    QPoint clear;
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return !(clear = s.findWord(captionLine, u"Clear"_s)).isNull(); }));
    s.click(clear);
    EXPECT_TRUE(e2e::Session::waitUntil([&] {
        return !s.readScreen(fieldText).contains(u"quillmar"_s) &&
               s.findWord(captionLine, u"Clear"_s).isNull();
    }));
}

// The scroll test area says how a wheel notch arrived: a plain wheel of the X server is a
// line-based mouse wheel, whichever part of the window it scrolls.
TEST_F(E2EInput, ScrollTestAreaNamesTheWheel) {
    ASSERT_NO_FATAL_FAILURE(startOnFeature(u"Smooth scrolling"_s));
    e2e::Session& s = *session;

    const QPoint strip = reveal(s, w, u"quick"_s);
    ASSERT_FALSE(strip.isNull());
    s.click(strip, 5);
    // The status row under the strips starts with the badge.
    const QRect badges(w.inspector.left(), strip.y(), 120, w.inspector.bottom() - strip.y());
    QPoint badge;
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return !(badge = s.findWord(badges, u"Mouse"_s)).isNull(); }));
    const QRect line(badge.x() - 40, badge.y() - 12, 240, 24);
    EXPECT_TRUE(s.waitForText(line, u"1 line"_s)) << s.readScreen(line).toStdString();
}

// The scrolling pages' footers name the Linux device that keeps its own scrolling: the
// touchpad, never a Mac one.
TEST_F(E2EInput, ScrollingFootersNameTouchpads) {
    ASSERT_NO_FATAL_FAILURE(startOnFeature(quillmar::title(FeatureID::smoothScroll)));
    e2e::Session& s = *session;
    // The footer's lines about the touchpad, as read off the screen.
    const auto touchpadLines = [&] {
        const QPoint at = reveal(s, w, u"Touchpads"_s);
        return at.isNull() ? QString() : s.readScreen(lineAt(w, at, 30, 30)).simplified();
    };
    QString text = touchpadLines();
    EXPECT_TRUE(text.contains(u"Touchpads keep their own feel."_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Magic"_s)) << text.toStdString();

    ASSERT_TRUE(showFeature(s, w, quillmar::title(FeatureID::mouseScroll)));
    text = touchpadLines();
    EXPECT_TRUE(text.contains(u"Touchpads keep the direction set in your"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"Magic"_s)) << text.toStdString();
}

// Where the input devices cannot be reached (no /dev/uinput here), the scrolling page says
// so, and its switches show that they cannot work: the feature's switch does not turn it
// off or on, and wheel zoom's section says why instead of how it works. The user's choices
// are kept for a machine where they can work.
TEST_F(E2EInput, WithoutTheDevicesTheSwitchesSayTheyCannotWork) {
    if (QFileInfo(u"/dev/uinput"_s).isWritable()) GTEST_SKIP() << "the input devices can be reached here";
    session = std::make_unique<e2e::Session>();
    ASSERT_TRUE(session->start());
    e2e::Session& s = *session;
    s.setFeature(FeatureID::smoothScroll, true);
    s.settings().set(u"input.scroll.zoom"_s, true);
    ASSERT_TRUE(s.startApp());
    w = openSettings(s);
    ASSERT_FALSE(w.search.isNull());
    ASSERT_TRUE(showFeature(s, w, quillmar::title(FeatureID::smoothScroll)));
    EXPECT_TRUE(s.waitForText(w.inspector, u"can't see the mouse or keyboard"_s))
        << s.readScreen(w.inspector).toStdString();
    // The inspector's switch, as a person would try it.
    s.click(QPoint(w.inspector.right() - 44, w.inspector.top() + 52));

    QPoint zoom = reveal(s, w, u"Zoom"_s);
    ASSERT_FALSE(zoom.isNull()) << s.readScreen(w.inspector).toStdString();
    // Its footer comes under it: scroll on until the section stands in the upper half.
    const QPoint edge(w.inspector.right() - 8, w.inspector.center().y());
    for (int i = 0; i < 10 && !zoom.isNull() && zoom.y() > w.inspector.center().y(); ++i) {
        s.click(edge, 5);
        zoom = s.findWord(w.inspector.adjusted(0, 110, 0, 0), u"Zoom"_s);
    }
    ASSERT_FALSE(zoom.isNull()) << s.readScreen(w.inspector).toStdString();
    const QRect footer(w.inspector.left(), zoom.y() + 30, w.inspector.width(), 110);
    EXPECT_TRUE(s.waitForText(footer, u"uinput"_s)) << s.readScreen(footer).toStdString();
    EXPECT_FALSE(s.readScreen(footer).contains(u"to zoom"_s)) << s.readScreen(footer).toStdString();
    s.keep(s.screenshot(), u"input-without-devices"_s);

    ASSERT_EQ(s.stopApp(), 0);
    DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
    const QStringList disabled = saved.stringArray(FeatureStore::key).value_or(QStringList{});
    EXPECT_FALSE(disabled.contains(u"smoothScroll"_s)) << "the greyed switch turned the feature off";
    EXPECT_EQ(saved.boolValue(u"input.scroll.zoom"_s), std::optional<bool>(true));
}

// Input features that cannot work here (no /dev/uinput) are not counted as turned on, though
// their switches were left on: the general page's count is below the switches that are on.
TEST_F(E2EInput, FeaturesThatCannotWorkAreNotCountedAsOn) {
    if (QFileInfo(u"/dev/uinput"_s).isWritable()) GTEST_SKIP() << "the input devices can be reached here";
    session = std::make_unique<e2e::Session>();
    ASSERT_TRUE(session->start());
    e2e::Session& s = *session;
    for (FeatureID f : kInputFeatures) s.setFeature(f, true);
    const qsizetype switchedOn = qsizetype(FeatureCatalog::allFeatures().size()) -
                                 s.settings().stringArray(FeatureStore::key).value_or(QStringList{}).size();
    ASSERT_TRUE(s.startApp());
    w = openSettings(s);
    ASSERT_FALSE(w.search.isNull());
    // The window opens on the general page.
    const QPoint label = s.waitForWord(w.inspector, u"Turned"_s);
    ASSERT_FALSE(label.isNull()) << s.readScreen(w.inspector).toStdString();
    const QString line = s.readScreen(lineAt(w, label)).simplified();
    static const QRegularExpression count(u"(\\d+) of (\\d+)"_s);
    const auto m = count.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_EQ(m.captured(2).toInt(), int(FeatureCatalog::allFeatures().size()));
    EXPECT_LT(m.captured(1).toInt(), switchedOn) << line.toStdString();
}

// Every input feature's part of its page, light and dark, kept for a person to look at: each
// selection puts another page in the inspector.
TEST_F(E2EInput, EveryPageLightAndDark) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.appearance = appearance;
        ASSERT_TRUE(startWithInputFeatures(options));
        e2e::Session& s = *session;
        w = openSettings(s);
        ASSERT_FALSE(w.search.isNull());
        const QRect page = w.inspector.adjusted(0, 0, 0, -w.inspector.height() + 240);
        for (FeatureID f : kInputFeatures) {
            // The feature's own page, its title at the top.
            EXPECT_TRUE(showFeature(s, w, quillmar::title(f)))
                << rawValue(f).toStdString() << ": " << s.readScreen(page).toStdString();
            // The page fades in: keep it once it holds still.
            QImage shown = s.screenshot();
            e2e::Session::waitUntil([&] {
                const QImage next = s.screenshot();
                const bool still = !e2e::pixels::differ(shown, next, page, 0.001);
                shown = next;
                return still;
            });
            s.keep(shown, u"input-"_s + rawValue(f) + u'-' + appearance);
        }
        session.reset();
    }
}

// Focus follows the mouse through our own floating windows: a terminal partly under the
// island's band (a window over the top of the screen that lets the pointer through) takes
// the focus when the pointer rests on it there.
TEST(E2EInputFocus, ATerminalUnderTheIslandsBandTakesTheFocus) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::island, true);
    s.setFeature(FeatureID::focusFollowsMouse, true);
    s.settings().set(u"input.focus.delay"_s, 0.1);
    ASSERT_TRUE(s.startApp());
    const QString island = s.waitForWindow(u"Quillmar island"_s);
    ASSERT_FALSE(island.isEmpty()) << "no island window";
    const QRect band = s.geometry(island);

    const e2e::Terminal under = s.openTerminal(u"under the band"_s);
    ASSERT_FALSE(under.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, under.window, QString::number(band.right() - 300),
                         QString::number(band.top())});
    const e2e::Terminal other = s.openTerminal(u"elsewhere"_s);
    ASSERT_FALSE(other.window.isEmpty());
    // A point of the band over the terminal, away from the island's own shape at the top.
    const QPoint rest(band.right() - 30, band.top() + band.height() / 2);
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.frameGeometry(under.window).contains(rest); }))
        << "the terminal is not under the band";
    ASSERT_FALSE(s.frameGeometry(other.window).contains(rest));
    ASSERT_EQ(s.activeWindow(), other.window);

    // The pointer arrives as a hand moves it and rests there.
    EXPECT_TRUE(s.restPointerUntil(rest + QPoint(0, 10), [&] { return s.activeWindow() == under.window; }))
        << "the terminal under the band did not take the focus";
}

// Focus follows the mouse leaves the keyboard with our own windows that take it: the pointer
// resting on the open panel over a terminal gives the terminal nothing (the panel would lose
// the focus and close).
TEST(E2EInputFocus, ThePanelOverATerminalKeepsTheKeyboard) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::focusFollowsMouse, true);
    s.settings().set(u"input.focus.delay"_s, 0.1);
    ASSERT_TRUE(s.startApp());
    // A terminal under the whole screen: whatever of ours opens lies over it.
    const e2e::Terminal term = s.openTerminal(u"behind"_s);
    ASSERT_FALSE(term.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, term.window, u"0"_s, u"40"_s});
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, term.window, u"1400"_s, u"820"_s});
    const auto termTakesIt = [&] { return s.activeWindow() == term.window; };
    // The pointer rests long past the delay (0.1 s) without handing the terminal the keyboard.
    const auto restsWithoutFocusing = [&](QPoint at) { return !s.restPointerUntil(at, termTakesIt, 2500); };

    s.clickStatusItem();
    const QString panel = s.waitForWindow(u"Quillmar"_s);
    ASSERT_FALSE(panel.isEmpty()) << "a click on the status item opened no panel";
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == panel; }));
    const QRect g = s.geometry(panel);
    ASSERT_TRUE(s.frameGeometry(term.window).contains(g.center()));
    EXPECT_TRUE(restsWithoutFocusing(g.center() + QPoint(0, 40))) << "the terminal took the focus";
    EXPECT_FALSE(s.window(u"Quillmar"_s).isEmpty()) << "the panel closed under the pointer";
    EXPECT_EQ(s.activeWindow(), panel);
}

// A window of ours that opens with the keyboard keeps it while the pointer stays in the
// window it was resting in: the clipboard picker, opened with the pointer over a terminal,
// stays open and keeps the keyboard through small nudges of the mouse.
TEST(E2EInputFocus, APickerOpenedOverATerminalKeepsTheKeyboardWhileThePointerStays) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::focusFollowsMouse, true);
    s.settings().set(u"input.focus.delay"_s, 0.1);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal right = s.openTerminal(u"right"_s);
    ASSERT_FALSE(right.window.isEmpty());
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, right.window, u"900"_s, u"500"_s});
    const QPoint onRight = s.frameGeometry(right.window).center();
    // Resting on the right terminal gives it the keyboard, as the feature does.
    ASSERT_TRUE(s.restPointerUntil(onRight, [&] { return s.activeWindow() == right.window; }));

    const QString picker = s.openClipboardPicker();
    ASSERT_FALSE(picker.isEmpty()) << "Ctrl+Alt+V opened no picker";
    ASSERT_TRUE(e2e::Session::waitUntil([&] { return s.activeWindow() == picker; }));
    ASSERT_FALSE(s.geometry(picker).contains(onRight)) << "the picker lies under the pointer";
    // Nudges of a pixel or two, well past the delay, inside the same terminal.
    EXPECT_FALSE(s.restPointerUntil(
        onRight + QPoint(2, 1), [&] { return s.activeWindow() != picker; }, 2500))
        << "a nudge inside the terminal took the keyboard from the picker";
    ASSERT_EQ(s.activeWindow(), picker);
}

// The drag button's explanation names this desktop's own things: desktops and the overview.
TEST(E2EInputWords, TheDragButtonsFooterNamesDesktopsAndTheOverview) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::mouseButtons, true);
    s.settings().set(u"input.buttons.dragButton"_s, 3);
    s.settings().set(u"input.buttons.dragFollowsHand"_s, true);
    ASSERT_TRUE(s.startApp());
    const SettingsWindow w = openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "no settings window with its feature list";
    ASSERT_TRUE(showFeature(s, w, quillmar::title(FeatureID::mouseButtons)));

    const QPoint at = reveal(s, w, u"sideways"_s);
    ASSERT_FALSE(at.isNull()) << s.readScreen(w.inspector).toStdString();
    const QString footer = s.readScreen(lineAt(w, at, 20, 40)).simplified();
    s.keep(s.screenshot(), u"E2EInputWords-drag-footer"_s);
    EXPECT_TRUE(footer.contains(u"between desktops"_s)) << footer.toStdString();
    EXPECT_TRUE(footer.contains(u"overview"_s)) << footer.toStdString();
    EXPECT_FALSE(footer.contains(u"Mission"_s) || footer.contains(u"Spaces"_s)) << footer.toStdString();
    ASSERT_EQ(s.stopApp(), 0);
}

// Pointer acceleration makes the mouse move without acceleration while it is on, as the
// device's own settings show to any tool, and gives the mouse its setting back when the app
// ends: quitting, or killed (its guard puts it back; the display's own mouse tells no vendor
// or product numbers).
TEST(E2EInputAcceleration, TheMouseMovesLinearlyWhileOnAndGetsItsOwnSettingBack) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        e2e::Session s;
        ASSERT_TRUE(s.start());
        const QString mouse = u"Xvfb mouse"_s;  // the display's own pointing device
        const auto profile = [&] {
            // "Device Accel Profile (277):\t0": -1 moves the pointer as far as the hand, 0 accelerates.
            for (const QString& line : s.run(u"xinput"_s, {u"list-props"_s, mouse}).split(u'\n'))
                if (line.trimmed().startsWith(u"Device Accel Profile"_s))
                    return line.section(u':', 1).trimmed();
            return QString();
        };
        const QString own = profile();
        ASSERT_FALSE(own.isEmpty()) << "the mouse has no acceleration setting";
        ASSERT_NE(own, u"-1"_s);
        s.setFeature(FeatureID::pointerAcceleration, true);
        ASSERT_TRUE(s.startApp());
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return profile() == u"-1"_s; })) << profile().toStdString();
        if (!killed) {
            ASSERT_EQ(s.stopApp(), 0);
            EXPECT_EQ(profile(), own);
            continue;
        }
        ASSERT_EQ(::kill(pid_t(s.appPid()), SIGKILL), 0);
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return profile() == own; })) << profile().toStdString();
    }
}

// A setting the user picks with another tool while pointer acceleration is on is the one the
// mouse keeps when the app ends, not the one from before: quitting, or killed (the guard
// leaves it too).
TEST(E2EInputAcceleration, TheUsersOwnChangeWhileOnIsKept) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        e2e::Session s;
        ASSERT_TRUE(s.start());
        const QString mouse = u"Xvfb mouse"_s;
        const auto profile = [&] {
            for (const QString& line : s.run(u"xinput"_s, {u"list-props"_s, mouse}).split(u'\n'))
                if (line.trimmed().startsWith(u"Device Accel Profile"_s))
                    return line.section(u':', 1).trimmed();
            return QString();
        };
        const QString own = profile();
        ASSERT_FALSE(own.isEmpty()) << "the mouse has no acceleration setting";
        ASSERT_NE(own, u"2"_s);
        s.setFeature(FeatureID::pointerAcceleration, true);
        ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return profile() == u"-1"_s; })) << profile().toStdString();
        if (killed) {
            // Past the few passes that follow turning on (2.5 s), so that no pass takes the
            // change in: only the guard's own command decides what the mouse is left with.
            QElapsedTimer on;
            on.start();
            ASSERT_TRUE(e2e::Session::waitUntil([&] { return on.elapsed() > 3500; }, 10000));
        }
        s.run(u"xinput"_s, {u"set-prop"_s, mouse, u"Device Accel Profile"_s, u"2"_s});
        if (!killed) {
            ASSERT_EQ(s.stopApp(), 0);
            EXPECT_EQ(profile(), u"2"_s);
            continue;
        }
        // The guard (a shell the app started, in a session of its own) runs its commands
        // when the app is gone and then ends: once it has ended, the mouse is as it leaves it.
        const QString app = QString::number(s.appPid());
        const QStringList guards =
            s.run(u"pgrep"_s, {u"-P"_s, app, u"-f"_s, u"quillmar-guard"_s}).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(guards.isEmpty()) << "no guard holds the mouse's setting";
        const auto ended = [](const QString& pid) {
            QFile stat(u"/proc/"_s + pid.trimmed() + u"/stat"_s);
            if (!stat.open(QIODevice::ReadOnly)) return true;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            return close < 0 || text.mid(close + 2, 1) == "Z";
        };
        ASSERT_EQ(::kill(pid_t(s.appPid()), SIGKILL), 0);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return std::all_of(guards.begin(), guards.end(), ended); }))
            << "the guard did not end";
        EXPECT_EQ(profile(), u"2"_s) << "the guard undid the user's own choice";
    }
}
