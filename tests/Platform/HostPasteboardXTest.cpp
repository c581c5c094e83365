#include "Platform/Pasteboard/HostPasteboard.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QProcess>

#include <optional>

// X11 last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace quillmar::Platform {
namespace {

constexpr auto kChildVariable = "QUILLMAR_PASTEBOARD_X11_CHILD";

/// Runs in a child started by the test below, on the X11 platform: another client
/// takes the desktop clipboard, and the host pasteboard must count that as a change.
TEST(HostPasteboardOnX11, ChildSeesAnotherClientsCopy) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs only as the child of the test below";
    HostPasteboard pasteboard;
    int announced = 0;
    QObject::connect(&pasteboard, &Pasteboard::changed, [&] { ++announced; });
    const qint64 before = pasteboard.changeCount();

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), window, CurrentTime);
    XSync(other, False);

    EXPECT_TRUE(test::waitUntil([&] { return pasteboard.changeCount() > before; }));
    EXPECT_GE(announced, 1);
    XDestroyWindow(other, window);
    XCloseDisplay(other);
}

/// Runs in a child too: a paste counts as taken only once another program has read the
/// text, from the clipboard or from the primary selection offered with it.
TEST(HostPasteboardOnX11, ChildSeesItsTextRead) {
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs only as the child of the test below";
    HostPasteboard pasteboard;
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItems({{{Pasteboard::stringType, QByteArrayLiteral("pasted text")}}}));
    const qint64 ours = pasteboard.changeCount();
    std::optional<bool> read;
    pasteboard.whenRead(ours, 200, [&](bool r) { read = r; });
    ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }));
    EXPECT_FALSE(*read);  // nobody asked

    // Our own look at what an earlier offer left selected is no program reading the paste.
    ASSERT_TRUE(pasteboard.offerSelection(QStringLiteral("pasted text")));
    pasteboard.keepSelection();
    read.reset();
    pasteboard.whenRead(ours, 300, [&](bool r) { read = r; });
    ASSERT_TRUE(pasteboard.offerSelection(QStringLiteral("pasted text")));
    ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }));
    EXPECT_FALSE(*read) << "our own read of the selection counted as the target's";
    pasteboard.keepSelection();

    for (const char* selection : {"clipboard", "primary"}) {
        if (QByteArray(selection) == "primary") {
            ASSERT_TRUE(pasteboard.offerSelection(QStringLiteral("pasted text")));
        }
        read.reset();
        pasteboard.whenRead(ours, 10000, [&](bool r) { read = r; });
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QString::fromLatin1(selection), QStringLiteral("-o")});
        ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }, 10000)) << selection;
        EXPECT_TRUE(*read) << selection;
        ASSERT_TRUE(test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(xclip.readAllStandardOutput(), "pasted text") << selection;
    }
}

/// Runs `test` in a child on the X11 platform.
void runChild(const QString& test) {
    if (!qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
    QByteArray output;
    EXPECT_TRUE(test::passesAsX11Child(kChildVariable, test, output)) << output.toStdString();
}

TEST(HostPasteboardOnX11, ReadsOfOurTextAreSeen) {
    runChild(QStringLiteral("HostPasteboardOnX11.ChildSeesItsTextRead"));
}

TEST(HostPasteboardOnX11, AnotherClientsCopyRaisesTheChangeCount) {
    runChild(QStringLiteral("HostPasteboardOnX11.ChildSeesAnotherClientsCopy"));
}

}  // namespace
}  // namespace quillmar::Platform
