#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"
#include "Features/Tools/Cleaning/UnlockCombo.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// A person records their own unlock keys in the settings by holding them together and letting
// go; the row names them, they are saved, and holding them ends a keyboard lock.
TEST(E2ECleaning, ACustomUnlockCombinationIsRecordedSavedAndUnlocks) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::cleaningMode, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"Cleaning mode"_s));

    // The menu beside "Unlock by holding" shows the default combination; its last entry records.
    const QPoint row = s.waitForWord(w.inspector, u"holding"_s);
    ASSERT_FALSE(row.isNull()) << s.readScreen(w.inspector).toStdString();
    const QRect rowArea(w.inspector.left(), row.y() - 14, w.inspector.width(), 28);
    const QPoint menu = s.waitForWord(rowArea, u"Super"_s);
    ASSERT_FALSE(menu.isNull()) << s.readScreen(rowArea).toStdString();
    s.click(menu);
    QPoint custom;
    ASSERT_TRUE(s.waitUntil(
        [&] {
            for (const QString& word : {u"Custom…"_s, u"Custom..."_s, u"Custom"_s})
                if (!(custom = s.findWord(w.inspector, word)).isNull()) return true;
            return false;
        },
        20000))
        << s.readScreen(w.inspector).toStdString();
    s.click(custom);
    ASSERT_TRUE(s.waitForText(w.inspector, u"Hold the keys you want together"_s))
        << s.readScreen(w.inspector).toStdString();

    // Both keys down: the row names them as they are held; let go, and they are the combination.
    s.run(u"xdotool"_s, {u"keydown"_s, u"BackSpace"_s, u"keydown"_s, u"Delete"_s});
    EXPECT_TRUE(s.waitForText(w.inspector, u"Backspace + Delete"_s))
        << s.readScreen(w.inspector).toStdString();
    s.run(u"xdotool"_s, {u"keyup"_s, u"BackSpace"_s, u"keyup"_s, u"Delete"_s});
    ASSERT_TRUE(s.waitUntil([&] {
        const QString text = s.readScreen(w.inspector);
        return text.contains(u"Backspace + Delete"_s) && !text.contains(u"Hold the keys you want"_s);
    })) << s.readScreen(w.inspector).toStdString();
    s.keep(s.screenshot(), u"E2ECleaning-recorded"_s);

    // Lock the keyboard; holding the recorded keys for three seconds ends the lock.
    const QPoint start = s.waitForWord(w.inspector, u"now"_s);
    ASSERT_FALSE(start.isNull()) << s.readScreen(w.inspector).toStdString();
    const QRect startRow(w.inspector.left(), start.y() - 14, w.inspector.width(), 28);
    const QPoint lock = s.waitForWord(startRow, u"Lock"_s);
    ASSERT_FALSE(lock.isNull()) << s.readScreen(startRow).toStdString();
    s.click(lock);
    const auto covers = [&](const QString& window) {
        return window != w.id && s.geometry(window).size() == QSize(1440, 900);
    };
    const QString overlay = s.waitForAppWindow(covers);
    ASSERT_FALSE(overlay.isEmpty()) << "the keyboard did not lock";
    const QRect screen(0, 0, 1440, 900);
    EXPECT_TRUE(s.waitForText(screen, u"Hold Backspace + Delete for 3 seconds"_s))
        << s.readScreen(screen).toStdString();
    s.run(u"xdotool"_s, {u"keydown"_s, u"BackSpace"_s, u"keydown"_s, u"Delete"_s});
    // Unlocked, the lock waits for the keys to come up so they reach nothing underneath.
    EXPECT_TRUE(s.waitForText(screen, u"Unlocked"_s)) << s.readScreen(screen).toStdString();
    s.run(u"xdotool"_s, {u"keyup"_s, u"BackSpace"_s, u"keyup"_s, u"Delete"_s});
    EXPECT_TRUE(s.waitUntil([&] { return !s.appWindows().contains(overlay); }))
        << "holding Backspace and Delete did not unlock";

    ASSERT_EQ(s.stopApp(), 0);
    DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
    const auto stored =
        UnlockCombo::fromEncoded(saved.string(u"tools.cleaning.unlockCombo"_s).value_or(QString()));
    ASSERT_TRUE(stored) << saved.string(u"tools.cleaning.unlockCombo"_s).value_or(u"(none)"_s).toStdString();
    EXPECT_EQ(stored->groups, (std::vector<std::vector<uint16_t>>{{51}, {117}}));
    EXPECT_EQ(stored->label, u"Backspace + Delete"_s);
}
