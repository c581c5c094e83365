#include "Core/DefaultsStore.h"
#include "Core/FeatureID.h"
#include "Features/Tools/Cleaning/UnlockCombo.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Starts the application with cleaning mode on and opens its settings page; an empty window
/// id when that failed (the case has failed then).
e2e::SettingsWindow openCleaningPage(e2e::Session& s) {
    s.setFeature(FeatureID::cleaningMode, true);
    if (!s.startApp()) return {};
    const e2e::SettingsWindow w = e2e::openSettings(s);
    if (w.search.isNull()) {
        ADD_FAILURE() << "the settings window did not open";
        return {};
    }
    if (!e2e::showFeature(s, w, u"Cleaning mode"_s)) {
        ADD_FAILURE() << "the cleaning mode's page did not show";
        return {};
    }
    return w;
}

/// Chooses "Custom…" beside "Unlock by holding", holds `keys` (xdotool names) down together
/// and lets go; true once the row names the combination `shown` and no longer records.
bool recordCombination(e2e::Session& s, const e2e::SettingsWindow& w, const QStringList& keys,
                       const QString& shown) {
    const QPoint row = s.waitForWord(w.inspector, u"holding"_s);
    if (row.isNull()) {
        ADD_FAILURE() << s.readScreen(w.inspector).toStdString();
        return false;
    }
    // The menu shows the default combination; its last entry records.
    const QRect rowArea(w.inspector.left(), row.y() - 14, w.inspector.width(), 28);
    const QPoint menu = s.waitForWord(rowArea, u"Super"_s);
    if (menu.isNull()) {
        ADD_FAILURE() << s.readScreen(rowArea).toStdString();
        return false;
    }
    s.click(menu);
    QPoint custom;
    const bool listed = s.waitUntil(
        [&] {
            for (const QString& word : {u"Custom…"_s, u"Custom..."_s, u"Custom"_s})
                if (!(custom = s.findWord(w.inspector, word)).isNull()) return true;
            return false;
        },
        20000);
    if (!listed) {
        ADD_FAILURE() << "no custom entry: " << s.readScreen(w.inspector).toStdString();
        return false;
    }
    s.click(custom);
    if (!s.waitForText(w.inspector, u"Hold the keys you want together"_s)) {
        ADD_FAILURE() << "not recording: " << s.readScreen(w.inspector).toStdString();
        return false;
    }
    // The keys down: the row names them as they are held; let go, and they are the combination.
    QStringList down, up;
    for (const QString& key : keys) down << u"keydown"_s << key, up << u"keyup"_s << key;
    s.run(u"xdotool"_s, down);
    EXPECT_TRUE(s.waitForText(w.inspector, shown)) << s.readScreen(w.inspector).toStdString();
    s.run(u"xdotool"_s, up);
    const bool recorded = s.waitUntil([&] {
        const QString text = s.readScreen(w.inspector);
        return text.contains(shown) && !text.contains(u"Hold the keys you want"_s);
    });
    if (!recorded) ADD_FAILURE() << "not recorded: " << s.readScreen(w.inspector).toStdString();
    return recorded;
}

std::optional<UnlockCombo> savedCombination(e2e::Session& s) {
    DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
    const QString text = saved.string(u"tools.cleaning.unlockCombo"_s).value_or(QString());
    const auto combo = UnlockCombo::fromEncoded(text);
    if (!combo) ADD_FAILURE() << "saved: " << text.toStdString();
    return combo;
}

}  // namespace

// A person records their own unlock keys in the settings by holding them together and letting
// go; the row names them, they are saved, and holding them ends a keyboard lock.
TEST(E2ECleaning, ACustomUnlockCombinationIsRecordedSavedAndUnlocks) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const e2e::SettingsWindow w = openCleaningPage(s);
    ASSERT_FALSE(w.id.isEmpty());
    ASSERT_TRUE(recordCombination(s, w, {u"BackSpace"_s, u"Delete"_s}, u"Backspace + Delete"_s));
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
    // Unlocked, the lock waits for the keys to come up so they reach nothing underneath, for a
    // few seconds at most: a reading of the screen can take longer on a busy machine, so its
    // pictures are kept while the keys stay down and read afterwards.
    std::vector<QImage> shots;
    const bool unlocked = s.waitUntil(
        [&] {
            const QImage shot = s.screenshot().convertToFormat(QImage::Format_Grayscale8);
            if (shots.empty() || e2e::pixels::differ(shot, shots.back(), screen, 0)) shots.push_back(shot);
            return !s.appWindows().contains(overlay);
        },
        20000);
    s.run(u"xdotool"_s, {u"keyup"_s, u"BackSpace"_s, u"keyup"_s, u"Delete"_s});
    EXPECT_TRUE(unlocked) << "holding Backspace and Delete did not unlock";
    // Newest first: the word shows at the end.
    EXPECT_TRUE(std::any_of(shots.rbegin(), shots.rend(), [&](const QImage& shot) {
        return s.read(shot, screen).contains(u"Unlocked"_s);
    })) << "the lock never said it was unlocked";

    ASSERT_EQ(s.stopApp(), 0);
    const auto stored = savedCombination(s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->groups, (std::vector<std::vector<uint16_t>>{{51}, {117}}));
    EXPECT_EQ(stored->label, u"Backspace + Delete"_s);
}

// A modifier held with another key is recorded too, its side named: left Shift and Return.
TEST(E2ECleaning, AModifierWithAnotherKeyIsRecordedAndSaved) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const e2e::SettingsWindow w = openCleaningPage(s);
    ASSERT_FALSE(w.id.isEmpty());
    ASSERT_TRUE(recordCombination(s, w, {u"Shift_L"_s, u"Return"_s}, u"Left Shift + Enter"_s));
    ASSERT_EQ(s.stopApp(), 0);
    const auto stored = savedCombination(s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->groups, (std::vector<std::vector<uint16_t>>{{56}, {36}}));
    EXPECT_EQ(stored->label, u"Left Shift + Enter"_s);
}
