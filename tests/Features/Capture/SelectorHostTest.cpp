#include "Core/Permissions.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureSelector.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Platform/Platform.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// Every pixel differs from its neighbours, so an offset of one shows.
QImage selectorPattern() {
    QImage image(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y, (x * 7 + y * 3) % 256));
    return image;
}

/// The first pixel where two images differ, as text; empty when they are equal.
QString selectorDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return u"size %1×%2 against %3×%4"_s.arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i)
            if ((x.pixel(i, j) & 0xFFFFFF) != (y.pixel(i, j) & 0xFFFFFF))
                return u"pixel %1,%2: %3 against %4"_s.arg(i)
                    .arg(j)
                    .arg(x.pixel(i, j), 0, 16)
                    .arg(y.pixel(i, j), 0, 16);
    return {};
}

/// A window of another process showing the pattern (this binary again, on X11).
TEST(DISABLED_SelectorPattern, Show) {
    QLabel label;
    label.setWindowTitle(qEnvironmentVariable("QUILLMAR_PATTERN_TITLE"));
    label.setPixmap(QPixmap::fromImage(selectorPattern()));
    label.setContentsMargins(0, 0, 0, 0);
    label.setFixedSize(240, 160);
    label.move(300, 200);
    label.show();
    const QString stop = qEnvironmentVariable("QUILLMAR_PATTERN_STOP");
    test::waitUntil([&] { return QFile::exists(stop); }, 120000);
}

/// The program the host test starts: this binary again, on the X11 platform of the
/// private server. It opens the selector over the pattern window named in the
/// environment, drives it like a user and saves what it hands over.
class DISABLED_SelectorHostRun : public test::QuillmarTest {};
TEST_F(DISABLED_SelectorHostRun, Run) {
    Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
    Permissions permissions(Permissions::Dependencies{
        Platform::services().accessibility, Platform::services().privacy, Platform::services().workspace});
    PermissionGuide::shared().setPermissions(&permissions);
    const QString title = qEnvironmentVariable("QUILLMAR_PATTERN_TITLE");
    const QString out = qEnvironmentVariable("QUILLMAR_SELECTOR_OUT");
    const QString how = qEnvironmentVariable("QUILLMAR_SELECTOR_HOW");
    std::optional<ScreenWindow> window;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const ScreenWindow& w : CaptureEngine::windows())
                if (w.title == title) return (window = w), true;
            return false;
        },
        30000));
    auto& settings = CaptureSettings::shared();
    settings.includeShadow.set(false);
    settings.includeCursor.set(false);
    settings.freezeScreen.set(how != u"live"_s);
    CaptureSelector selector;
    std::optional<SelectorOutcome> outcome;
    selector.begin({{CaptureMode::area, CaptureMode::window},
                    how == u"window"_s ? CaptureMode::window : CaptureMode::area,
                    [&](const SelectorOutcome& o) { outcome = o; }});
    ASSERT_TRUE(test::waitUntil([&] { return selector.isActive(); }, 5000));
    SelectorView* view = selector.views().front();
    ASSERT_TRUE(
        test::waitUntil([&] { return view->isVisible() && view->windowHandle()->isExposed(); }, 5000));
    // The overlay covers the display from its origin: its points are the screen's.
    const QPoint origin = (window->frame.topLeft() - QPointF(view->geometry().topLeft())).toPoint();
    if (how == u"window"_s) {
        const QPoint middle = origin + QPoint(120, 80);
        QTest::mouseMove(view, middle);
        ASSERT_TRUE(selector.hoveredWindow());
        QTest::mouseClick(view, Qt::LeftButton, {}, middle);
    } else {
        // 100 × 60 points from (20, 30) inside the pattern.
        const QPoint from = origin + QPoint(20, 30);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, from + QPoint(50, 30));
        QTest::mouseMove(view, from + QPoint(100, 60));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(100, 60));
    }
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 5000));
    ASSERT_EQ(outcome->kind, SelectorOutcome::Kind::image);
    ASSERT_TRUE(outcome->image.save(out));
    PermissionGuide::shared().setPermissions(nullptr);
}

/// The selector on a private X server with openbox and a window showing a known
/// pattern: what it hands over equals that window's pixels, or the dragged part
/// of the screen, frozen and live (the live picture is taken once the overlay is
/// unmapped, so it never shows the overlay).
class SelectorHostTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        for (const char* tool : {"Xvfb", "openbox", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_display = test::startPrivateX(m_xvfb);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"DISPLAY"_s, m_display);
        m_env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        ASSERT_TRUE(test::startWindowManager(m_wm, m_env, {}, true)) << "openbox never managed the screen";
        ASSERT_TRUE(m_folder.isValid());
        m_title = u"pattern-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QProcessEnvironment env = m_env;
        env.insert(u"QUILLMAR_PATTERN_TITLE"_s, m_title);
        env.insert(u"QUILLMAR_PATTERN_STOP"_s, m_folder.filePath(u"stop"_s));
        m_viewer.setProcessEnvironment(env);
        m_viewer.start(
            QCoreApplication::applicationFilePath(),
            {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=DISABLED_SelectorPattern.Show"_s});
        ASSERT_TRUE(m_viewer.waitForStarted(test::scaled(5000)));
    }
    void TearDown() override {
        QFile stop(m_folder.filePath(u"stop"_s));
        if (stop.open(QIODevice::WriteOnly)) stop.close();
        m_viewer.waitForFinished(test::scaled(5000));
        for (QProcess* p : {&m_viewer, &m_wm, &m_xvfb})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) p->kill(), p->waitForFinished();
            }
        QuillmarTest::TearDown();
    }
    /// Runs the selector in its own X11 process and returns what it saved.
    QImage select(const QString& how) {
        const QString out = m_folder.filePath(how + u".png"_s);
        QProcess run;
        QProcessEnvironment env = m_env;
        env.insert(u"QUILLMAR_PATTERN_TITLE"_s, m_title);
        env.insert(u"QUILLMAR_SELECTOR_OUT"_s, out);
        env.insert(u"QUILLMAR_SELECTOR_HOW"_s, how);
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=DISABLED_SelectorHostRun.Run"_s});
        if (!run.waitForFinished(test::scaled(60000))) run.kill(), run.waitForFinished();
        m_log = QString::fromUtf8(run.readAll());
        return QImage(out);
    }

    QProcess m_xvfb, m_wm, m_viewer;
    QProcessEnvironment m_env;
    QString m_display, m_title, m_log;
    QTemporaryDir m_folder;
};

TEST_F(SelectorHostTest, CapturesEqualTheWindowAndTheDraggedRegion) {
    const QImage pattern = selectorPattern();
    // The window capture is the pattern: the client area, without the frame openbox draws.
    const QImage window = select(u"window"_s);
    ASSERT_FALSE(window.isNull()) << "the selector handed nothing over:\n" << m_log.toStdString();
    EXPECT_EQ(selectorDifference(window, pattern), QString());

    // The drag starts 20, 30 points from the window's client area, so it covers the pattern from there on.
    const QImage expected = pattern.copy(20, 30, 100, 60);
    for (const QString& how : {u"frozen"_s, u"live"_s}) {
        SCOPED_TRACE(how.toStdString());
        const QImage got = select(how);
        ASSERT_FALSE(got.isNull()) << "the selector handed nothing over:\n" << m_log.toStdString();
        EXPECT_EQ(selectorDifference(got, expected), QString());
    }
}

}  // namespace
}  // namespace quillmar
