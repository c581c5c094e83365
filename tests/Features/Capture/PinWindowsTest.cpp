#include "Features/Capture/Pin/PinWindows.h"
#include "support/QuillmarTest.h"

#include <QMenu>

using namespace quillmar;

namespace {

class PinWindowsTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        PinWindows::shared().closeAll();
        test::QuillmarTest::TearDown();
    }
    PinPanel* pinOf(QSize pixels, double scale = 1) {
        QImage image(pixels, QImage::Format_ARGB32);
        image.fill(Qt::darkYellow);
        return PinWindows::shared().pin(image, scale, QStringLiteral("Pin"));
    }
};

}  // namespace

TEST(PinFrameTest, SizeAndCascade) {
    const QRect visible(0, 0, 1440, 875);
    struct Case {
        const char* what;
        QSize pixels;
        double scale;
        int created;
        QRect frame;
    };
    const Case cases[] = {
        // Natural 2000 × 1500; f = 0.55 × 875 ÷ 2000 ≈ 0.2406.
        {"large image shrinks", {4000, 3000}, 2, 0, QRect(479, 257, 481, 361)},
        {"small image gets the minimum on each side", {40, 30}, 1, 0, QRect(675, 408, 90, 60)},
        {"fifth pin is 104 right and down", {40, 30}, 1, 4, QRect(779, 512, 90, 60)},
        {"sixth pin starts at the centre again", {40, 30}, 1, 5, QRect(675, 408, 90, 60)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PinWindows::frameFor(c.pixels, c.scale, visible, c.created), c.frame) << c.what;
}

TEST_F(PinWindowsTest, ClosingRunsItsHandlerOnce) {
    PinPanel* pin = pinOf({200, 150});
    ASSERT_TRUE(pin);
    int closes = 0;
    auto original = pin->onClose;
    pin->onClose = [&, original] {
        ++closes;
        original();
    };
    pin->closePin();
    pin->closePin();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(PinWindows::shared().pins().empty());
}

TEST_F(PinWindowsTest, ClickThroughAndOpacity) {
    struct Case {
        double start, on, off;
    };
    for (const Case& c : {Case{1.0, 0.7, 0.85}, Case{0.5, 0.5, 0.85}}) {
        PinPanel* pin = pinOf({200, 150});
        ASSERT_TRUE(test::waitUntil([&] { return pin->windowOpacity() > 0.99; }));
        pin->setWindowOpacity(c.start);
        pin->setClickThrough(true);
        EXPECT_NEAR(pin->windowOpacity(), c.on, 0.01);
        EXPECT_TRUE(PinWindows::shared().hasClickThroughMonitor());
        pin->setClickThrough(false);
        EXPECT_NEAR(pin->windowOpacity(), c.off, 0.01);
        EXPECT_FALSE(PinWindows::shared().hasClickThroughMonitor());
        pin->closePin();
    }

    // The opacity submenu checks the item within 0.02 of the pin's alpha.
    PinPanel* pin = pinOf({200, 150});
    ASSERT_TRUE(test::waitUntil([&] { return pin->windowOpacity() > 0.99; }));
    auto checked = [&](double alpha) {
        pin->setWindowOpacity(alpha);
        QMenu menu;
        pin->fillMenu(menu);
        QStringList out;
        for (QAction* a : menu.actions())
            if (a->menu())
                for (QAction* item : a->menu()->actions())
                    if (item->isChecked()) out << item->text();
        return out;
    };
    EXPECT_EQ(checked(0.7), QStringList{QStringLiteral("70%")});
    EXPECT_EQ(checked(0.6), QStringList{});
}

TEST_F(PinWindowsTest, AltClickTurnsOffOnlyTheNewestPinUnderThePointer) {
    PinPanel* older = pinOf({300, 200});
    PinPanel* newer = pinOf({300, 200});
    older->setClickThrough(true);
    newer->setClickThrough(true);
    ASSERT_TRUE(older->frameGeometry().intersects(newer->frameGeometry()));
    const QPoint common = older->frameGeometry().intersected(newer->frameGeometry()).center();
    EXPECT_TRUE(PinWindows::shared().optionClick(common));
    EXPECT_FALSE(newer->isClickThrough());
    EXPECT_TRUE(older->isClickThrough());
    EXPECT_FALSE(PinWindows::shared().optionClick(QPoint(-5000, -5000)));
}

TEST_F(PinWindowsTest, KeysMoveAndClose) {
    PinPanel* pin = pinOf({200, 150});
    const QPoint start = pin->pos();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QPoint moved;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::ShiftModifier, {-12, 0}},
        {Qt::Key_Up, Qt::ControlModifier, {0, -1}},
        {Qt::Key_Right, Qt::NoModifier, {1, 0}},
        {Qt::Key_Down, Qt::ShiftModifier, {0, 12}},
    };
    QPoint expected = start;
    for (const Case& c : cases) {
        EXPECT_TRUE(pin->handleKey(c.key, c.modifiers));
        expected += c.moved;
        EXPECT_EQ(pin->pos(), expected);
    }
    EXPECT_FALSE(pin->handleKey(Qt::Key_A, Qt::NoModifier));
    EXPECT_TRUE(pin->handleKey(Qt::Key_W, Qt::ControlModifier));
    EXPECT_TRUE(PinWindows::shared().pins().empty());
}

TEST_F(PinWindowsTest, SmallPinsHideTheirControls) {
    PinPanel* small = pinOf({100, 60});
    PinPanel* large = pinOf({400, 300});
    EXPECT_FALSE(small->contentView()->controls()->isVisibleTo(small));
    EXPECT_TRUE(large->contentView()->controls()->isVisibleTo(large));
}
