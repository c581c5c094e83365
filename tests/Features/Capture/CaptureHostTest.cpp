#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/HostScreenCapture.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

constexpr auto kChild = "QUILLMAR_CAPTURE_X11_CHILD";

/// A window that paints a pattern no two neighbouring pixels share.
class PatternWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int y = 0; y < height(); y += 4)
            for (int x = 0; x < width(); x += 4)
                p.fillRect(x, y, 4, 4, QColor((x * 3) % 256, (y * 5) % 256, (x + y) % 256));
    }
};

QImage rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

/// Runs as the child of the test below: on the X11 platform of a private server
/// with a window manager, so the capture reads the real server's pixels.
TEST(CaptureOnX11, ChildCapturesWindowRegionAndClipboard) {
    if (qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP() << "runs only as the child of the test below";
    Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
    ASSERT_TRUE(std::dynamic_pointer_cast<Platform::HostScreenCapture>(Platform::services().screenCapture));
    PatternWindow window;
    window.setWindowTitle(u"quillmar capture pattern"_s);
    window.setGeometry(200, 150, 240, 160);
    window.show();
    const quint32 id = quint32(window.winId());
    // The window manager lists it framed and Qt has painted it; its record is the
    // client area, where Qt placed it, without the frame.
    std::optional<QRectF> listed;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            listed.reset();
            for (const auto& w : CaptureEngine::content().windows)
                if (w.windowID == id) listed = w.frame;
            return listed && window.isVisible() && window.frameGeometry() != window.geometry() &&
                   *listed == QRectF(window.geometry());
        },
        10000))
        << "listed " << (listed ? listed->x() : -1) << "," << (listed ? listed->y() : -1);
    const QImage painted = rgb(window.grab().toImage());
    const QRect client = window.geometry();

    // Region: the screen at the window's client area is the painted pattern.
    CaptureEngine::Result region;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            region = CaptureEngine::snapshot(1, {}, QRectF(client), false);
            return region && rgb(region.snapshot->image) == painted;
        },
        10000))
        << "the region capture never matched the window's pixels";
    EXPECT_EQ(region.snapshot->image.size(), client.size());

    // Window: its own pixels, the client area as the record says, without the frame.
    const auto shot = CaptureEngine::capture(id);
    ASSERT_TRUE(shot) << shot.message.toStdString();
    EXPECT_EQ(rgb(shot.snapshot->image), painted);

    // Clipboard: another X client reads the capture back as PNG.
    CapturePasteboard::copy(region.snapshot->image, 1, false);
    QImage readBack;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            QProcess xclip;
            xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, u"image/png"_s});
            while (!xclip.waitForFinished(20))
                QCoreApplication::processEvents();  // we serve the selection meanwhile
            readBack = QImage::fromData(xclip.readAllStandardOutput(), "png");
            return !readBack.isNull();
        },
        10000));
    EXPECT_EQ(rgb(readBack), painted);
}

TEST(CaptureOnX11, WindowRegionAndClipboardMatchTheServer) {
    if (!qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP();
    for (const char* tool : {"Xvfb", "openbox", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QProcess xvfb, wm, child;
    const QString display = test::startPrivateX(xvfb);
    ASSERT_FALSE(display.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    wm.setProcessEnvironment(env);
    wm.start(u"openbox"_s, {u"--sm-disable"_s});
    ASSERT_TRUE(wm.waitForStarted());
    env.insert(QString::fromLatin1(kChild), u"1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=CaptureOnX11.ChildCapturesWindowRegionAndClipboard"_s});
    ASSERT_TRUE(child.waitForFinished(90000));
    const QByteArray output = child.readAll();
    for (QProcess* p : {&wm, &xvfb}) {
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill(), p->waitForFinished();
    }
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace quillmar
