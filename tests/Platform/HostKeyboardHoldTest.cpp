#include "Platform/Events/HostEvents.h"
#include "Platform/HotKeys/HostKeyboardHold.h"
#include "Platform/X11/XDisplay.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

// X11 last: its macros (None, Bool, KeyPress...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

using namespace Qt::StringLiterals;

using Replayed = std::vector<std::pair<unsigned int, bool>>;

constexpr unsigned int kA = 38, kB = 56, kShift = 50, kAlt = 64, kSpace = 65, kReturn = 36;

HeldKey down(unsigned int key) { return {key, true, 0}; }
HeldKey up(unsigned int key) { return {key, false, 0}; }

// What a hold types again: the user's keys in order, never a release of a key pressed before
// the hold (the hot key's own), never a press that leaves a key down for good.
TEST(HostKeyboardHold, TypesAgainOnlyWhatWasPressedWhileHeldAndLeavesNoKeyDown) {
    const std::set<unsigned int> modifiers{kShift, kAlt};
    struct Case {
        const char* what;
        std::vector<HeldKey> kept;
        std::set<unsigned int> downAtStart, downAtEnd;
        Replayed expected;
        size_t keptBeforeAsked = 0;  ///< kept keys that came before the keys down at the start were told
    };
    const Case cases[] = {
        {"keys typed while held, in order",
         {down(kA), up(kA), down(kB), up(kB)},
         {},
         {},
         {{kA, true}, {kA, false}, {kB, true}, {kB, false}}},
        {"the hot key's release and its repeats stay out",
         {down(kSpace), down(kA), up(kSpace), up(kAlt), up(kA)},
         {kAlt, kSpace},
         {},
         {{kA, true}, {kA, false}}},
        {"a key pressed again after its old press was let go counts",
         {up(kB), down(kB), up(kB)},
         {kB},
         {},
         {{kB, true}, {kB, false}}},
        {"Shift typed whole around a letter",
         {down(kShift), down(kA), up(kA), up(kShift)},
         {},
         {},
         {{kShift, true}, {kA, true}, {kA, false}, {kShift, false}}},
        {"a modifier still held at the end is left to the server",
         {down(kShift), down(kA), up(kA)},
         {},
         {kShift},
         {{kA, true}, {kA, false}}},
        {"a letter still down at the end goes up, down and up: a press of a down key is a repeat",
         {down(kB), up(kB), down(kA)},
         {},
         {kA},
         {{kB, true}, {kB, false}, {kA, false}, {kA, true}, {kA, false}}},
        {"a key typed twice and down again at the end goes up before its first press",
         {down(kSpace), up(kSpace), down(kA), up(kA), down(kSpace)},
         {},
         {kSpace},
         {{kSpace, false},
          {kSpace, true},
          {kSpace, false},
          {kA, true},
          {kA, false},
          {kSpace, true},
          {kSpace, false}}},
        {"a press whose release went by after the hold is let go too",
         {down(kA)},
         {},
         {},
         {{kA, true}, {kA, false}}},
        {"keys typed before a modifier still held go without it, the modifier down again after",
         {down(kA), up(kA), down(kShift), down(kB), up(kB)},
         {},
         {kShift},
         {{kShift, false}, {kA, true}, {kA, false}, {kShift, true}, {kB, true}, {kB, false}}},
        {"so is a modifier let go by then",
         {down(kShift), down(kA), up(kA)},
         {},
         {},
         {{kShift, true}, {kA, true}, {kA, false}, {kShift, false}}},
        {"a key pressed as the hold began, before the keys down were told, is no repeat: typed twice",
         {down(kA), up(kA), down(kSpace), up(kSpace), down(kA), up(kA)},
         {kA},
         {},
         {{kA, true}, {kA, false}, {kSpace, true}, {kSpace, false}, {kA, true}, {kA, false}},
         1},
        // Keys taken from our closing window (the picker after its Return) come first, all
        // before the grab: the one still down then is typed whole, the Return's release never.
        {"keys taken from our window ahead of those held, one of them down at the grab",
         {down(kShift), down(kA), up(kA), up(kShift), down(kB), up(kB), up(kReturn), down(kSpace),
          up(kSpace)},
         {kB, kReturn},
         {},
         {{kShift, true},
          {kA, true},
          {kA, false},
          {kShift, false},
          {kB, true},
          {kB, false},
          {kSpace, true},
          {kSpace, false}},
         5},
        {"the Return's release among the keys taken from our window stays out",
         {up(kReturn), down(kA), up(kA), down(kB), up(kB)},
         {},
         {},
         {{kA, true}, {kA, false}, {kB, true}, {kB, false}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keysToReplay(c.kept, c.downAtStart, c.downAtEnd, modifiers, c.keptBeforeAsked), c.expected);
    }
}

// A hold on a private display of the test's own (it takes the whole keyboard), typed into by a
// second client as a person's keyboard would.
class HostKeyboardHoldTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        if (const QString missing = test::missingTool({QStringLiteral("Xvfb")}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        server = std::make_unique<test::PrivateDisplay>();
        ASSERT_FALSE(server->name().isEmpty()) << "no private X server";
        ours = X11::openDisplay(server->name().toLocal8Bit());
        other = XOpenDisplay(server->name().toLocal8Bit().constData());
        ASSERT_TRUE(ours && other);
        hold = std::make_shared<HostKeyboardHold>(ours, [this] {
            // As the hot keys' connection reads it.
            while (XPending(ours) > 0) {
                XEvent event;
                XNextEvent(ours, &event);
                if (event.type == KeyPress) keptStates[event.xkey.keycode] = event.xkey.state;
                if (event.type == KeyPress || event.type == KeyRelease)
                    hold->take(event.xkey.keycode, event.type == KeyPress, event.xkey.time);
            }
        });
        hold->setReplay(
            [this](const Replayed& keys) { replayed.insert(replayed.end(), keys.begin(), keys.end()); },
            [] {});
    }
    void TearDown() override {
        hold.reset();
        if (ours) X11::closeDisplay(ours);
        if (other) XCloseDisplay(other);
        server.reset();
        QuillmarTest::TearDown();
    }
    /// Types `sym` on the second client, as the keyboard would.
    void type(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(other, sym);
        XTestFakeKeyEvent(other, code, True, CurrentTime);
        XTestFakeKeyEvent(other, code, False, CurrentTime);
        XSync(other, False);
    }
    bool otherCanGrab() {
        const bool grabbed = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync,
                                           GrabModeAsync, CurrentTime) == GrabSuccess;
        if (grabbed) XUngrabKeyboard(other, CurrentTime);
        XSync(other, False);
        return grabbed;
    }

    std::unique_ptr<test::PrivateDisplay> server;
    _XDisplay* ours = nullptr;
    _XDisplay* other = nullptr;
    std::shared_ptr<HostKeyboardHold> hold;
    Replayed replayed;
    std::map<unsigned int, unsigned int> keptStates;  ///< the modifiers of the last press kept, by key
};

// The main thread stalls (a slow disk, a long call) while the keyboard is held: the keyboard is
// free again at the limit all the same, and what was typed meanwhile follows once it runs.
TEST_F(HostKeyboardHoldTest, AStalledMainThreadLetsGoOfTheKeyboardAtTheLimit) {
    QElapsedTimer since;
    since.start();
    const std::shared_ptr<KeyboardHold::Ticket> ticket = hold->hold(KeyboardHold::kLimitMs);
    ASSERT_TRUE(ticket);
    EXPECT_FALSE(otherCanGrab());
    type(XK_a);
    type(XK_b);

    // The stall: two seconds in which this thread runs no event and no timer.
    bool freed = false;
    while (!freed && since.elapsed() < 2000) {
        freed = otherCanGrab();
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const qint64 freedAfter = since.elapsed();
    ASSERT_TRUE(freed) << "the keyboard stayed held while the main thread was stalled";
    EXPECT_GE(freedAfter, KeyboardHold::kLimitMs - 50) << "let go before its limit";
    RecordProperty("freedAfterMs", int(freedAfter));
    EXPECT_FALSE(ticket->isHolding());
    EXPECT_TRUE(replayed.empty()) << "typed again before the main thread ran";

    // The main thread runs again: the kept keys are typed, once, in order.
    const KeyCode a = XKeysymToKeycode(other, XK_a), b = XKeysymToKeycode(other, XK_b);
    const Replayed expected{{a, true}, {a, false}, {b, true}, {b, false}};
    ASSERT_TRUE(test::waitUntil([&] { return !replayed.empty(); }));
    EXPECT_EQ(replayed, expected);
    ticket->release();
    EXPECT_EQ(replayed, expected);
    // And the next hold is taken as ever.
    EXPECT_TRUE(hold->hold(KeyboardHold::kLimitMs));
}

// A hold that waits for a window of ours to take the keyboard (a busy window manager slow to
// hand it over) keeps the keys past its limit while the main thread runs, and at the wait's own
// limit types them where the keyboard is; a main thread stalled meanwhile still lets go of the
// keyboard at the hold's limit.
TEST_F(HostKeyboardHoldTest, AHoldWaitingForOurWindowOutlastsItsLimitOnlyWhileTheMainThreadRuns) {
    const KeyCode a = XKeysymToKeycode(other, XK_a);
    for (const bool stalls : {false, true}) {
        SCOPED_TRACE(stalls ? "the main thread stalls" : "the main thread runs");
        replayed.clear();
        const std::shared_ptr<KeyboardHold::Ticket> ticket = hold->hold(KeyboardHold::kLimitMs);
        ASSERT_TRUE(ticket);
        type(XK_a);
        QElapsedTimer since;
        since.start();
        ticket->releaseIntoOwnWindow();  // no window of ours comes
        bool held = true;
        test::waitUntil([&] {
            held = !otherCanGrab();
            return !held || since.elapsed() >= 2 * KeyboardHold::kLimitMs;
        });
        EXPECT_TRUE(held) << "let go at the hold's limit though the main thread ran";
        EXPECT_TRUE(replayed.empty());
        if (stalls) {
            const qint64 stalledAt = since.elapsed();
            bool freed = false;
            while (!freed && since.elapsed() - stalledAt < 3 * KeyboardHold::kLimitMs) {
                freed = otherCanGrab();
                if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(freed) << "the keyboard stayed held while the main thread was stalled";
        }
        ASSERT_TRUE(
            test::waitUntil([&] { return !replayed.empty(); }, 2 * HostKeyboardHold::kOwnWindowLimitMs));
        if (!stalls) {
            EXPECT_GE(since.elapsed(), HostKeyboardHold::kOwnWindowLimitMs - 50) << "gave up early";
        }
        EXPECT_EQ(replayed, (Replayed{{a, true}, {a, false}}));
        EXPECT_TRUE(otherCanGrab());
    }
}

// A hot key pressed while a hold runs takes the keys typed after it: the running hold types
// again only those before it, and the hot key's own hold, with the keyboard held on, the rest.
TEST_F(HostKeyboardHoldTest, AHoldFromAHotKeyTakesTheKeysTypedAfterIt) {
    const std::shared_ptr<KeyboardHold::Ticket> first = hold->hold(KeyboardHold::kLimitMs);
    ASSERT_TRUE(first);
    type(XK_a);
    first->heldPresses();  // everything typed so far is read, as before a hot key's press
    const std::shared_ptr<KeyboardHold::Ticket> next = hold->holdFromHere(KeyboardHold::kLimitMs);
    ASSERT_TRUE(next);
    EXPECT_FALSE(hold->holdFromHere(KeyboardHold::kLimitMs)) << "a second one waits behind it";
    type(XK_b);

    const KeyCode a = XKeysymToKeycode(other, XK_a), b = XKeysymToKeycode(other, XK_b);
    first->release();
    EXPECT_EQ(replayed, (Replayed{{a, true}, {a, false}}));
    EXPECT_TRUE(next->isHolding());
    EXPECT_FALSE(otherCanGrab()) << "the keyboard went free between the two";
    type(XK_a);
    next->release();
    EXPECT_EQ(replayed, (Replayed{{a, true}, {a, false}, {b, true}, {b, false}, {a, true}, {a, false}}));
    EXPECT_TRUE(otherCanGrab());

    // One that ends before the first leaves every key to it.
    const std::shared_ptr<KeyboardHold::Ticket> again = hold->hold(KeyboardHold::kLimitMs);
    ASSERT_TRUE(again);
    replayed.clear();
    hold->holdFromHere(KeyboardHold::kLimitMs)->release();
    type(XK_b);
    again->release();
    EXPECT_EQ(replayed, (Replayed{{b, true}, {b, false}}));
}

// Shift pressed for the next action's "+" after its hot key is down in the server as the first
// hold types its keys again: it would turn "7" into "&", and our own release of it among them
// would swallow the user's. It goes up around those keys and is down again after them.
TEST_F(HostKeyboardHoldTest, AModifierPressedAfterTheNextHotKeyStaysOutOfTheKeysBeforeIt) {
    const std::shared_ptr<KeyboardHold::Ticket> first = hold->hold(KeyboardHold::kLimitMs);
    ASSERT_TRUE(first);
    type(XK_7);
    first->heldPresses();
    const std::shared_ptr<KeyboardHold::Ticket> next = hold->holdFromHere(KeyboardHold::kLimitMs);
    ASSERT_TRUE(next);
    const KeyCode shift = XKeysymToKeycode(other, XK_Shift_L), seven = XKeysymToKeycode(other, XK_7);
    XTestFakeKeyEvent(other, shift, True, CurrentTime);
    XSync(other, False);
    first->release();
    EXPECT_EQ(replayed, (Replayed{{shift, false}, {seven, true}, {seven, false}, {shift, true}}));
    XTestFakeKeyEvent(other, shift, False, CurrentTime);
    XSync(other, False);
    next->release();
}

// Return of the next Ctrl+Return, pressed after its hot key, is down in the server as the first
// hold types its own Return again: that press would be a repeat, which the bar never takes for
// Return. It goes up first, and the next hold types its own press (and release) again.
TEST_F(HostKeyboardHoldTest, AKeyPressedAfterTheNextHotKeyIsUpBeforeTheKeysBeforeItPressItAgain) {
    const std::shared_ptr<KeyboardHold::Ticket> first = hold->hold(KeyboardHold::kLimitMs);
    ASSERT_TRUE(first);
    type(XK_Return);
    first->heldPresses();
    const std::shared_ptr<KeyboardHold::Ticket> next = hold->holdFromHere(KeyboardHold::kLimitMs);
    ASSERT_TRUE(next);
    const KeyCode ret = XKeysymToKeycode(other, XK_Return);
    XTestFakeKeyEvent(other, ret, True, CurrentTime);
    XSync(other, False);
    first->release();
    EXPECT_EQ(replayed, (Replayed{{ret, false}, {ret, true}, {ret, false}}));
    replayed.clear();
    XTestFakeKeyEvent(other, ret, False, CurrentTime);
    XSync(other, False);
    next->release();
    EXPECT_EQ(replayed, (Replayed{{ret, true}, {ret, false}}));
}

// Our keys posted on the hold's own connection, into a focused window of a third client.
class HostKeyboardHoldBatchTest : public HostKeyboardHoldTest {
protected:
    void SetUp() override {
        HostKeyboardHoldTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!hold->setPostsOnThisConnection()) GTEST_SKIP() << "Xlib's calls are not locked on this system";
        target = XOpenDisplay(server->name().toLocal8Bit().constData());
        ASSERT_TRUE(target);
        window = XCreateSimpleWindow(target, DefaultRootWindow(target), 0, 0, 200, 200, 0, 0, 0);
        XSelectInput(target, window, KeyPressMask | StructureNotifyMask);
        XMapWindow(target, window);
        ASSERT_TRUE(test::waitUntil([&] {
            XEvent e;
            return XCheckTypedWindowEvent(target, window, MapNotify, &e);
        }));
        XSetInputFocus(target, window, RevertToParent, CurrentTime);
        XSync(target, False);
        events = HostEvents::openOn(ours, hold->displayMutex(), std::make_shared<int>(0), {});
        ASSERT_TRUE(events);
        events->setBeforeKeys([this] {
            hold->ownKeysGo();
            if (beforeOurKeys) std::exchange(beforeOurKeys, {})();
        });
        events->setAroundText(
            [this] {
                hold->ownTextGoes();
                if (beforeOurKeys) std::exchange(beforeOurKeys, {})();
            },
            [this] { hold->ownKeysDone(); });
        hold->setReplay([this](const Replayed& keys) { events->replayKeys(keys); },
                        [this] { events->syncPosted(); });
        hold->setServerBatchHooks([this] { events->serverHeld(); },
                                  [this](bool stillHeld) { events->serverLettingGo(stillHeld); });
    }
    void TearDown() override {
        events.reset();
        if (target) XCloseDisplay(target);
        HostKeyboardHoldTest::TearDown();
    }
    void post(const QString& text) {
        for (bool down : {true, false}) {
            EventRef e = events->createKeyboardEvent(0, down);
            e->characters = text;
            events->post(e, TapLocation::hid);
        }
    }
    /// The letters the window received, once it has `count`.
    std::string received(size_t count) {
        std::string out;
        test::waitUntil([&] {
            while (XPending(target)) {
                XEvent e;
                XNextEvent(target, &e);
                if (e.type == KeyPress)
                    out += XLookupKeysym(&e.xkey, 0) < 0x80 ? char(XLookupKeysym(&e.xkey, 0)) : '?';
            }
            return out.size() >= count;
        });
        return out;
    }

    _XDisplay* target = nullptr;
    Window window = 0;
    std::shared_ptr<HostEvents> events;
    std::function<void()> beforeOurKeys;  ///< once, right as the keyboard is let go for our keys
};

// Another program types the very moment the keyboard is let go for our text (as an input tool
// or a remote desktop does, through the server): its key comes after our text, not before it.
TEST_F(HostKeyboardHoldBatchTest, AnotherClientsKeyWaitsBehindOurText) {
    const std::shared_ptr<KeyboardHold::Ticket> ticket = hold->hold(KeyboardHold::kLimitMs);
    ASSERT_TRUE(ticket);
    type(XK_c);                                       // kept by the hold, typed again behind our text
    const KeyCode b = XKeysymToKeycode(other, XK_b);  // asked now: the server serves only us soon
    beforeOurKeys = [this, b] {
        XTestFakeKeyEvent(other, b, True, CurrentTime);
        XTestFakeKeyEvent(other, b, False, CurrentTime);
        XFlush(other);
        XSync(ours, False);  // time for the server to read the other client's key first
    };
    ticket->letThroughAndRelease([&] { post(u"aa"_s); });
    EXPECT_EQ(received(4), "aacb");
    EXPECT_FALSE(ticket->isHolding());
    EXPECT_TRUE(otherCanGrab());
}

// Text that goes while a hold it has no part in runs (an answer typed while the next hot key's
// hold waits for it): another program's key sent the very moment the keyboard is let go for it
// is the hold's, typed after our text, not a key that lands before it.
TEST_F(HostKeyboardHoldBatchTest, AnotherClientsKeyWaitsBehindTextPostedBesideTheHold) {
    const std::shared_ptr<KeyboardHold::Ticket> ticket = hold->hold(KeyboardHold::kLimitMs);
    ASSERT_TRUE(ticket);
    // Asked now: the server serves only us soon.
    const KeyCode b = XKeysymToKeycode(other, XK_b);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(other, &event, &error, &major, &minor));
    beforeOurKeys = [this, b] {
        XTestFakeKeyEvent(other, b, True, CurrentTime);
        XTestFakeKeyEvent(other, b, False, CurrentTime);
        XFlush(other);
        XSync(ours, False);  // time for the server to read the other client's key first
    };
    post(u"aa"_s);  // not through the ticket
    EXPECT_TRUE(ticket->isHolding());
    ticket->heldPresses();  // everything the server sent is read
    ticket->release();
    EXPECT_EQ(received(3), "aab");
    EXPECT_TRUE(otherCanGrab());
}

// Another program holds Alt while our keys go (an input tool typing Alt+Space right after a
// trigger): Alt is set aside for our keys and down again before the program's Space is
// served, which comes as Alt+Space, not as a plain Space: into the window where our text was
// the hold's last act, into the hold where it goes on after our keys (the erasing before a
// paste), which then takes it for the hot key it is rather than keeping a plain Space.
TEST_F(HostKeyboardHoldBatchTest, AModifierAnotherProgramHoldsJoinsItsNextKeyAfterOurText) {
    const KeyCode alt = XKeysymToKeycode(other, XK_Alt_L);
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    for (const bool lastAct : {true, false}) {
        SCOPED_TRACE(lastAct ? "our text the hold's last act" : "the hold goes on after our keys");
        keptStates.clear();
        XTestFakeKeyEvent(other, alt, True, CurrentTime);
        XSync(other, False);
        const std::shared_ptr<KeyboardHold::Ticket> ticket = hold->hold(KeyboardHold::kLimitMs);
        ASSERT_TRUE(ticket);
        if (lastAct)
            ticket->letThroughAndRelease([&] { post(u"aa"_s); });
        else
            ticket->letThrough([&] { post(u"aa"_s); });
        // Right behind our batch, before this thread's event loop turns again.
        XTestFakeKeyEvent(other, space, True, CurrentTime);
        XTestFakeKeyEvent(other, space, False, CurrentTime);
        XSync(other, False);
        std::string letters;
        std::optional<unsigned int> spaceState;
        const auto window = [&] {
            while (XPending(target)) {
                XEvent e;
                XNextEvent(target, &e);
                if (e.type != KeyPress) continue;
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                if (sym == XK_space) spaceState = e.xkey.state;
                if (sym == XK_a) letters += 'a';
            }
        };
        if (!lastAct) {
            EXPECT_TRUE(ticket->isHolding());
            ticket->heldPresses();  // everything the server sent is read
            if (keptStates.count(space)) spaceState = keptStates[space];
            EXPECT_TRUE(test::waitUntil([&] {
                window();
                return letters == "aa";
            })) << letters;
        } else {
            EXPECT_TRUE(test::waitUntil([&] {
                window();
                return spaceState.has_value();
            })) << "the window got no Space";
            EXPECT_EQ(letters, "aa");
        }
        ASSERT_TRUE(spaceState) << "the Space went nowhere";
        EXPECT_TRUE(*spaceState & Mod1Mask) << "Space came without the Alt held for it";
        XTestFakeKeyEvent(other, alt, False, CurrentTime);
        XSync(other, False);
        ticket->release();
        // The program's own release lets go of it: nothing stays down.
        EXPECT_TRUE(test::waitUntil([&] {
            char keys[32] = {};
            XQueryKeymap(other, keys);
            return std::all_of(std::begin(keys), std::end(keys), [](char c) { return c == 0; });
        }));
        window();  // the Space typed again
    }
}

// The main thread stalls in the middle of a batch: running on in work of its own, it lets go of
// the server at the batch's limit, and our keys still arrive. Only waiting, as on a busy machine,
// it keeps the server a while longer: another program's keys would land in the middle of ours.
TEST_F(HostKeyboardHoldBatchTest, AStalledBatchLetsGoOfTheServerAtItsLimit) {
    for (const bool spins : {true, false}) {
        SCOPED_TRACE(spins ? "the main thread runs on" : "the main thread waits");
        const std::shared_ptr<KeyboardHold::Ticket> ticket = hold->hold(KeyboardHold::kLimitMs);
        ASSERT_TRUE(ticket);
        std::atomic<bool> served = false;
        std::thread asker;
        bool servedInTime = false;
        bool servedWhileWaiting = false;
        ticket->letThroughAndRelease([&] {
            post(spins ? u"a"_s : u"b"_s);
            // A question of another client's, while this thread stays inside the batch.
            asker = std::thread([&] {
                XSync(other, False);
                served = true;
            });
            if (spins) {
                QElapsedTimer since;
                since.start();
                while (!served && since.elapsed() < test::scaled(5000)) {
                }
                servedInTime = served;
            } else {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(HostKeyboardHold::kServerHoldWallLimitMs / 2));
                servedWhileWaiting = served;
            }
        });
        asker.join();
        if (spins) EXPECT_TRUE(servedInTime) << "the server stayed held while the main thread was stalled";
        EXPECT_FALSE(servedWhileWaiting) << "the server let go while the batch only waited";
        EXPECT_EQ(received(1), spins ? "a" : "b");
        EXPECT_TRUE(otherCanGrab());
    }
}

TEST(HostKeyboardHold, AServerHoldEndsOnTheMainThreadsOwnTimeOrAtTheWallLimit) {
    using ms = std::chrono::milliseconds;
    const int limit = HostKeyboardHold::kServerHoldLimitMs;
    const int wall = HostKeyboardHold::kServerHoldWallLimitMs;
    const struct {
        int held, ran;
        bool over;
    } rows[] = {
        {limit - 1, limit - 1, false}, {limit, limit, true}, {wall - 1, 0, false},
        {wall - 1, limit - 1, false},  {wall, 0, true},      {wall + 500, limit + 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.held << " ms held, " << row.ran << " ms run");
        EXPECT_EQ(serverHoldIsOver(ms(row.held), ms(row.ran)), row.over);
    }
}

}  // namespace
}  // namespace quillmar::Platform
