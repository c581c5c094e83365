#include "Features/Capture/Scroll/ScrollingCapture.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/ScreenCapture/SimScreenCapture.h"
#include "support/QuillmarTest.h"

#include <QPainter>

using namespace quillmar;
using Hint = ScrollingCapture::Hint;

namespace {

/// A long page of numbered lines with a ruler down its left edge.
QImage longPage(int width, int height) {
    QImage page(width, height, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter p(&page);
    for (int y = 0; y < height; ++y) p.fillRect(0, y, 8, 1, QColor(y % 256, (y / 256) * 30 % 256, 90));
    QFont font;
    font.setPixelSize(13);
    p.setFont(font);
    for (int line = 0; line * 20 < height; ++line)
        p.drawText(20, 16 + line * 20, QStringLiteral("Row %1 · %2").arg(line).arg(line * 7919 % 997));
    return page;
}

class ScrollingCaptureTest : public test::QuillmarTest {
protected:
    /// The simulated display shows `page` scrolled down by `offset` rows inside the area.
    void showPage(int offset) {
        QImage screen(1440, 900, QImage::Format_ARGB32_Premultiplied);
        screen.fill(Qt::darkGray);
        QPainter(&screen).drawImage(area.topLeft(),
                                    page.copy(0, offset, int(area.width()), int(area.height())));
        auto displays = machine().screenCapture().simulatedDisplays();
        displays.front().image = screen;
        machine().screenCapture().setDisplays(displays);
    }

    QImage page = longPage(300, 1400);
    QRect area{200, 150, 300, 240};
    ScrollingCapture session;
    std::optional<QImage> delivered;
};

}  // namespace

TEST_F(ScrollingCaptureTest, AutoScrollStitchesTheWholePage) {
    session.deliver = [&](const QImage& image, double, const std::optional<QString>&) { delivered = image; };
    const quint32 display = machine().screenCapture().simulatedDisplays().front().display.displayID;
    showPage(0);
    session.start(display, QRectF(area));
    EXPECT_TRUE(session.isActive());
    session.setAutoScroll(true);
    // Each posted wheel click scrolls the page 30 rows, until its end.
    const int maxOffset = page.height() - area.height();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            int clicks = 0;
            for (const auto& e : machine().events().posted())
                if (e->type == Platform::EventType::scrollWheel) clicks -= int(e->scrollDeltaY);
            showPage(std::min(clicks * 15, maxOffset));
            return delivered.has_value();
        },
        30000));
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(delivered->height(), page.height());
    EXPECT_EQ(delivered->convertToFormat(QImage::Format_ARGB32_Premultiplied),
              page.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST_F(ScrollingCaptureTest, DoneDeliversAndCancelDeliversNothing) {
    int deliveries = 0;
    session.deliver = [&](const QImage& image, double, const std::optional<QString>&) {
        delivered = image;
        ++deliveries;
    };
    const quint32 display = machine().screenCapture().simulatedDisplays().front().display.displayID;
    showPage(0);
    session.start(display, QRectF(area));
    session.start(display, QRectF(0, 0, 10, 10));  // ignored while running
    EXPECT_EQ(session.hint(), Hint::start);
    ASSERT_TRUE(test::waitUntil([&] { return session.capturedHeight() == area.height(); }));
    showPage(100);
    ASSERT_TRUE(test::waitUntil([&] { return session.capturedHeight() == area.height() + 100; }));
    EXPECT_EQ(session.hint(), Hint::capturing);
    EXPECT_EQ(ScrollingCapture::title(session.hint(), session.capturedHeight()),
              QStringLiteral("340 pt captured"));
    session.finish();
    EXPECT_TRUE(session.isFinishing());
    ASSERT_TRUE(test::waitUntil([&] { return deliveries == 1; }));
    EXPECT_EQ(delivered->height(), area.height() + 100);

    session.start(display, QRectF(area));
    session.cancel();
    EXPECT_FALSE(session.isActive());
    session.finish();  // ignored while idle
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 1);
}

TEST_F(ScrollingCaptureTest, AGoneDisplayStopsTheSession) {
    session.start(987654, QRectF(area));
    ASSERT_TRUE(test::waitUntil([&] { return !session.isActive(); }));
}

TEST(ScrollingCaptureControlsTest, BarPlacement) {
    const QRectF visible(0, 25, 1440, 875);
    const QSizeF bar(420, 60);
    struct Case {
        const char* what;
        QRectF area;
        QPointF topLeft;
    };
    const Case cases[] = {
        {"below the area", {300, 100, 400, 300}, {290, 410}},
        {"above an area near the bottom", {300, 600, 400, 290}, {290, 530}},
        {"inside an area that fills the screen", {0, 25, 1440, 875}, {510, 828}},
        {"8 points inside at the left", {0, 100, 100, 100}, {8, 210}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollingCapture::controlsFrame(c.area, bar, visible).topLeft(), c.topLeft) << c.what;
}
