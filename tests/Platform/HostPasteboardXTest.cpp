#include "Platform/Pasteboard/HostPasteboard.h"
#include "Platform/Pasteboard/X11PasteboardReader.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>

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

// Reading what another program copied never costs it its copy: one too large to keep is
// refused, and the owner still has it to paste.
TEST(HostPasteboardOnX11, AnOwnersCopyTooLargeToKeepIsRefusedAndStaysItsOwn) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X11 display";
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "no xclip";
    constexpr qint64 kLimit = 64'000'000;
    for (const qint64 size : {qint64(3'000'000), kLimit + 1'000'000}) {
        SCOPED_TRACE(size);
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        ASSERT_EQ(file.write(bytes), size);
        file.flush();
        // In the foreground: the process is the owner, and its end is seen.
        QProcess owner;
        owner.start(
            QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("image/png"), QStringLiteral("-quiet"), QStringLiteral("-i"), file.fileName()});
        ASSERT_TRUE(owner.waitForStarted());
        ASSERT_TRUE(test::waitUntil(
            [&] { return X11PasteboardReader(qgetenv("DISPLAY")).types().contains(Pasteboard::pngType); },
            10000));

        const std::optional<QByteArray> read =
            X11PasteboardReader(qgetenv("DISPLAY")).data(Pasteboard::pngType, kLimit);
        if (size < kLimit) {
            ASSERT_TRUE(read.has_value());
            EXPECT_TRUE(*read == bytes);
        } else {
            EXPECT_FALSE(read.has_value());
        }
        EXPECT_EQ(owner.state(), QProcess::Running) << owner.readAllStandardError().toStdString();
        QProcess paste;
        paste.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                     QStringLiteral("image/png"), QStringLiteral("-o")});
        ASSERT_TRUE(paste.waitForStarted());
        QByteArray pasted;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                pasted += paste.readAllStandardOutput();
                return paste.state() == QProcess::NotRunning;
            },
            30000));
        pasted += paste.readAllStandardOutput();
        EXPECT_EQ(pasted.size(), size) << "the owner lost its copy";
        EXPECT_TRUE(pasted == bytes);
        owner.kill();
        owner.waitForFinished();
    }
}

}  // namespace
}  // namespace quillmar::Platform
