#include "Core/Permissions.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/PermissionGuide.h"
#include "Features/Capture/Selector/CaptureSelector.h"
#include "Features/Capture/Selector/SelectorView.h"
#include "Platform/Platform.h"
#include "support/PrivateX.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// Every pixel differs from its neighbours, so an offset of one shows.
QImage pattern() {
    QImage image(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y, (x * 7 + y * 3) % 256));
    return image;
}

/// The first pixel where two images differ, as text; empty when they are equal.
QString difference(const QImage& a, const QImage& b) {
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

/// The selector on the real X facilities of a private server with openbox and a
/// window showing a known pattern. The overlay itself is driven with Qt's test
/// events; the pictures come from the X server.
class SelectorHostTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        for (const char* tool : {"Xvfb", "openbox", "display"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        m_oldDisplay = qgetenv("DISPLAY");
        m_display = test::startPrivateX(m_xvfb);
        ASSERT_FALSE(m_display.isEmpty()) << "no private X server";
        qputenv("DISPLAY", m_display.toUtf8());
        m_wm.start(u"openbox"_s, {u"--sm-disable"_s});
        Platform::install(Platform::hostServices(std::make_shared<SimMachine>()));
        m_permissions = std::make_unique<Permissions>(
            Permissions::Dependencies{Platform::services().accessibility, Platform::services().privacy,
                                      Platform::services().workspace});
        PermissionGuide::shared().setPermissions(m_permissions.get());

        ASSERT_TRUE(m_folder.isValid());
        const QString file = m_folder.filePath(u"pattern.png"_s);
        ASSERT_TRUE(pattern().save(file));
        m_title = u"quillmar-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
        m_viewer.start(u"display"_s, {u"-title"_s, m_title, u"-geometry"_s, u"+300+200"_s, file});
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const ScreenWindow& w : CaptureEngine::windows())
                    if (w.title == m_title && w.frame.size() == QSizeF(240, 160)) return (m_window = w), true;
                return false;
            },
            10000))
            << "the pattern window did not show";
        // The window settles where openbox puts it, and paints.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                auto shot = CaptureEngine::capture(m_window.id);
                return shot && difference(shot.snapshot->image, pattern()).isEmpty();
            },
            10000));
        m_selector = std::make_unique<CaptureSelector>();
    }
    void TearDown() override {
        m_selector.reset();
        PermissionGuide::shared().setPermissions(nullptr);
        m_permissions.reset();
        Platform::install(Platform::simulatedServices(std::make_shared<SimMachine>()));
        for (QProcess* p : {&m_viewer, &m_wm, &m_xvfb})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) p->kill(), p->waitForFinished();
            }
        if (!m_oldDisplay.isNull()) qputenv("DISPLAY", m_oldDisplay);
        QuillmarTest::TearDown();
    }
    SelectorView* begin(CaptureMode mode) {
        m_selector->begin({{CaptureMode::area, CaptureMode::window}, mode, [this](const SelectorOutcome& o) {
                               m_outcomes.push_back(o);
                           }});
        if (!test::waitUntil([&] { return m_selector->isActive(); }, 5000)) return nullptr;
        return m_selector->views().empty() ? nullptr : m_selector->views().front();
    }

    QProcess m_xvfb, m_wm, m_viewer;
    QByteArray m_oldDisplay;
    QString m_display, m_title;
    QTemporaryDir m_folder;
    ScreenWindow m_window;
    std::unique_ptr<Permissions> m_permissions;
    std::unique_ptr<CaptureSelector> m_selector;
    std::vector<SelectorOutcome> m_outcomes;
};

TEST_F(SelectorHostTest, AClickedWindowIsCapturedWithItsOwnPixels) {
    CaptureSettings::shared().includeShadow.set(false);
    SelectorView* view = begin(CaptureMode::window);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->geometry(), QRect(0, 0, 1440, 900));
    // The overlay covers the display at its origin: its points are the screen's.
    const QPoint middle = m_window.frame.center().toPoint();
    QTest::mouseMove(view, middle);
    ASSERT_TRUE(m_selector->hoveredWindow());
    EXPECT_EQ(m_selector->hoveredWindow()->id, m_window.id);
    EXPECT_EQ(view->hole(), QRectF(m_window.frame.x(), 900 - m_window.frame.bottom(), 240, 160));
    QTest::mouseClick(view, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(test::waitUntil([&] { return !m_outcomes.empty(); }, 5000));
    const SelectorOutcome& o = m_outcomes.front();
    ASSERT_EQ(o.kind, SelectorOutcome::Kind::image);
    EXPECT_EQ(o.imageKind, CaptureMode::window);
    EXPECT_EQ(difference(o.image, pattern()), QString());
}

TEST_F(SelectorHostTest, ADraggedRegionEqualsThatPartOfTheScreenFrozenAndLive) {
    for (bool frozen : {true, false}) {
        SCOPED_TRACE(frozen ? "frozen" : "live");
        CaptureSettings::shared().freezeScreen.set(frozen);
        m_outcomes.clear();
        SelectorView* view = begin(CaptureMode::area);
        ASSERT_NE(view, nullptr);
        // 100 × 60 points from (20, 30) inside the pattern.
        const QPoint from = m_window.frame.topLeft().toPoint() + QPoint(20, 30);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, from + QPoint(50, 30));
        QTest::mouseMove(view, from + QPoint(100, 60));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(100, 60));
        ASSERT_TRUE(test::waitUntil([&] { return !m_outcomes.empty(); }, 5000));
        const SelectorOutcome& o = m_outcomes.front();
        ASSERT_EQ(o.kind, SelectorOutcome::Kind::image);
        EXPECT_EQ(o.imageKind, CaptureMode::area);
        EXPECT_EQ(difference(o.image, pattern().copy(20, 30, 100, 60)), QString());
    }
}

}  // namespace
}  // namespace quillmar
