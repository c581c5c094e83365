#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Features/WindowLayout/AppRecency.h"
#include "Features/WindowLayout/SwitcherController.h"
#include "Features/WindowLayout/SwitcherModel.h"
#include "Features/WindowLayout/SwitcherView.h"
#include "Features/WindowLayout/ThumbnailStore.h"
#include "Features/WindowLayout/WindowsPreferences.h"
#include "Platform/Events/ClickMonitor.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

namespace quillmar {
namespace {

using namespace Qt::StringLiterals;
using namespace Platform::EventFlags;
using Platform::EventType::flagsChanged;
using Platform::EventType::keyDown;
using Platform::EventType::keyUp;

/// Drives a controller with a manual clock: loads finish when the test says so, and
/// delayed work runs when the clock passes its time.
class SwitcherControllerTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        auto& ws = machine().workspace();
        a = ws.launch(u"org.example.a"_s, u"Alpha"_s);
        b = ws.launch(u"org.example.b"_s, u"Beta"_s);
        c = ws.launch(u"org.example.c"_s, u"Gamma"_s);
        ws.activate(a);
        auto& h = controller.hooks();
        h.load = [this](std::vector<AppSnapshot> apps, uint64_t session) {
            loadedApps = std::move(apps);
            loads.push_back(session);
        };
        h.after = [this](double s, std::function<void()> fn) { tasks.push_back({now + s, std::move(fn)}); };
        h.now = [this] { return now; };
        h.focus = [this](const WindowEntry& e) { focused.push_back(e.id); };
        h.activateApp = [this](int32_t pid) { activated.push_back(pid); };
        h.close = [this](const WindowEntry& e) { closed.push_back(e.id); };
        h.terminate = [this](int32_t pid) {
            terminated.push_back(pid);
            return true;
        };
        h.isTerminated = [this](int32_t pid) { return gonePids.count(pid) > 0; };
        h.windowExists = [this](uint32_t id) { return !goneWindows.count(id); };
        h.guards = [this](bool quit, const std::optional<QString>&) { return quit ? guardQuit : guardClose; };
        h.showHint = [this](const QString& m, const QString&, int32_t) { hints.push_back(m); };
        h.hideHint = [this] { ++hintsHidden; };
        h.sessionEnded = [this] { ++keyboardReleases; };
        h.holdKeyboard = [this] { return ++holdTries > holdRefusals; };
        ThumbnailStore::shared().setAllowed([] { return false; });
    }
    void TearDown() override {
        ThumbnailStore::shared().setAllowed({});
        QuillmarTest::TearDown();
    }

    static Platform::EventRef key(uint32_t type, uint16_t code, uint64_t flags, QString text = {},
                                  bool repeat = false) {
        auto e = std::make_shared<Platform::Event>();
        e->type = type;
        e->keyCode = code;
        e->flags = flags;
        e->characters = std::move(text);
        e->autorepeat = repeat;
        return e;
    }
    Platform::EventRef press(uint16_t code, uint64_t flags, QString text = {}, bool repeat = false) {
        return controller.handle(keyDown, key(keyDown, code, flags, std::move(text), repeat));
    }
    void flags(uint64_t f) { controller.handle(flagsChanged, key(flagsChanged, 0, f)); }
    void advance(double seconds) {
        now += seconds;
        for (bool ran = true; ran;) {
            ran = false;
            for (size_t i = 0; i < tasks.size(); ++i)
                if (tasks[i].first <= now + 1e-9) {
                    auto fn = std::move(tasks[i].second);
                    tasks.erase(tasks.begin() + long(i));
                    fn();
                    ran = true;
                    break;
                }
        }
    }
    static WindowEntry w(uint32_t id, const Platform::AppRef& app, int64_t order) {
        WindowEntry e;
        e.id = id;
        e.pid = int32_t(app->processIdentifier());
        e.order = order;
        e.title = u"Window %1"_s.arg(id);
        e.frame = QRectF(0, 0, 800, 600);
        return e;
    }
    /// Alpha (active) with windows 1 and 2, Beta with 3, Gamma with 4, front to back 1, 3, 4, 2.
    void load() {
        controller.loaded({w(1, a, 0), w(2, a, 3), w(3, b, 1), w(4, c, 2)}, loadedApps, {1, 2, 3, 4},
                          loads.back());
    }
    QStringList ids() {
        QStringList out;
        for (const SwitcherItem& i : SwitcherLogic::flatten(controller.model().groups())) out << i.id();
        return out;
    }
    QString selection() { return controller.model().selectionID().value_or(QString()); }

    SwitcherController controller;
    Platform::AppRef a, b, c;
    double now = 100;
    std::vector<std::pair<double, std::function<void()>>> tasks;
    std::vector<AppSnapshot> loadedApps;
    std::vector<uint64_t> loads;
    std::vector<uint32_t> focused, closed;
    std::vector<int32_t> activated, terminated;
    std::set<int32_t> gonePids;
    std::set<uint32_t> goneWindows;
    bool guardQuit = false, guardClose = false;
    std::vector<QString> hints;
    int hintsHidden = 0;
    int holdTries = 0, holdRefusals = 0, keyboardReleases = 0;
};

// Opened by a click, no chord took the keyboard: the session takes it, trying again while
// another program holds it, stops trying once it has it or the session ended, and gives it back
// at the end. A session opened by the chord already has it.
TEST_F(SwitcherControllerTest, ASessionOpenedByAClickTakesTheKeyboardUntilItEnds) {
    const auto wait = [this](double seconds) {
        for (double t = 0; t < seconds; t += 0.01) advance(0.01);
    };
    holdRefusals = 2;
    controller.begin(false, true);
    wait(1);
    EXPECT_EQ(holdTries, 3);
    press(53, 0);
    EXPECT_FALSE(controller.sessionActive());
    EXPECT_EQ(keyboardReleases, 1);

    holdTries = 0;
    holdRefusals = 1000;
    controller.begin(false, true);
    wait(0.12);
    const int tried = holdTries;
    EXPECT_GT(tried, 1);
    controller.end();
    wait(5);
    EXPECT_EQ(holdTries, tried) << "tried to take the keyboard after the session ended";

    holdTries = 0;
    press(48, option);
    wait(1);
    EXPECT_EQ(holdTries, 0);
}

TEST_F(SwitcherControllerTest, QuickPressAndReleaseSwitchesWithoutShowingThePanel) {
    EXPECT_EQ(press(48, option), nullptr);  // kept
    EXPECT_TRUE(controller.sessionActive());
    EXPECT_EQ(controller.handle(keyUp, key(keyUp, 48, option)), nullptr);
    flags(0);  // ⌥ released before the content arrived
    EXPECT_TRUE(controller.commitWhenReady());
    EXPECT_TRUE(focused.empty());
    load();
    EXPECT_FALSE(controller.sessionActive());
    EXPECT_FALSE(controller.model().isPresented());
    EXPECT_EQ(focused, std::vector<uint32_t>{3});  // the most recent other app's window
}

TEST_F(SwitcherControllerTest, PanelShowsAfterTheDelayOnceLoaded) {
    press(48, option);
    advance(0.05);
    load();
    EXPECT_FALSE(controller.model().isPresented());
    EXPECT_EQ(selection(), u"w3"_s);
    advance(0.05);
    EXPECT_TRUE(controller.model().isPresented());
    // Content arriving after the delay shows at once.
    controller.end();
    press(48, option);
    advance(0.2);
    EXPECT_FALSE(controller.model().isPresented());
    load();
    EXPECT_TRUE(controller.model().isPresented());
}

TEST_F(SwitcherControllerTest, StepsBeforeLoadingAreKeptWithinBoundsAndWrap) {
    press(48, option);
    for (int i = 0; i < 3; ++i) press(48, option);
    EXPECT_EQ(controller.pendingSteps(), 3);
    load();
    // Initial index 2 (Beta's window 3 after Alpha's two), plus three, wrapping over four items: index 1.
    EXPECT_EQ(selection(), u"w2"_s);
    controller.end();
    press(48, option);
    for (int i = 0; i < 100; ++i) press(48, option | shift);
    EXPECT_EQ(controller.pendingSteps(), -64);
}

TEST_F(SwitcherControllerTest, StartChordComparesOnlyControlOptionCommand) {
    EXPECT_NE(press(48, option | control), nullptr);
    EXPECT_NE(press(48, option | command), nullptr);
    EXPECT_FALSE(controller.sessionActive());
    EXPECT_EQ(press(48, option | shift | capsLock), nullptr);
    ASSERT_TRUE(controller.sessionActive());
    load();
    EXPECT_EQ(selection(), u"w4"_s);  // reverse starts at the last entry
}

TEST_F(SwitcherControllerTest, ShiftStepsBackOnceAndSuppressesTheNextShiftTab) {
    press(48, option);
    load();
    EXPECT_EQ(selection(), u"w3"_s);
    flags(option | shift);
    EXPECT_EQ(selection(), u"w2"_s);
    advance(0.1);
    press(48, option | shift);
    EXPECT_EQ(selection(), u"w2"_s);
    press(48, option | shift);
    EXPECT_EQ(selection(), u"w1"_s);
}

TEST_F(SwitcherControllerTest, NavigationKeysWrapClampAndRepeatStops) {
    press(48, option);
    load();
    press(124, option);  // right
    press(124, option);
    EXPECT_EQ(selection(), u"w4"_s);
    press(124, option);
    EXPECT_EQ(selection(), u"w4"_s);  // no wrap
    press(48, option, {}, true);      // held Tab stops at the end
    EXPECT_EQ(selection(), u"w4"_s);
    press(48, option);
    EXPECT_EQ(selection(), u"w1"_s);  // a fresh Tab wraps
    press(123, option);
    EXPECT_EQ(selection(), u"w1"_s);
    press(125, option);  // down: next app
    EXPECT_EQ(selection(), u"w3"_s);
    press(50, option);  // next window of the app: Beta has one
    EXPECT_EQ(selection(), u"w3"_s);
}

TEST_F(SwitcherControllerTest, TypingFiltersAndPinsEscapeClearsThenCloses) {
    press(48, option);
    load();
    press(1, option, u"4"_s);
    EXPECT_EQ(controller.model().query(), u"4"_s);
    EXPECT_TRUE(controller.model().pinned());
    EXPECT_EQ(selection(), u"w4"_s);
    flags(0);  // released: stays open
    EXPECT_TRUE(controller.sessionActive());
    press(53, 0);
    EXPECT_TRUE(controller.model().query().isEmpty());
    EXPECT_TRUE(controller.sessionActive());
    press(53, 0);
    EXPECT_FALSE(controller.sessionActive());
    EXPECT_TRUE(focused.empty());

    press(48, option);
    load();
    press(1, option, u"Window"_s);
    while (controller.model().query().size() < 64) press(1, option, u"x"_s);
    press(1, option, u"y"_s);
    EXPECT_EQ(controller.model().query().size(), 64);
    press(51, 0);
    EXPECT_EQ(controller.model().query().size(), 63);
    press(36, 0);
    EXPECT_FALSE(controller.sessionActive());
}

TEST_F(SwitcherControllerTest, KeyAfterReleaseSwitchesAndPasses) {
    press(48, option);
    load();
    EXPECT_NE(press(0, 0, u"a"_s), nullptr);
    EXPECT_EQ(focused, std::vector<uint32_t>{3});
}

TEST_F(SwitcherControllerTest, CloseRemovesTheCardOnceTheWindowIsGone) {
    press(48, option);
    load();
    press(13, option, u"w"_s);
    EXPECT_EQ(closed, std::vector<uint32_t>{3});
    EXPECT_TRUE(controller.model().closing().contains(u"w3"_s));
    press(13, option, u"w"_s);  // already closing
    EXPECT_EQ(closed.size(), 1u);
    goneWindows.insert(3);
    advance(0.18);
    EXPECT_FALSE(controller.model().closing().contains(u"w3"_s));
    EXPECT_EQ(SwitcherLogic::flatten(controller.model().groups()).size(), 3u);
    EXPECT_EQ(selection(), u"w4"_s);  // the entry now at the same place
}

// Windows close and programs quit while the switcher is open: their cards go at once, the pick
// moves to the card now in its place, and the release brings that one forward. Before the list
// is read, or once the session ended, a change touches nothing.
TEST_F(SwitcherControllerTest, CardsOfWindowsThatCloseOrProgramsThatQuitWhileOpenGo) {
    auto& ws = machine().workspace();
    int asked = 0;
    controller.hooks().windowExists = [&](uint32_t id) { return ++asked, !goneWindows.count(id); };
    press(48, option);
    Q_EMIT ws.windowStackingDidChange();  // not read yet: nothing to ask
    EXPECT_EQ(asked, 0);
    load();
    ASSERT_EQ(selection(), u"w3"_s);
    goneWindows.insert(3);
    Q_EMIT ws.windowStackingDidChange();
    EXPECT_EQ(ids(), (QStringList{u"w1"_s, u"w2"_s, u"w4"_s}));
    EXPECT_EQ(selection(), u"w4"_s);
    gonePids.insert(int32_t(c->processIdentifier()));
    ws.quit(c);
    EXPECT_EQ(ids(), (QStringList{u"w1"_s, u"w2"_s}));
    EXPECT_EQ(selection(), u"w2"_s);
    flags(0);
    EXPECT_EQ(focused, std::vector<uint32_t>{2});
    const int before = asked;
    Q_EMIT ws.windowStackingDidChange();  // after the end: the watch is gone
    EXPECT_EQ(asked, before);
}

// While open the switcher reads the desktop's windows again on every change, one reading at a time
// (a change meanwhile is read once more after it, also one before the first reading came): a new
// window joins its program's group, a gone one leaves, and the pick stays on its card, or moves to
// the card now in its place, which the release then brings forward.
TEST_F(SwitcherControllerTest, TheOpenSwitcherFollowsTheDesktopsWindows) {
    auto& ws = machine().workspace();
    press(48, option);
    Q_EMIT ws.windowStackingDidChange();
    load();
    ASSERT_EQ(loads.size(), 2u) << "a change before the first reading is not read again";
    ASSERT_EQ(selection(), u"w3"_s);
    Q_EMIT ws.windowStackingDidChange();
    EXPECT_EQ(loads.size(), 2u) << "a second reading started while one is under way";
    goneWindows.insert(2);
    controller.loaded({w(1, a, 0), w(3, b, 1), w(5, b, 2), w(4, c, 3)}, loadedApps, {1, 3, 4, 5},
                      loads.back());
    EXPECT_EQ(ids(), (QStringList{u"w1"_s, u"w3"_s, u"w5"_s, u"w4"_s}));
    EXPECT_EQ(selection(), u"w3"_s);
    ASSERT_EQ(loads.size(), 3u) << "the change during the reading was not read";
    goneWindows.insert(3);
    controller.loaded({w(1, a, 0), w(5, b, 2), w(4, c, 3)}, loadedApps, {1, 4, 5}, loads.back());
    EXPECT_EQ(ids(), (QStringList{u"w1"_s, u"w5"_s, u"w4"_s}));
    EXPECT_EQ(selection(), u"w5"_s);
    flags(0);
    EXPECT_EQ(focused, std::vector<uint32_t>{5});
    // A reading that comes after the session ended touches nothing.
    controller.loaded({w(9, a, 0)}, loadedApps, {9}, loads.back());
    EXPECT_FALSE(controller.sessionActive());
}

// A card whose window closed a moment ago (before the change was read) brings nothing forward and
// says so: a click on it, or Return in a pinned session, takes the card out and leaves the
// switcher open for another pick; letting go of the trigger ends the session.
TEST_F(SwitcherControllerTest, AWindowThatHasJustClosedIsToldNotSilentlyPassedOver) {
    HUD::shared().isEnabled = [] { return true; };
    press(48, option);
    load();
    advance(0.1);
    ASSERT_TRUE(controller.model().isPresented());
    auto* view = controller.panel()->findChild<SwitcherView*>();
    ASSERT_TRUE(view && view->onCardClick);
    goneWindows.insert(4);
    view->onCardClick(u"w4"_s);
    EXPECT_TRUE(controller.sessionActive());
    EXPECT_EQ(ids(), (QStringList{u"w1"_s, u"w2"_s, u"w3"_s}));
    EXPECT_EQ(HUD::shared().message(), u"That window has closed"_s);
    EXPECT_TRUE(focused.empty() && activated.empty());
    goneWindows.insert(3);
    HUD::show(u"Something else"_s, u"macwindow"_s);
    flags(0);  // the pick was on window 3
    EXPECT_FALSE(controller.sessionActive());
    EXPECT_EQ(HUD::shared().message(), u"That window has closed"_s);
    EXPECT_TRUE(focused.empty() && activated.empty());

    controller.begin(false, true);
    load();
    goneWindows.insert(1);
    controller.model().setSelectionID(u"w1"_s);
    press(36, 0);
    EXPECT_TRUE(controller.sessionActive()) << "Return on a closed window ended a pinned session";
    EXPECT_EQ(ids(), (QStringList{u"w2"_s}));
    press(36, 0);
    EXPECT_EQ(focused, std::vector<uint32_t>{2});
    HUD::shared().isEnabled = {};
}

TEST_F(SwitcherControllerTest, CloseGivesUpAfterThreeChecksAndClosingItemsAreNeverActivated) {
    press(48, option);
    load();
    press(13, option, u"w"_s);
    advance(0.18 + 0.35);
    EXPECT_TRUE(controller.model().closing().contains(u"w3"_s));
    press(36, option);  // Return on a closing item only closes the switcher
    EXPECT_FALSE(controller.sessionActive());
    EXPECT_TRUE(focused.empty() && activated.empty());
    advance(1);  // the pending check belongs to the ended session
    press(48, option);
    load();
    EXPECT_TRUE(controller.model().closing().isEmpty());
}

TEST_F(SwitcherControllerTest, GuardedQuitNeedsASecondPressWithinTheWindow) {
    guardQuit = true;
    press(48, option);
    load();
    press(12, option, u"q"_s);
    EXPECT_TRUE(terminated.empty());
    EXPECT_EQ(hints, std::vector<QString>{u"Press Q again to quit Beta"_s});
    advance(0.9);
    press(12, option, u"q"_s);  // too late: arms again
    EXPECT_TRUE(terminated.empty());
    EXPECT_EQ(hints.size(), 2u);
    advance(0.5);
    press(12, option, u"q"_s);
    EXPECT_EQ(terminated, std::vector<int32_t>{int32_t(b->processIdentifier())});
    EXPECT_EQ(hintsHidden, 1);  // the reminder goes as the quit happens
    gonePids.insert(int32_t(b->processIdentifier()));
    advance(0.3);
    EXPECT_EQ(controller.model().groups().size(), 2u);
}

// W and Q typed before the list is read act once it is, on the card the Tabs before each reached;
// a key of another layout that types no Latin letter acts by the letter key it is.
TEST_F(SwitcherControllerTest, CloseAndQuitTypedBeforeLoadingActOnTheirCards) {
    press(48, option);
    press(48, option);               // one past Beta's window 3: Gamma's window 4
    press(13, option, u"W"_s);       // W with Caps Lock on
    press(48, option);               // then round to Alpha's window 1
    press(12, option, u"\u0439"_s);  // the Q key of a Cyrillic layout
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE(terminated.empty());
    load();
    EXPECT_EQ(closed, std::vector<uint32_t>{4});
    EXPECT_EQ(terminated, std::vector<int32_t>{int32_t(a->processIdentifier())});
    // A Latin letter typed on that key is the letter it types, not W or Q.
    controller.end();
    press(48, option);
    load();
    press(12, option, u"a"_s);
    EXPECT_EQ(terminated.size(), 1u);
    EXPECT_EQ(controller.model().query(), u"a"_s);
}

// A program without a process (a Tk window sets no _NET_WM_PID) has nothing to signal: Q asks
// each of its windows to close instead, and only the windows that went leave the list.
TEST_F(SwitcherControllerTest, QuitOfAProgramWithoutAProcessClosesItsWindows) {
    press(48, option);
    AppSnapshot tk;
    tk.pid = -7;
    tk.name = u"Wish"_s;
    loadedApps.push_back(tk);
    auto w = [](uint32_t id, int32_t pid, int64_t order) {
        WindowEntry e;
        e.id = id;
        e.pid = pid;
        e.order = order;
        e.title = u"Window %1"_s.arg(id);
        e.frame = QRectF(0, 0, 400, 300);
        return e;
    };
    controller.loaded({w(1, int32_t(a->processIdentifier()), 0), w(5, -7, 1), w(6, -7, 2)}, loadedApps,
                      {1, 5, 6}, loads.back());
    for (int i = 0; i < 6 && selection() != u"w5"_s; ++i) press(48, option);
    ASSERT_EQ(selection(), u"w5"_s);
    press(12, option, u"q"_s);
    EXPECT_TRUE(terminated.empty());
    EXPECT_EQ(closed, (std::vector<uint32_t>{5, 6}));
    EXPECT_TRUE(controller.model().closing().contains(u"w5"_s) &&
                controller.model().closing().contains(u"w6"_s));
    press(12, option, u"q"_s);  // already closing: asked once
    EXPECT_EQ(closed.size(), 2u);
    goneWindows.insert(5);  // one window went, the other stayed (it asked to save, say)
    for (double step : {0.18, 0.35, 0.35}) advance(step);
    EXPECT_TRUE(controller.model().closing().isEmpty());  // given up on the one that stayed
    std::vector<QString> ids;
    for (const auto& item : SwitcherLogic::flatten(controller.model().groups()))
        if (item.windowID) ids.push_back(item.id());
    EXPECT_EQ(ids, (std::vector<QString>{u"w1"_s, u"w6"_s}));
}

TEST_F(SwitcherControllerTest, AClickElsewhereEndsTheSession) {
    auto clicks = std::dynamic_pointer_cast<Platform::SimClickMonitor>(Platform::services().clickMonitor);
    ASSERT_TRUE(clicks);
    EXPECT_FALSE(clicks->isRunning());
    press(48, option);
    EXPECT_TRUE(clicks->isRunning());
    load();
    clicks->click(QPoint(-500, -500));
    EXPECT_FALSE(controller.sessionActive());
    EXPECT_FALSE(clicks->isRunning());
}

TEST_F(SwitcherControllerTest, HotKeyRecordingEndsTheSessionAndPassesTheChord) {
    auto& center = HotKeyCenter::shared();
    center.setSuspended(true);
    EXPECT_NE(press(48, option), nullptr);
    EXPECT_FALSE(controller.sessionActive());
    center.setSuspended(false);
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

// The key-hint line at the panel's smallest width, with every hint there is and the longest
// trailing text: no text runs into another or past the panel, and the trailing one stays whole.
TEST_F(SwitcherControllerTest, TheHintLineFitsAtTheSmallestWidth) {
    SwitcherModel model;
    SwitcherView view(model);
    view.resize(1200, 800);  // the model's changes lay it out at this size
    SwitcherGroup group{1, u"Alpha"_s, false, {}};
    for (uint32_t id : {1u, 2u}) {
        SwitcherItem item;
        item.windowID = id;
        item.pid = 1;
        item.appName = u"Alpha"_s;
        item.title = u"Window %1"_s.arg(id);
        group.items.push_back(item);
    }
    model.setGroups({group});
    model.setActionKeys(true);
    model.setTriggerSymbol(u"Super"_s);
    model.setPresented(true);
    for (const bool pinned : {false, true}) {
        model.setPinned(pinned);
        ASSERT_EQ(view.panelRect().width(), 560);  // two cards leave the panel at its least
        const auto items = view.footer();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().text, view.trailingHint());
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            EXPECT_GE(item.rect.width() + 0.5, QFontMetricsF(item.font).horizontalAdvance(item.text))
                << item.text.toStdString();
            EXPECT_TRUE(view.panelRect().contains(item.rect)) << item.text.toStdString();
            for (size_t j = i + 1; j < items.size(); ++j)
                EXPECT_FALSE(item.rect.intersects(items[j].rect))
                    << item.text.toStdString() << " runs into " << items[j].text.toStdString();
        }
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        view.render(&image);
        image.save(test::outputDirectory() +
                   (pinned ? u"/switcher-hints-pinned.png"_s : u"/switcher-hints.png"_s));
    }
}

}  // namespace
}  // namespace quillmar
