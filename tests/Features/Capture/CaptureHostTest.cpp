#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CapturePasteboard.h"
#include "Features/Capture/Scroll/ScrollingCapture.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCapture/HostScreenCapture.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QWidget>

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <mutex>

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

/// Waits until the window manager has framed the window and the window list
/// holds it with its client area, where Qt placed it; says what it saw if not.
testing::AssertionResult listed(QWidget& window) {
    const quint32 id = quint32(window.winId());
    std::optional<QRectF> seen;
    const bool ok = test::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            seen.reset();
            for (const auto& w : CaptureEngine::content().windows)
                if (w.windowID == id) seen = w.frame;
            return seen && window.isVisible() && window.frameGeometry() != window.geometry() &&
                   *seen == QRectF(window.geometry());
        },
        20000);
    if (ok) return testing::AssertionSuccess();
    const QRect g = window.geometry(), f = window.frameGeometry();
    auto failure = testing::AssertionFailure();
    failure << "window at " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << ", frame at "
            << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << "; listed ";
    if (seen)
        failure << seen->x() << "," << seen->y() << " " << seen->width() << "x" << seen->height();
    else
        failure << "nowhere";
    return failure;
}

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
    ASSERT_TRUE(listed(window));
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
    const auto shot = CaptureEngine::capture(quint32(window.winId()));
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

/// Runs the test `name` of this binary as a child on the X11 platform of a
/// private server with openbox, and expects it to pass there.
void runOnPrivateX(const QString& name) {
    for (const char* tool : {"Xvfb", "openbox", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            FAIL() << tool << " is missing: scripts/deps.txt installs it";
    QProcess xvfb, wm, child;
    const QString display = test::startPrivateX(xvfb);
    ASSERT_FALSE(display.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    ASSERT_TRUE(test::startWindowManager(wm, env, {}, true)) << "openbox never managed the screen";
    env.insert(QString::fromLatin1(kChild), u"1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=CaptureOnX11."_s + name});
    const bool finished = child.waitForFinished(test::scaled(120000));
    if (!finished) child.kill(), child.waitForFinished();
    const QByteArray output = child.readAll();
    for (QProcess* p : {&wm, &xvfb}) {
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill(), p->waitForFinished();
    }
    EXPECT_TRUE(finished) << "the child did not finish:\n" << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(CaptureOnX11, WindowRegionAndClipboardMatchTheServer) {
    if (!qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP();
    runOnPrivateX(u"ChildCapturesWindowRegionAndClipboard"_s);
}

/// A long page whose every row differs from every other, with detail across it.
QImage longPattern() {
    QImage page(320, 1500, QImage::Format_RGB32);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, qRgb((x * 5 + y * 3) % 256, y % 256, ((y / 256) * 40 + (x / 8) * 11) % 256));
    return page;
}

/// Runs as the child of the test below: a scrolling capture with wheel clicks
/// posted through XTest to a scroll area of another top-level window, stitched
/// from the real server's pixels.
TEST(CaptureOnX11, ChildStitchesAScrolledWindow) {
    if (qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP() << "runs only as the child of the test below";
    Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
    ASSERT_TRUE(std::dynamic_pointer_cast<Platform::HostScreenCapture>(Platform::services().screenCapture));
    const QImage page = longPattern();
    QScrollArea window;
    window.setWindowTitle(u"quillmar scrolling pattern"_s);
    window.setFrameShape(QFrame::NoFrame);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QLabel;
    content->setPixmap(QPixmap::fromImage(page));
    content->setFixedSize(page.size());
    window.setWidget(content);
    window.setGeometry(300, 120, page.width() + window.verticalScrollBar()->sizeHint().width(), 260);
    window.show();
    ASSERT_TRUE(listed(window));
    const Platform::CaptureDisplay display = CaptureEngine::content().displays.front();
    // The page's top on the screen, where the window manager has put the window.
    QRect viewport;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            viewport = QRect(window.viewport()->mapToGlobal(QPoint(0, 0)) - display.frame.topLeft(),
                             window.viewport()->size());
            const auto shot = CaptureEngine::snapshot(display.displayID, {}, QRectF(viewport), false);
            return shot && rgb(shot.snapshot->image) == page.copy(0, 0, viewport.width(), viewport.height());
        },
        10000))
        << "the page never showed at " << viewport.x() << "," << viewport.y();
    ASSERT_EQ(viewport.width(), page.width());

    ScrollingCapture session;
    std::optional<QImage> delivered;
    session.deliver = [&](const QImage& image, double, const std::optional<QString>&) { delivered = image; };
    session.start(display.displayID, QRectF(viewport));
    session.setAutoScroll(true);  // wheel clicks through XTest until the page stops moving
    ASSERT_TRUE(test::waitUntil([&] { return delivered.has_value(); }, 60000)) << "nothing was delivered";
    EXPECT_GT(window.verticalScrollBar()->value(), 0) << "the wheel clicks never reached the window";
    EXPECT_EQ(window.verticalScrollBar()->value(), window.verticalScrollBar()->maximum());
    ASSERT_EQ(delivered->size(), page.size());
    EXPECT_EQ(rgb(*delivered), page);
}

TEST(CaptureOnX11, ScrollingCaptureStitchesTheWholeScrolledWindow) {
    if (!qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP();
    runOnPrivateX(u"ChildStitchesAScrolledWindow"_s);
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

/// Keeps the last frame and the loudest sample a stream delivered.
class FrameKeeper : public Platform::StreamOutput {
public:
    void streamFrame(const Platform::StreamFrame& frame) override {
        std::lock_guard guard(m_lock);
        m_last =
            QImage(frame.bits, frame.width, frame.height, frame.bytesPerLine, QImage::Format_RGB32).copy();
        ++m_frames;
    }
    void streamAudio(const Platform::StreamAudio& audio) override {
        std::lock_guard guard(m_lock);
        for (int i = 0; i < audio.frames * audio.channels; ++i)
            m_loudest = std::max(m_loudest, std::abs(audio.samples[i]));
    }
    void streamStopped(const Platform::StreamError&) override {}
    QImage last() {
        std::lock_guard guard(m_lock);
        return m_last;
    }
    int frames() {
        std::lock_guard guard(m_lock);
        return m_frames;
    }
    float loudest() {
        std::lock_guard guard(m_lock);
        return m_loudest;
    }

private:
    std::mutex m_lock;
    QImage m_last;
    int m_frames = 0;
    float m_loudest = 0;
};

/// Starts `stream` and waits for a fresh frame in which `accept` holds.
testing::AssertionResult streams(Platform::CaptureStream& stream, FrameKeeper& keeper,
                                 const std::function<bool(const QImage&)>& accept) {
    std::atomic<bool> started{false};
    std::optional<Platform::StreamError> problem;
    stream.startCapture([&](std::optional<Platform::StreamError> error) {
        problem = error;
        started = true;
    });
    if (!test::waitUntil([&] { return started.load(); }, 10000))
        return testing::AssertionFailure() << "no start";
    if (problem) return testing::AssertionFailure() << problem->message.toStdString();
    if (!test::waitUntil([&] { return keeper.frames() > 3 && accept(keeper.last()); }, 15000))
        return testing::AssertionFailure() << "no acceptable frame among " << keeper.frames();
    return testing::AssertionSuccess();
}

/// Runs as the child of the test below: recordings of the real server's
/// pixels, of a display area with our own chrome on it and of one window that
/// the chrome covers; with a sound server, the computer's sound is heard.
TEST(CaptureOnX11, ChildRecordsTheServerWithoutItsChrome) {
    if (qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP() << "runs only as the child of the test below";
    Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
    PatternWindow window;
    window.setWindowTitle(u"quillmar recording pattern"_s);
    window.setGeometry(200, 150, 240, 160);
    window.show();
    ASSERT_TRUE(listed(window));
    const QImage painted = rgb(window.grab().toImage());
    // Our chrome (a recording pill, say) over the middle of the pattern.
    QWidget chrome(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    chrome.setStyleSheet(u"background: rgb(255, 0, 255)"_s);
    chrome.setGeometry(260, 190, 60, 40);
    chrome.show();
    // Another program's window above a corner of the chrome: it shows as it is.
    QWidget above(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    above.setStyleSheet(u"background: rgb(0, 255, 0)"_s);
    above.setGeometry(300, 200, 40, 20);
    above.show();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return chrome.isVisible() && above.isVisible();
    }));
    const QRect client = window.geometry();
    Platform::ScreenCapture& capture = *Platform::services().screenCapture;

    // An area of the display: the pattern, and under the chrome still the pattern.
    auto area = std::make_shared<FrameKeeper>();
    Platform::StreamFilter filter;
    filter.excludedWindows = {quint32(chrome.winId())};
    Platform::StreamConfiguration configuration;
    configuration.width = client.width();
    configuration.height = client.height();
    configuration.sourceRect = QRectF(client);
    configuration.framesPerSecond = 30;
    configuration.showsCursor = false;
    configuration.showsMouseClicks = false;
    const bool sound = !qEnvironmentVariableIsEmpty("PULSE_SERVER");
    configuration.capturesAudio = sound;
    Platform::StreamError error;
    filter.displayID = CaptureEngine::content().displays.front().displayID;
    auto stream = capture.makeStream(filter, configuration, area, &error);
    ASSERT_TRUE(stream) << error.message.toStdString();
    const QPoint under = QPoint(290, 210) - client.topLeft();  // the chrome's middle
    const QPoint onTop = QPoint(310, 210) - client.topLeft();  // the other window over the chrome
    EXPECT_TRUE(streams(*stream, *area, [&](const QImage& frame) {
        return frame.size() == painted.size() && frame.pixel(under) == painted.pixel(under) &&
               frame.pixel(5, 5) == painted.pixel(5, 5) && frame.pixel(onTop) == qRgb(0, 255, 0);
    })) << "the chrome showed, or the pattern or the window above the chrome did not";
    if (sound) {
        EXPECT_TRUE(stream->hasAudio(Platform::StreamAudio::Source::system));
        // A tone played to the default output reaches the recording through its monitor.
        QProcess tone;
        tone.start(u"pacat"_s, {u"--format=float32le"_s, u"--rate=48000"_s, u"--channels=1"_s});
        QByteArray samples;
        for (int i = 0; i < 48000; ++i) {
            const float v = float(0.5 * std::sin(2 * M_PI * 440 * i / 48000.0));
            samples.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        tone.write(samples);
        tone.closeWriteChannel();
        EXPECT_TRUE(test::waitUntil([&] { return area->loudest() > 0.2f; }, 10000)) << area->loudest();
        tone.waitForFinished(test::scaled(5000));
    }
    stream->stopCapture({});

    // One window: its own pixels, also where the chrome covers it.
    auto alone = std::make_shared<FrameKeeper>();
    Platform::StreamFilter windowFilter;
    windowFilter.kind = Platform::StreamFilter::Kind::window;
    windowFilter.windowID = quint32(window.winId());
    Platform::StreamConfiguration windowConfiguration = configuration;
    windowConfiguration.sourceRect.reset();
    windowConfiguration.capturesAudio = false;
    auto windowStream = capture.makeStream(windowFilter, windowConfiguration, alone, &error);
    ASSERT_TRUE(windowStream) << error.message.toStdString();
    EXPECT_TRUE(streams(*windowStream, *alone, [&](const QImage& frame) {
        return frame.size() == painted.size() && frame.pixel(under) == painted.pixel(under);
    }));
    windowStream->stopCapture({});
}

TEST(CaptureOnX11, RecordingsShowTheServerWithoutTheChrome) {
    if (!qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP();
    runOnPrivateX(u"ChildRecordsTheServerWithoutItsChrome"_s);
}

/// Runs as the child of the test below: a window of another program's that draws once and
/// never again (no background of its own, deaf to exposure), with our chrome over it.
/// Its image kept for the recording starts as a copy of the screen, chrome and all: the
/// recording never shows that copy under the chrome, and the window as drawn elsewhere.
TEST(CaptureOnX11, ChildKeepsTheChromeOutOfAWindowThatNeverRedraws) {
    if (qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP() << "runs only as the child of the test below";
    Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const QRect place(300, 250, 200, 120);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    const Window still =
        XCreateWindow(display, DefaultRootWindow(display), place.x(), place.y(), unsigned(place.width()),
                      unsigned(place.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixmap, &attributes);
    XMapWindow(display, still);
    GC gc = XCreateGC(display, still, 0, nullptr);
    XSetForeground(display, gc, 0x2080c0);
    XFillRectangle(display, still, gc, 0, 0, unsigned(place.width()), unsigned(place.height()));
    XSync(display, False);
    QWidget chrome(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    chrome.setStyleSheet(u"background: rgb(255, 0, 255)"_s);
    chrome.setGeometry(place.x() + 60, place.y() + 40, 60, 40);
    chrome.show();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        if (!chrome.isVisible()) return false;
        const auto shot = CaptureEngine::snapshot(1, {}, QRectF(chrome.geometry()), false);
        return shot && rgb(shot.snapshot->image).pixel(30, 20) == qRgb(255, 0, 255);
    })) << "the chrome never showed on the screen";

    auto keeper = std::make_shared<FrameKeeper>();
    Platform::StreamFilter filter;
    filter.excludedWindows = {quint32(chrome.winId())};
    filter.displayID = CaptureEngine::content().displays.front().displayID;
    Platform::StreamConfiguration configuration;
    configuration.width = place.width();
    configuration.height = place.height();
    configuration.sourceRect = QRectF(place);
    configuration.framesPerSecond = 30;
    configuration.showsCursor = false;
    configuration.showsMouseClicks = false;
    Platform::StreamError error;
    auto stream = Platform::services().screenCapture->makeStream(filter, configuration, keeper, &error);
    ASSERT_TRUE(stream) << error.message.toStdString();
    const QPoint under(90, 60), beside(10, 10);
    bool chromeSeen = false;
    EXPECT_TRUE(streams(*stream, *keeper, [&](const QImage& frame) {
        if (frame.size() != place.size()) return false;
        chromeSeen = chromeSeen || frame.pixel(under) == qRgb(255, 0, 255);
        return keeper->frames() > 10 && frame.pixel(beside) == qRgb(0x20, 0x80, 0xc0);
    })) << "the window never showed as it was drawn";
    EXPECT_FALSE(chromeSeen) << "the chrome showed in the recording";
    EXPECT_NE(keeper->last().pixel(under), qRgb(255, 0, 255));
    stream->stopCapture({});
    XFreeGC(display, gc);
    XDestroyWindow(display, still);
    XCloseDisplay(display);
}

TEST(CaptureOnX11, RecordingsKeepTheChromeOutOfAWindowThatNeverRedraws) {
    if (!qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP();
    runOnPrivateX(u"ChildKeepsTheChromeOutOfAWindowThatNeverRedraws"_s);
}

}  // namespace
}  // namespace quillmar
