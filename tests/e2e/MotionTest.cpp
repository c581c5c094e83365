// Transitions as a person sees them: pictures of the screen taken while a change is under
// way show a state between the one before and the one after, where a jump shows only those two.
#include "e2e/ScreenGrab.h"
#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// What pictures of `area` showed while a change ran.
struct Transition {
    QImage before;
    QImage after;
    std::vector<QImage> during;
};

/// Pictures of `area` before `change`, every one the screen shows from just before it until
/// `ms` after it and the screen holds still, and the still one.
Transition watch(e2e::Session& s, const QRect& area, const std::function<void()>& change, int ms) {
    Transition t;
    t.before = s.screenshot().copy(area);
    // Filmed apart from the case: a busy machine may take longer to click than to run the change.
    e2e::ScreenFilm film(s.display(), area);
    if (!film.rolling()) ADD_FAILURE() << "the screen could not be filmed";
    change();
    e2e::Session::waitUntil([] { return false; }, ms);
    // Settled: two pictures in a row alike.
    QImage last = s.screenshot().copy(area);
    e2e::Session::waitUntil(
        [&] {
            const QImage now = s.screenshot().copy(area);
            const bool still = !e2e::pixels::differ(now, last, now.rect(), 0.0005);
            last = now;
            return still;
        },
        5000);
    t.during = film.stop();
    t.after = last;
    return t;
}

/// Pixels where `before` and `after` differ strongly and `frame` lies well between the two.
int between(const Transition& t, const QImage& frame) {
    int out = 0;
    if (frame.size() != t.before.size() || t.after.size() != t.before.size()) return out;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const int a = qGray(t.before.pixel(x, y));
            const int b = qGray(t.after.pixel(x, y));
            const int f = qGray(frame.pixel(x, y));
            if (std::abs(a - b) < 100) continue;
            if (std::min(std::abs(f - a), std::abs(f - b)) >= 25 && f > std::min(a, b) && f < std::max(a, b))
                ++out;
        }
    return out;
}

/// The most pixels part way in one picture of the transition.
int mostBetween(const Transition& t) {
    int most = 0;
    for (const QImage& frame : t.during) most = std::max(most, between(t, frame));
    return most;
}

}  // namespace

// With the desktop's animations turned off, choosing another category in the settings window
// still fades its list and page in briefly rather than jumping, and then holds still.
TEST(E2EMotion, WithAnimationsOffTheSettingsWindowCrossFadesInsteadOfJumping) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // The desktop's own switch, as its settings panel writes it.
    s.run(u"gsettings"_s, {u"set"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s, u"false"_s});
    ASSERT_EQ(
        s.run(u"gsettings"_s, {u"get"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s}).trimmed(),
        u"false"_s);
    ASSERT_TRUE(s.startApp());
    const e2e::SettingsWindow w = e2e::openSettings(s);
    ASSERT_FALSE(w.id.isEmpty());
    const QRect g = s.geometry(w.id);
    // The rail's category buttons, 42 apart under the application's own: Monitor, Everyday.
    const QPoint monitor(g.left() + 39, g.top() + 119);
    const QPoint everyday(g.left() + 39, g.top() + 161);
    const QRect content(g.left() + 78, g.top(), g.width() - 78, g.height());
    s.click(monitor);
    ASSERT_TRUE(s.waitForText(w.list, u"Monitor"_s, 10000));

    // A busy machine may miss the moment: a person looks again, going back and forth.
    int seen = 0;
    for (int attempt = 0; attempt < 4 && seen < 200; ++attempt) {
        const QPoint target = attempt % 2 == 0 ? everyday : monitor;
        const Transition t = watch(
            s, content, [&] { s.click(target); }, 400);
        ASSERT_TRUE(e2e::pixels::differ(t.before, t.after, t.before.rect())) << "the category did not change";
        const int most = mostBetween(t);
        seen = std::max(seen, most);
        if (most >= 200) {
            for (const QImage& frame : t.during)
                if (between(t, frame) == most) s.keep(frame, u"E2EMotion-settings-fading"_s);
            s.keep(t.after, u"E2EMotion-settings-after"_s);
        }
    }
    EXPECT_GE(seen, 200) << "the list and page jumped: no picture showed them part way in";
    ASSERT_EQ(s.stopApp(), 0);
}

// On the welcome window, Continue slides the next page in while the page being left slides
// away and fades out: pictures in between show both part way.
TEST(E2EMotion, TheWelcomeWindowsPagesSlideAndFadeAsTheyChange) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    s.preferences().hasCompletedOnboarding.set(false);
    ASSERT_TRUE(s.startApp());
    const QString welcome = s.waitForWindow(u"Welcome to Quillmar"_s, 20000);
    ASSERT_FALSE(welcome.isEmpty());
    ASSERT_TRUE(s.activate(welcome));
    const QRect area = s.geometry(welcome);
    ASSERT_TRUE(s.waitForText(area, u"Everything in one place"_s, 15000));

    // The first page's picture: a large dark tile at the top, where the next page has none. The
    // tile fades in after the text, so it is waited for, and then for the page to rest.
    QImage first;
    QRect tile;
    const auto tileShown = [&] {
        first = s.screenshot().copy(area);
        tile = QRect();
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < first.width(); ++x)
                if (qGray(first.pixel(x, y)) < 60) tile |= QRect(x, y, 1, 1);
        return tile.width() * tile.height() > 4000;
    };
    ASSERT_TRUE(s.waitUntil(tileShown, 10000)) << "no tile on the first page";
    ASSERT_TRUE(s.waitUntilStill(area) && tileShown()) << "the first page never came to rest";
    // The tile part way faded where the next page shows its background.
    const auto tileLeaving = [&](const Transition& t, const QImage& frame) {
        int n = 0;
        for (int y = tile.top(); y <= tile.bottom(); ++y)
            for (int x = tile.left(); x <= tile.right(); ++x) {
                const int a = qGray(t.before.pixel(x, y));
                const int b = qGray(t.after.pixel(x, y));
                const int f = qGray(frame.pixel(x, y));
                if (a < 60 && b > 200 && f >= 85 && f <= 225) ++n;
            }
        return n;
    };

    int arriving = 0;
    int leaving = 0;
    for (int attempt = 0; attempt < 4 && (arriving < 200 || leaving < 2000); ++attempt) {
        // Continue, or Back to the first page when an earlier try missed the moment.
        if (attempt > 0) {
            // Back sits left of Continue at the foot of the window.
            s.click(area.topLeft() + QPoint(372, 556));
            // The first page again once its tile is whole.
            ASSERT_TRUE(s.waitUntil(
                [&] {
                    const QImage now = s.screenshot().copy(area);
                    return e2e::pixels::count(now, tile, [](QRgb p) { return qGray(p) < 60; }) >=
                           e2e::pixels::count(first, tile, [](QRgb p) { return qGray(p) < 60; }) * 95 / 100;
                },
                10000))
                << "Back did not bring the first page again";
        }
        const Transition t = watch(
            s, area, [&] { s.key(u"Return"_s); }, 700);
        ASSERT_TRUE(e2e::pixels::differ(t.before, t.after, t.before.rect())) << "the page did not change";
        arriving = std::max(arriving, mostBetween(t));
        for (const QImage& frame : t.during) {
            const int n = tileLeaving(t, frame);
            if (n > leaving) {
                leaving = n;
                s.keep(frame, u"E2EMotion-welcome-sliding"_s);
            }
        }
    }
    EXPECT_GE(arriving, 200) << "the next page jumped in";
    EXPECT_GE(leaving, 2000) << "the page being left vanished at once: its tile never showed part way faded";
    ASSERT_EQ(s.stopApp(), 0);
}
