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
    explicit LimitedHold(int limitMs) {
        m_limit.setSingleShot(true);
        QObject::connect(&m_limit, &QTimer::timeout, [this] { m_endedAtLimit = m_holding; });
        m_limit.start(limitMs);
    }
    bool endedAtLimit() const { return m_endedAtLimit; }

    bool isHolding() const override { return m_holding && !m_endedAtLimit; }
    void letThrough(const std::function<void()>& post) override { post(); }
    void letThroughServed(const std::function<void()>& post) override { post(); }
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
};

class PasterHoldTest : public test::QuillmarTest {};

// A target that is slow to be ready (the window manager hands it the keyboard late, the user's
// fingers stay on the modifiers) outlasts a hold's own limit: the hold lasts for as long as the
// wait may, so the keys typed on are still kept when the text goes, not typed before it.
TEST_F(PasterHoldTest, AHoldOutlastsASlowTarget) {
    const Platform::AppRef app = machine().workspace().launch(u"com.example.editor"_s, u"Editor"_s);
    machine().workspace().activate(app);
    machine().events().setModifierFlags(Platform::EventFlags::control);
    const auto hold = std::make_shared<LimitedHold>(Platform::KeyboardHold::kLimitMs);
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

}  // namespace
