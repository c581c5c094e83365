#include "Platform/Events/HostKeyWatcher.h"
#include "Platform/X11/QtInputEcho.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointF>
#include <optional>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillmar::Platform {
namespace {

constexpr auto kChildVariable = "QUILLMAR_INPUT_ORDER_CHILD";

/// Presses and lets go of `keysyms` through XTest on a connection of its own, and returns
/// once the server has taken them in: from then on they are on their way to every listener.
void pressOnAnotherConnection(std::initializer_list<KeySym> keysyms) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    for (KeySym keysym : keysyms) {
        const KeyCode code = XKeysymToKeycode(other, keysym);
        XTestFakeKeyEvent(other, code, True, CurrentTime);
        XTestFakeKeyEvent(other, code, False, CurrentTime);
    }
    XSync(other, False);
    XCloseDisplay(other);
}

// Keys read by the listen tap on its own connection and thread have all gone through its
// callback before it says it has caught up, though they were sent only a moment before.
TEST(InputOrder, TheListenTapHandsOnWhatCameBeforeItSaysItCaughtUp) {
    // A server of its own: the keys typed here must reach nobody else's windows.
    test::PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no private X server";
    int keys = 0;
    auto tap = makeX11ListenTap(
        maskBit(EventType::keyDown),
        [&](uint32_t, const EventRef& e) {
            ++keys;
            return e;
        },
        nullptr);
    ASSERT_TRUE(tap) << "the display has no XInput 2";
    ASSERT_TRUE(tap->addToCurrentRunLoop());
    tap->setEnabled(true);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const int before = keys;
        pressOnAnotherConnection({XK_a, XK_b, XK_c});
        std::optional<int> seenWhenCaughtUp;
        tap->whenCaughtUp([&] { seenWhenCaughtUp = keys - before; });
        ASSERT_TRUE(test::waitUntil([&] { return seenWhenCaughtUp.has_value(); }));
        EXPECT_EQ(*seenWhenCaughtUp, 3);
    }
    tap->invalidate();
    // Once the reader has ended, nothing is on its way and the answer comes at once.
    bool answered = false;
    tap->whenCaughtUp([&] { answered = true; });
    EXPECT_TRUE(answered);
}

// A pointer moved in steps and then made to jump elsewhere, where it rests, is last seen by the
// listen tap where it landed: a jump's motion is located only once the pointer is there, and
// nothing after it would tell otherwise.
TEST(InputOrder, TheListenTapSeesAJumpingPointerWhereItLands) {
    test::PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no private X server";
    std::optional<QPointF> last;
    auto tap = makeX11ListenTap(
        maskBit(EventType::mouseMoved),
        [&](uint32_t, const EventRef& e) {
            last = e->location;
            return e;
        },
        nullptr);
    ASSERT_TRUE(tap) << "the display has no XInput 2";
    ASSERT_TRUE(tap->addToCurrentRunLoop());
    tap->setEnabled(true);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const int height = DisplayHeight(other, DefaultScreen(other));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        // Up in steps, as into a panel, then one jump away; each as a tool moves it, waiting
        // until the server has taken it in.
        for (int y = 700; y >= 400; y -= 20) {
            XTestFakeMotionEvent(other, -1, 300, y, CurrentTime);
            XSync(other, False);
        }
        const QPoint landing(710 + round, 200);
        XTestFakeMotionEvent(other, -1, landing.x(), landing.y(), CurrentTime);
        XSync(other, False);
        bool caughtUp = false;
        tap->whenCaughtUp([&] { caughtUp = true; });
        ASSERT_TRUE(test::waitUntil([&] { return caughtUp; }));
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, QPointF(landing.x(), height - landing.y()))
            << "last seen at " << last->x() << "," << last->y();
    }
    XCloseDisplay(other);
    tap->invalidate();
}

/// Runs in a child on the X11 platform: a key sent to our focused field on Qt's own
/// connection has reached the field before an action that waits for Qt's input runs.
TEST(InputOrderOnX11, ChildQtHasTypedTheKeyBeforeTheEchoReturns) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs only as the child of the test below";
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field.hasFocus() && QApplication::focusWidget() == &field; }));
    // The server gives the keyboard to the field's window only once it is mapped.
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(probe, &focus, &revert);
        if (focus != Window(field.winId())) XSetInputFocus(probe, field.winId(), RevertToParent, CurrentTime);
        XSync(probe, False);
        return focus == Window(field.winId());
    }));
    XCloseDisplay(probe);

    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        field.clear();
        pressOnAnotherConnection({XK_x});
        std::optional<QString> textWhenEchoed;
        X11::afterQtInput([&] { textWhenEchoed = field.text(); });
        ASSERT_TRUE(test::waitUntil([&] { return textWhenEchoed.has_value(); }));
        EXPECT_EQ(textWhenEchoed->toStdString(), "x");
    }
}

TEST(InputOrderOnX11, QtHasTypedTheKeyBeforeTheEchoReturns) {
    if (!qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP();
    test::PrivateDisplay display;  // the child takes the keyboard of a server of its own
    ASSERT_FALSE(display.name().isEmpty()) << "no private X server";
    QByteArray output;
    EXPECT_TRUE(test::passesAsX11Child(
        kChildVariable, QStringLiteral("InputOrderOnX11.ChildQtHasTypedTheKeyBeforeTheEchoReturns"), output))
        << output.toStdString();
}

}  // namespace
}  // namespace quillmar::Platform
