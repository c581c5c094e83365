#include "Base/KeyRecording.h"
#include "Design/ShortcutRecorder.h"
#include "DesignFixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <map>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {
constexpr uint32_t kControlOption = ShortcutModifier::control | ShortcutModifier::option;
}

class ShortcutRecorderTest : public test::DesignTest {
protected:
    void SetUp() override {
        test::DesignTest::SetUp();
        Motion::setReduceMotion(true);
        KeyRecording::setHooks([this] { ++begins; }, [this] { ++ends; });
        bindings[ShortcutAction::togglePanel] = *defaultShortcut(ShortcutAction::togglePanel);
        window = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window.get());
        recorder = new ShortcutRecorder(ShortcutAction::togglePanel, access(), window.get());
        box->addWidget(recorder);
        window->show();
    }
    void TearDown() override {
        window.reset();
        KeyRecording::setHooks({}, {});
        test::DesignTest::TearDown();
    }
    ShortcutBindingAccess access() {
        return {[this](ShortcutAction a) -> std::optional<Shortcut> {
                    auto it = bindings.find(a);
                    if (it == bindings.end()) return std::nullopt;
                    return it->second;
                },
                [this](ShortcutAction a, const std::optional<Shortcut>& s) {
                    if (s)
                        bindings[a] = *s;
                    else
                        bindings.erase(a);
                }};
    }
    std::optional<Shortcut> bound() {
        auto it = bindings.find(ShortcutAction::togglePanel);
        if (it == bindings.end()) return std::nullopt;
        return it->second;
    }
    void click() { QTest::mouseClick(recorder, Qt::LeftButton, {}, recorder->rect().center()); }

    std::map<ShortcutAction, Shortcut> bindings;
    int begins = 0;
    int ends = 0;
    std::unique_ptr<QWidget> window;
    ShortcutRecorder* recorder = nullptr;
};

TEST_F(ShortcutRecorderTest, KeyRecordingNestsAndIgnoresStrayEnds) {
    KeyRecording::end();  // nothing to end
    EXPECT_EQ(ends, 0);
    KeyRecording::begin();
    KeyRecording::begin();
    EXPECT_EQ(begins, 1);
    KeyRecording::end();
    EXPECT_TRUE(KeyRecording::isRecording());
    EXPECT_EQ(ends, 0);  // not re-registered while another recorder still records
    KeyRecording::end();
    EXPECT_FALSE(KeyRecording::isRecording());
    EXPECT_EQ(ends, 1);
    {
        KeyRecording::Session session;
        EXPECT_EQ(begins, 2);
    }
    EXPECT_EQ(ends, 2);
}

TEST_F(ShortcutRecorderTest, ClickStartsAndEscapeCancels) {
    EXPECT_EQ(recorder->displayText(), u"Ctrl+Alt+Space"_s);
    click();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->displayText(), u"Type shortcut"_s);
    EXPECT_TRUE(KeyRecording::isRecording());
    EXPECT_EQ(begins, 1);
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(bound(), defaultShortcut(ShortcutAction::togglePanel));
    EXPECT_EQ(ends, 1);  // hot keys registered again
    // A second click while recording stops too.
    click();
    click();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(ends, 2);
}

TEST_F(ShortcutRecorderTest, KeysAreHandledByTheRecordingProtocol) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<Shortcut> expected;  // nullopt with stillRecording = rejected
        bool stillRecording;
    };
    const Case cases[] = {
        {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, Shortcut{40, kControlOption, u"K"_s}, false},
        {Qt::Key_F5, Qt::NoModifier, Shortcut{96, 0, u"F5"_s}, false},
        {Qt::Key_4, Qt::MetaModifier | Qt::ShiftModifier, Shortcut{21, 0x100 | 0x200, u"4"_s}, false},
        {Qt::Key_Dollar, Qt::MetaModifier | Qt::ShiftModifier, Shortcut{21, 0x100 | 0x200, u"4"_s}, false},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier, Shortcut{51, kControlOption, u"⌫"_s},
         false},
        {Qt::Key_A, Qt::NoModifier, std::nullopt, true},
        {Qt::Key_A, Qt::ShiftModifier, std::nullopt, true},
        {Qt::Key_Backspace, Qt::ShiftModifier, std::nullopt, true},  // Delete with a flag is an ordinary key
    };
    for (const Case& c : cases) {
        bindings[ShortcutAction::togglePanel] = *defaultShortcut(ShortcutAction::togglePanel);
        recorder->refresh();
        recorder->start();
        QSignalSpy rejected(recorder, &ShortcutRecorder::rejected);
        QTest::keyClick(recorder, Qt::Key(c.key), c.mods);
        EXPECT_EQ(recorder->isRecording(), c.stillRecording) << c.key;
        if (c.stillRecording) {
            EXPECT_EQ(rejected.count(), 1) << c.key;
            EXPECT_EQ(recorder->displayText(), u"Type shortcut"_s);
            EXPECT_EQ(bound(), defaultShortcut(ShortcutAction::togglePanel));
        } else {
            EXPECT_EQ(rejected.count(), 0);
            EXPECT_EQ(bound(), c.expected) << c.key;
            EXPECT_EQ(recorder->displayText(), c.expected->display());
        }
        recorder->stop();
    }
    EXPECT_FALSE(KeyRecording::isRecording());
    EXPECT_EQ(begins, ends);
}

TEST_F(ShortcutRecorderTest, PlainDeleteUnbinds) {
    click();
    QTest::keyClick(recorder, Qt::Key_Backspace);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(bound(), std::nullopt);
    EXPECT_EQ(recorder->displayText(), u"Record"_s);
}

TEST_F(ShortcutRecorderTest, AcceptedCombinationGivesFeedbackOnce) {
    int feedback = 0;
    recorder->setAcceptedFeedback([&] { ++feedback; });
    click();
    QTest::keyClick(recorder, Qt::Key_A);  // refused: no feedback
    QTest::keyClick(recorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(feedback, 1);
}

TEST_F(ShortcutRecorderTest, KeysOfAnotherWindowPassOnAndRecordingContinues) {
    QLineEdit other;
    other.show();
    click();
    QTest::keyClick(&other, Qt::Key_A);
    EXPECT_EQ(other.text(), u"a"_s);
    QTest::keyClick(&other, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(bound(), defaultShortcut(ShortcutAction::togglePanel));
    // Keys typed anywhere in the recording window are recorded.
    auto* sibling = new QLineEdit(window.get());
    window->layout()->addWidget(sibling);
    sibling->show();
    QTest::keyClick(sibling, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(bound()->keyCode, 40u);
    EXPECT_TRUE(sibling->text().isEmpty());
}

TEST_F(ShortcutRecorderTest, RecordingStopsWhenTheWindowLosesKeyOrTheRecorderGoes) {
    click();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window.get(), &deactivate);
    ASSERT_TRUE(test::waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(ends, 1);

    click();
    recorder->hide();  // the control disappearing stops it
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(ends, 2);

    recorder->show();
    click();
    EXPECT_TRUE(KeyRecording::isRecording());
    delete recorder;
    recorder = nullptr;
    EXPECT_FALSE(KeyRecording::isRecording());
    EXPECT_EQ(ends, 3);
}

TEST_F(ShortcutRecorderTest, ContextMenuOffersClearAndResetOnlyWithADefault) {
    std::unique_ptr<QMenu> menu(recorder->createContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), u"Clear"_s);
    EXPECT_EQ(menu->actions()[1]->text(), u"Reset to Ctrl+Alt+Space"_s);
    menu->actions()[0]->trigger();
    EXPECT_EQ(bound(), std::nullopt);
    EXPECT_EQ(recorder->displayText(), u"Record"_s);
    menu->actions()[1]->trigger();
    EXPECT_EQ(bound(), defaultShortcut(ShortcutAction::togglePanel));

    ShortcutRecorder noDefault(ShortcutAction::keepAwake, access());
    std::unique_ptr<QMenu> other(noDefault.createContextMenu());
    ASSERT_EQ(other->actions().size(), 1);
    EXPECT_EQ(other->actions()[0]->text(), u"Clear"_s);
}

TEST_F(ShortcutRecorderTest, ModifierKeysAloneAreNotKeyDowns) {
    click();
    QSignalSpy rejected(recorder, &ShortcutRecorder::rejected);
    for (Qt::Key key : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_CapsLock})
        QTest::keyClick(recorder, key);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_EQ(bound(), defaultShortcut(ShortcutAction::togglePanel));
}
