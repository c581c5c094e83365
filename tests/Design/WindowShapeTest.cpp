#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "DesignFixture.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

using namespace quillmar;

namespace {

/// A capsule of glass inside a clear margin, like the HUDs and palettes.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF r = QRectF(rect()).adjusted(10, 10, -10, -10);
        WindowGlass::paint(p, r, r.height() / 2, false, WindowGlass::Material::clear, Theme::isDark());
    }
};

/// A translucent top-level window whose layout places a capsule in it.
std::unique_ptr<QWidget> capsuleWindow(QSize size) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Capsule);
    window->resize(size);
    return window;
}

class WindowShapeTest : public test::DesignTest {
protected:
    void SetUp() override {
        DesignTest::SetUp();
        WindowShape::install(*qApp);
    }
    void TearDown() override {
        WindowShape::setCompositedOverride(std::nullopt);
        DesignTest::TearDown();
    }
};

TEST_F(WindowShapeTest, WithoutACompositorAWindowIsCutToWhatItPaintsAndTheCutLiftsWithOne) {
    WindowShape::setCompositedOverride(false);
    auto window = capsuleWindow(QSize(200, 60));
    window->show();
    // Cut before the first frame: the clear margin and the capsule's round ends are out.
    const QRegion shape = window->mask();
    ASSERT_FALSE(shape.isEmpty());
    EXPECT_TRUE(shape.contains(QPoint(100, 30)));
    EXPECT_TRUE(shape.contains(QPoint(30, 30)));
    EXPECT_FALSE(shape.contains(QPoint(5, 30)));    // margin
    EXPECT_FALSE(shape.contains(QPoint(12, 12)));   // the round end's corner
    EXPECT_FALSE(shape.contains(QPoint(100, 55)));  // margin below

    // Grown while shown: the cut follows once the layout has placed the capsule.
    window->resize(300, 60);
    ASSERT_TRUE(test::waitUntil([&] { return window->mask().contains(QPoint(250, 30)); }));
    EXPECT_FALSE(window->mask().contains(QPoint(295, 30)));

    WindowShape::setCompositedOverride(true);
    WindowShape::refresh(window.get());
    EXPECT_TRUE(window->mask().isEmpty());
}

// Without a compositor the X server shows a partly clear pixel mixed with black: every pixel the
// declared outline of a glass capsule keeps (as the recording pill's) is opaque, so its rounded
// edge has no dark rim, light and dark.
TEST_F(WindowShapeTest, WithoutACompositorEveryPixelADeclaredOutlineKeepsIsOpaque) {
    WindowShape::setCompositedOverride(false);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setDarkOverride(dark);
        auto window = capsuleWindow(QSize(200, 60));
        const QRectF capsule(10, 10, 180, 40);
        WindowShape::setOutline(window.get(), [capsule] { return Theme::continuousRect(capsule, 20); });
        window->show();
        QCoreApplication::processEvents();
        const QRegion shape = window->mask();
        ASSERT_FALSE(shape.isEmpty());
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int partlyClear = 0;
        for (const QRect& r : shape)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) partlyClear += qAlpha(image.pixel(x, y)) < 255;
        EXPECT_EQ(partlyClear, 0);
    }
    Theme::setDarkOverride(std::nullopt);
}

// Grown while shown, a window shows its last frame until it has painted the new size; the new
// part of it is black until then. So the cut keeps to what the last frame covers, and takes the
// new shape once the window has painted it.
TEST_F(WindowShapeTest, AGrowingWindowIsCutToItsLastFrameUntilItHasPaintedTheNewOne) {
    WindowShape::setCompositedOverride(false);
    auto window = capsuleWindow(QSize(200, 60));
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return window->mask().contains(QPoint(100, 30)); }));
    window->resize(300, 60);
    // The layout has placed the capsule (the cut follows it in a queued call), but the window
    // paints only in a later turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_TRUE(window->mask().contains(QPoint(100, 30)));
    EXPECT_FALSE(window->mask().contains(QPoint(250, 30))) << "cut to a frame not painted yet";
    ASSERT_TRUE(test::waitUntil([&] { return window->mask().contains(QPoint(250, 30)); }));
    EXPECT_FALSE(window->mask().contains(QPoint(295, 30)));
}

TEST_F(WindowShapeTest, AMaskTheWindowSetItselfStaysWithACompositorAndOpaqueWindowsAreLeftAlone) {
    WindowShape::setCompositedOverride(true);
    auto own = capsuleWindow(QSize(120, 60));
    own->setMask(QRegion(0, 0, 50, 50));
    own->show();
    EXPECT_EQ(own->mask(), QRegion(0, 0, 50, 50));

    WindowShape::setCompositedOverride(false);
    QWidget opaque(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    opaque.resize(80, 40);
    opaque.show();
    EXPECT_TRUE(opaque.mask().isEmpty());
}

TEST_F(WindowShapeTest, DeclaredOutlinesCutByTheirRuleAndFollowRefresh) {
    WindowShape::setCompositedOverride(true);
    auto ring = capsuleWindow(QSize(100, 100));
    QPainterPath path;
    path.addRect(QRectF(0, 0, 100, 100));
    path.addRect(QRectF(3, 3, 94, 94));
    // Always: it is where the window takes the pointer, compositor or not; even before it shows.
    WindowShape::setOutline(
        ring.get(), [path] { return path; }, WindowShape::Cut::always);
    EXPECT_TRUE(ring->mask().contains(QPoint(1, 50)));
    EXPECT_FALSE(ring->mask().contains(QPoint(50, 50)));

    WindowShape::setCompositedOverride(false);
    auto panel = capsuleWindow(QSize(200, 100));
    double inset = 0;
    WindowShape::setOutline(panel.get(), [&] {
        QPainterPath p;
        p.addRect(QRectF(panel->rect()).adjusted(inset, inset, -inset, -inset));
        return p;
    });
    panel->show();
    EXPECT_TRUE(panel->mask().contains(QPoint(1, 1)));  // the outline, not the painted capsule
    inset = 20;
    WindowShape::refresh(panel.get());
    EXPECT_FALSE(panel->mask().contains(QPoint(10, 10)));
    EXPECT_TRUE(panel->mask().contains(QPoint(25, 25)));
}

// A declared outline is cut where its own antialiased paint covers a pixel all but a sliver: on
// every corner, fractional sizes too, no pixel inside the cut is left part clear (without a
// compositor it shows that part black: a dotted dark fringe along the curves) and no pixel painted
// opaque is cut away.
TEST_F(WindowShapeTest, ADeclaredOutlineMatchesItsPaintOnEveryCorner) {
    WindowShape::setCompositedOverride(false);
    struct Case {
        QSize size;
        double radius;
        QMarginsF inset;
    };
    const Case cases[] = {{{300, 200}, 18, {8, 8, 8, 8}},
                          {{301, 151}, 12, {0, 0, 0, 0}},
                          {{257, 97}, 20, {7.5, 3.25, 8.5, 6.75}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " r" << c.radius);
        auto window = capsuleWindow(c.size);
        WindowShape::setOutline(window.get(), WindowShape::roundedRect(window.get(), c.radius, c.inset));
        window->show();
        const QRegion cut = window->mask();
        QImage painted(c.size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        QPainter p(&painted);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Theme::continuousRect(QRectF(painted.rect()).marginsRemoved(c.inset), c.radius),
                   Qt::black);
        p.end();
        int clearInside = 0, opaqueOutside = 0;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                const int alpha = qAlpha(painted.pixel(x, y));
                if (cut.contains(QPoint(x, y)) && alpha < 224) ++clearInside;
                if (!cut.contains(QPoint(x, y)) && alpha == 255) ++opaqueOutside;
            }
        EXPECT_EQ(clearInside, 0);
        EXPECT_EQ(opaqueOutside, 0);
    }
}

// Nothing behind the glass reads through it, with a compositor as without one: no compositor
// here blurs what lies behind a window. Its rounded corners stay clear.
TEST_F(WindowShapeTest, GlassIsOpaqueInsideItsCornersWithOrWithoutACompositor) {
    const auto alphaAt = [](WindowGlass::Material material, QPoint at) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        WindowGlass::paint(p, QRectF(image.rect()), 8, false, material, false);
        p.end();
        return qAlpha(image.pixel(at));
    };
    for (bool composited : {false, true}) {
        WindowShape::setCompositedOverride(composited);
        for (auto material : {WindowGlass::Material::regular, WindowGlass::Material::clear}) {
            EXPECT_EQ(alphaAt(material, QPoint(20, 20)), 255) << composited;
            EXPECT_EQ(alphaAt(material, QPoint(20, 2)), 255) << composited;
        }
        if (composited) EXPECT_EQ(alphaAt(WindowGlass::Material::regular, QPoint(0, 0)), 0);
    }
}

}  // namespace
