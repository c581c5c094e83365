#include "Core/EventTap.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Events/SimEvents.h"
#include "support/QuillmarTest.h"

#include <QElapsedTimer>

namespace quillmar {
namespace {

using Platform::EventRef;
namespace ET = Platform::EventType;

class EventTapTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        tap = std::make_unique<EventTap>(Platform::services().events, Platform::services().accessibility);
        // Only the tests about the budget keep it tight; the others must not depend on load.
        tap->worker().setMainThreadBudget(2000);
    }
    void TearDown() override {
        tap.reset();
        QuillmarTest::TearDown();
    }
    Platform::SimEvents& events() { return machine().events(); }

    /// Waits until the installed taps show these masks (0 means no such tap).
    bool tapsShow(uint64_t filterMask, uint64_t listenMask) {
        return test::waitUntil([&] {
            uint64_t f = 0, l = 0;
            int filters = 0, listeners = 0;
            for (const auto& t : events().taps()) {
                if (!t.enabled || !t.attached) return false;
                (t.listenOnly ? l : f) = t.mask;
                ++(t.listenOnly ? listeners : filters);
            }
            return f == filterMask && l == listenMask && filters <= 1 && listeners <= 1;
        });
    }
    /// Injects a key event and waits for it to come out of the stream; returns what came out.
    EventRef pass(uint32_t type, uint16_t keyCode) {
        const size_t before = events().passageCount();
        events().injectKey(type, keyCode);
        EXPECT_TRUE(test::waitUntil([&] { return events().passageCount() > before; }));
        return events().passages().back().out;
    }

    std::unique_ptr<EventTap> tap;
};

TEST_F(EventTapTest, MasksFollowRegistrationsAndTrust) {
    EXPECT_TRUE(events().taps().empty());
    tap->registerHandler(QStringLiteral("windows.switcher"), {ET::keyDown, ET::flagsChanged, 70},
                         [](uint32_t, const EventRef& e) { return e; });
    tap->observe(QStringLiteral("snippets"), {ET::keyDown}, [](uint32_t, const EventRef&) {});
    const uint64_t filter = Platform::maskBit(ET::keyDown) | Platform::maskBit(ET::flagsChanged);
    EXPECT_EQ(tap->mask(false), filter);  // type 70 adds no bit
    EXPECT_TRUE(tapsShow(filter, Platform::maskBit(ET::keyDown)));
    ASSERT_TRUE(tap->worker().thread().isRunning());

    // Unknown identifiers touch nothing.
    const int created = events().tapsCreated();
    tap->unregister(QStringLiteral("nobody"));
    // Re-registering with the same types keeps the installed tap.
    tap->registerHandler(QStringLiteral("windows.switcher"), {ET::flagsChanged, ET::keyDown},
                         [](uint32_t, const EventRef& e) { return e; });
    EXPECT_TRUE(tapsShow(filter, Platform::maskBit(ET::keyDown)));
    EXPECT_EQ(events().tapsCreated(), created);

    // Replacing a filtering registration by a listen-only one under the same identifier.
    tap->observe(QStringLiteral("windows.switcher"), {ET::leftMouseDown}, [](uint32_t, const EventRef&) {});
    EXPECT_EQ(tap->mask(false), 0u);
    EXPECT_TRUE(tapsShow(0, Platform::maskBit(ET::keyDown) | Platform::maskBit(ET::leftMouseDown)));
    EXPECT_TRUE(tap->worker().thread().isRunning());  // the thread stays

    // Untrusted: both taps go, registrations stay; trust brings them back at the next recomputation.
    machine().accessibility().setTrusted(false);
    tap->recomputeTaps();
    EXPECT_TRUE(tapsShow(0, 0));
    tap->registerHandler(QStringLiteral("quitProtection"), {ET::keyDown},
                         [](uint32_t, const EventRef& e) { return e; });
    EXPECT_TRUE(tapsShow(0, 0));
    machine().accessibility().setTrusted(true);
    tap->recomputeTaps();
    EXPECT_TRUE(tapsShow(Platform::maskBit(ET::keyDown),
                         Platform::maskBit(ET::keyDown) | Platform::maskBit(ET::leftMouseDown)));
}

TEST_F(EventTapTest, NoThreadForNothingWhileUntrusted) {
    machine().accessibility().setTrusted(false);
    tap->registerHandler(QStringLiteral("a"), {ET::keyDown}, [](uint32_t, const EventRef& e) { return e; });
    EXPECT_FALSE(tap->worker().thread().isRunning());
}

TEST_F(EventTapTest, FilteringChainRewritesAndSwallows) {
    std::vector<QString> calls;
    tap->registerHandler(QStringLiteral("a.first"), {ET::keyDown}, [&](uint32_t, const EventRef& e) {
        calls.push_back(QStringLiteral("first"));
        auto changed = Platform::copyEvent(e);
        changed->keyCode = 99;
        return changed;
    });
    tap->registerHandler(
        QStringLiteral("b.second"), {ET::keyDown}, [&](uint32_t, const EventRef& e) -> EventRef {
            calls.push_back(QStringLiteral("second"));
            return e->keyCode == 99 && e->flags == 0 ? nullptr : e;  // sees the first handler's answer
        });
    tap->registerHandler(QStringLiteral("c.third"), {ET::keyDown}, [&](uint32_t, const EventRef& e) {
        calls.push_back(QStringLiteral("third"));
        return e;
    });
    int listened = 0;
    tap->observe(QStringLiteral("d.listen"), {ET::keyDown}, [&](uint32_t, const EventRef&) { ++listened; });
    ASSERT_TRUE(tapsShow(Platform::maskBit(ET::keyDown), Platform::maskBit(ET::keyDown)));

    EXPECT_EQ(pass(ET::keyDown, 7), nullptr);  // swallowed
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    // The listen-only tap sits ahead in the stream and saw it before the filter did.
    EXPECT_TRUE(test::waitUntil([&] { return listened == 1; }));
}

TEST_F(EventTapTest, MarkedEventsReachNoHandler) {
    int filtered = 0, listened = 0;
    tap->registerHandler(QStringLiteral("f"), {ET::keyDown, ET::keyUp},
                         [&](uint32_t, const EventRef&) -> EventRef {
                             ++filtered;
                             return nullptr;
                         });
    tap->observe(QStringLiteral("l"), {ET::keyDown, ET::keyUp},
                 [&](uint32_t, const EventRef&) { ++listened; });
    const uint64_t keys = Platform::maskBit(ET::keyDown) | Platform::maskBit(ET::keyUp);
    ASSERT_TRUE(tapsShow(keys, keys));

    EventTap::postKey(0, Platform::EventFlags::command);
    ASSERT_TRUE(test::waitUntil([&] { return events().passageCount() == 2; }));
    const auto posted = events().posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0]->type, ET::keyDown);
    EXPECT_EQ(posted[1]->type, ET::keyUp);
    EXPECT_EQ(posted[0]->sourceUserData, int64_t(kSyntheticEventMarker));
    EXPECT_EQ(posted[0]->flags, Platform::EventFlags::command);
    for (const auto& p : events().passages()) EXPECT_EQ(p.out, p.in);  // passed unchanged

    // An unmarked event does reach them, which shows the handlers were live all along.
    EXPECT_EQ(pass(ET::keyDown, 1), nullptr);
    EXPECT_EQ(filtered, 1);
    EXPECT_TRUE(test::waitUntil([&] { return listened == 1; }));
}

TEST_F(EventTapTest, LateMainThreadPassesEventButStillDeliversFlagsChanges) {
    tap->worker().setMainThreadBudget(EventTapWorker::mainThreadBudgetMs);
    int keyDowns = 0;
    std::vector<uint16_t> flagsSeen;
    tap->registerHandler(QStringLiteral("windows.switcher"), {ET::keyDown, ET::flagsChanged},
                         [&](uint32_t type, const EventRef& e) -> EventRef {
                             if (type == ET::flagsChanged) {
                                 flagsSeen.push_back(e->keyCode);
                                 return nullptr;  // ignored when late
                             }
                             ++keyDowns;
                             return nullptr;
                         });
    ASSERT_TRUE(tapsShow(Platform::maskBit(ET::keyDown) | Platform::maskBit(ET::flagsChanged), 0));

    events().injectKey(ET::keyDown, 3);
    events().injectKey(ET::flagsChanged, 58, Platform::EventFlags::option);
    // The main thread is busy (it runs no events) until both events are through the stream.
    QElapsedTimer busy;
    busy.start();
    while (events().passageCount() < 2 && busy.elapsed() < test::scaled(5000)) QThread::msleep(2);
    ASSERT_EQ(events().passageCount(), 2u);
    EXPECT_GE(busy.elapsed(), 2 * EventTapWorker::mainThreadBudgetMs - 5);
    for (const auto& p : events().passages()) EXPECT_EQ(p.out, p.in);

    // Once the main thread runs again, the late modifier change reaches the handler; the key-down never does.
    EXPECT_TRUE(test::waitUntil([&] { return flagsSeen.size() == 1; }));
    EXPECT_EQ(flagsSeen.front(), 58);
    EXPECT_EQ(keyDowns, 0);  // its hand-off was queued first, so it has been dropped by now
}

TEST_F(EventTapTest, SlowHandlerThatBeganInTimeIsAwaited) {
    tap->worker().setMainThreadBudget(200);
    tap->registerHandler(QStringLiteral("slow"), {ET::keyDown}, [&](uint32_t, const EventRef& e) {
        QThread::msleep(600);  // the handlers' own time does not count against the budget
        auto changed = Platform::copyEvent(e);
        changed->keyCode = 42;
        return changed;
    });
    ASSERT_TRUE(tapsShow(Platform::maskBit(ET::keyDown), 0));
    EventRef out = pass(ET::keyDown, 5);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->keyCode, 42);
}

TEST_F(EventTapTest, HandlersMayRegisterAndUnregisterFromInsideWithoutDeadlock) {
    int otherCalls = 0;
    tap->registerHandler(QStringLiteral("b.other"), {ET::keyDown}, [&](uint32_t, const EventRef& e) {
        ++otherCalls;
        return e;
    });
    tap->registerHandler(
        QStringLiteral("a.remover"), {ET::keyDown, ET::keyUp}, [&](uint32_t type, const EventRef& e) {
            if (type == ET::keyDown) {
                tap->unregister(QStringLiteral("b.other"));
                tap->registerHandler(QStringLiteral("c.added"), {ET::scrollWheel},
                                     [](uint32_t, const EventRef& e) { return e; });
            } else {
                tap->unregister(QStringLiteral("a.remover"));  // itself, from its own callback
            }
            return e;
        });
    ASSERT_TRUE(tapsShow(Platform::maskBit(ET::keyDown) | Platform::maskBit(ET::keyUp), 0));

    ASSERT_TRUE(pass(ET::keyDown, 1));
    EXPECT_EQ(otherCalls, 0);  // removed earlier in the same chain
    EXPECT_FALSE(tap->isRegistered(QStringLiteral("b.other")));
    ASSERT_TRUE(tapsShow(
        Platform::maskBit(ET::keyDown) | Platform::maskBit(ET::keyUp) | Platform::maskBit(ET::scrollWheel),
        0));
    ASSERT_TRUE(pass(ET::keyUp, 1));
    EXPECT_TRUE(tapsShow(Platform::maskBit(ET::scrollWheel), 0));
}

TEST_F(EventTapTest, DisabledTapsAreSwitchedBackOn) {
    int seen = 0;
    tap->registerHandler(QStringLiteral("f"), {ET::keyDown}, [&](uint32_t, const EventRef& e) {
        ++seen;
        return e;
    });
    tap->observe(QStringLiteral("l"), {ET::keyUp}, [&](uint32_t, const EventRef&) { ++seen; });
    ASSERT_TRUE(tapsShow(Platform::maskBit(ET::keyDown), Platform::maskBit(ET::keyUp)));
    events().disableTap(false, ET::tapDisabledByTimeout);
    events().disableTap(true, ET::tapDisabledByUserInput);
    ASSERT_TRUE(test::waitUntil([&] { return events().noticesDelivered() == 2; }));
    EXPECT_TRUE(tapsShow(Platform::maskBit(ET::keyDown), Platform::maskBit(ET::keyUp)));  // all enabled again
    EXPECT_EQ(seen, 0);  // handlers never see the notices
}

}  // namespace
}  // namespace quillmar
