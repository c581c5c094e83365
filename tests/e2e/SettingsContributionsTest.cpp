#include "Core/FeatureID.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>
#include <QHash>
#include <cstdlib>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// Pixels of `area` that stand out from its most common colour (the row's background):
/// what is drawn there.
int inkedPixels(const QImage& shot, const QRect& area) {
    QHash<QRgb, int> seen;
    e2e::pixels::count(shot, area, [&](QRgb p) { return ++seen[p] > 0; });
    QRgb background = 0;
    int most = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    return e2e::pixels::count(shot, area,
                              [&](QRgb p) { return std::abs(qGray(p) - qGray(background)) > 40; });
}

}  // namespace

// What the settings window shows of features it does not include itself: the colour picker's
// own page, and the glyph before a window-layout shortcut that shows where it puts the window.
TEST(E2ESettingsContributions, TheColorPickersPageAndTheLayoutGlyphsShow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.setFeature(FeatureID::colorPicker, true);
    s.setFeature(FeatureID::windowLayout, true);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";

    ASSERT_TRUE(e2e::showFeature(s, w, u"Color picker"_s));
    EXPECT_TRUE(s.waitForText(w.inspector, u"Copy colors as"_s)) << s.readScreen(w.inspector).toStdString();

    // A feature's shortcuts are a tab of its inspector. Without its glyph a row's title starts
    // where the glyph stands, so the place before "Left half" would show only the pane.
    ASSERT_TRUE(e2e::showFeature(s, w, u"Window layout"_s));
    const QPoint tab = s.waitForWord(w.inspector, u"Shortcuts"_s);
    ASSERT_FALSE(tab.isNull()) << s.readScreen(w.inspector).toStdString();
    s.click(tab);
    const QPoint layout = s.waitForWord(w.inspector, u"Left"_s);
    ASSERT_FALSE(layout.isNull()) << s.readScreen(w.inspector).toStdString();
    const QImage shot = s.screenshot();
    s.keep(shot, u"E2ESettingsContributions-layout-shortcuts"_s);
    // The 20-point glyph stands just left of the title; the word's centre is a few points in.
    const auto beforeTitle = [](QPoint word) { return QRect(word.x() - 62, word.y() - 7, 38, 14); };
    EXPECT_GT(inkedPixels(shot, beforeTitle(layout)), 20) << "no glyph before \"Left half\"";
}

// A feature whose name is too long for the settings list shows it whole on two lines of its
// row rather than cut short: "No mouse acceleration" reads to its last letter.
TEST(E2ESettingsContributions, ALongFeatureNameInTheListShowsWhole) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
    ASSERT_TRUE(e2e::showFeature(s, w, u"No mouse acceleration"_s));
    // The rows under the search field, left of their switches.
    const QRect rows(w.list.left(), w.search.y() + 20, w.list.width() - 40, 120);
    EXPECT_FALSE(s.waitForWord(rows, u"acceleration"_s, 15000).isNull()) << s.readScreen(rows).toStdString();
    s.keep(s.screenshot(), u"E2ESettingsContributions-long-name"_s);
}

// The pages say what this desktop does, in its own words: no display here has a notch, and on
// X11 no program is granted screen capture or window control one by one, so there is nothing
// to allow and no other system's permission names.
TEST(E2ESettingsContributions, PagesSayWhatThisDesktopAsksInItsOwnWords) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";

    struct Page {
        QString feature;
        QString shows;  ///< a word of the new text, which the page may need scrolling to show
        QStringList never;
    };
    const Page pages[] = {
        {u"Island"_s, u"just below a panel"_s, {u"notch"_s}},
        {u"Screenshots"_s, u"nothing to allow"_s, {u"Screen Recording"_s}},
        {u"App switcher"_s, u"Without screen capture"_s, {u"Screen Recording"_s}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.feature.toStdString());
        ASSERT_TRUE(e2e::showFeature(s, w, page.feature));
        const QPoint edge(w.inspector.right() - 8, w.inspector.center().y());
        QString seen, foreign;
        for (int turn = 0; turn < 15; ++turn) {
            seen = s.readScreen(w.inspector).simplified();
            for (const QString& word : page.never)
                if (foreign.isEmpty() && seen.contains(word, Qt::CaseInsensitive)) foreign = seen;
            if (seen.contains(page.shows)) break;
            for (int step = 0; step < 3; ++step) s.click(edge, 5);
        }
        EXPECT_TRUE(foreign.isEmpty()) << "another system's words: " << foreign.toStdString();
        EXPECT_TRUE(seen.contains(page.shows)) << seen.toStdString();
        s.keep(s.screenshot(), u"E2ESettingsContributions-desktop-words-"_s + page.feature);
    }
}
