#include "Features/Clipboard/Paster.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QTimer>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// A hold that ends by itself at its limit, as the desktop's does, and says whether it did.
class LimitedHold : public Platform::KeyboardHold::Ticket {
public:
    LimitedHold(int limitMs, Platform::SimEvents& events) : m_events(events) {
        m_limit.setSingleShot(true);
        QObject::connect(&m_limit, &QTimer::timeout, [this] { m_endedAtLimit = m_holding; });
        m_limit.start(limitMs);
    }
    bool endedAtLimit() const { return m_endedAtLimit; }

    bool isHolding() const override { return m_holding && !m_endedAtLimit; }
    void letThrough(const std::function<void()>& post) override {
        const size_t before = m_events.posted().size();
        post();
        m_letThrough.push_back(m_events.posted().size() - before);
    }
    /// How many events of ours each run let through held.
    const std::vector<size_t>& letThrough() const { return m_letThrough; }
    void renew(int limitMs) override {
        if (isHolding()) m_limit.start(limitMs);
    }
    void letThroughAndRelease(const std::function<void()>& post) override {
        post();
        release();
    }
    std::vector<Platform::KeyboardHold::HeldPress> heldPresses() override { return {}; }
    void release() override {
        m_holding = false;
        m_limit.stop();
    }
    void releaseIntoOwnWindow() override { release(); }

private:
    QTimer m_limit;
    bool m_holding = true;
    bool m_endedAtLimit = false;
    Platform::SimEvents& m_events;
    std::vector<size_t> m_letThrough;
};

class PasterHoldTest : public test::QuillmarTest {};

// A target that is slow to be ready (the window manager hands it the keyboard late, the user's
// fingers stay on the modifiers) outlasts a hold's own limit: the hold lasts for as long as the
// wait may, so the keys typed on are still kept when the text goes, not typed before it.
TEST_F(PasterHoldTest, AHoldOutlastsASlowTarget) {
    const Platform::AppRef app = machine().workspace().launch(u"com.example.editor"_s, u"Editor"_s);
    machine().workspace().activate(app);
    machine().events().setModifierFlags(Platform::EventFlags::control);
    const auto hold = std::make_shared<LimitedHold>(Platform::KeyboardHold::kLimitMs, machine().events());
    bool ready = false, failed = false;
    Paster::whenTargetReady(
        Platform::InputTarget(app), [&] { ready = true; }, [&] { failed = true; }, hold);
    // Let go of the modifiers well after the hold's own limit.
    QTimer::singleShot(Platform::KeyboardHold::kLimitMs * 3 / 2,
                       [this] { machine().events().setModifierFlags(0); });
    ASSERT_TRUE(test::waitUntil([&] { return ready || failed; }, 10000));
    EXPECT_TRUE(ready);
    EXPECT_FALSE(hold->endedAtLimit()) << "the keys typed on went before the text";
    EXPECT_TRUE(hold->isHolding());
}

// Both halves of the paste chord go through the hold, each with no key of the user's between
// it and the keyboard taken back: a key typed on right then would reach the program before the
// text it inserts once it has read it.
TEST_F(PasterHoldTest, NoKeyOfTheUsersSlipsInBesideThePasteChord) {
    const Platform::AppRef app = machine().workspace().launch(u"com.example.editor"_s, u"Editor"_s);
    machine().workspace().activate(app);
    const auto hold = std::make_shared<LimitedHold>(Platform::KeyboardHold::kLimitMs, machine().events());
    const size_t before = machine().events().posted().size();
    Paster::postPasteChord(Platform::InputTarget(app), hold);
    ASSERT_TRUE(test::waitUntil([&] { return hold->letThrough().size() == 2; }, 5000));
    const auto posted = machine().events().posted();
    EXPECT_EQ(hold->letThrough()[0] + hold->letThrough()[1], posted.size() - before)
        << "a key of the chord went around the hold";
    EXPECT_GE(hold->letThrough()[0], 1u);
    EXPECT_GE(hold->letThrough()[1], 1u);
    EXPECT_EQ(posted.back()->type, Platform::EventType::keyUp);
}

}  // namespace
