#include "Platform/StatusBar/TrayImage.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <QPixmap>

using namespace quillmar::Platform;

namespace {

/// Whether the pixel is the mark's orange.
bool orange(const QColor& c) { return c.alpha() > 200 && c.red() > 200 && c.green() > 100 && c.blue() < 80; }

/// A glyph like ours in `ink`: a stroke from the lower left to the upper right of 18 × 18.
QIcon glyph(const QColor& ink) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2));
    p.drawLine(QPointF(2.5, 16), QPointF(15, 2.5));
    return QIcon(pixmap);
}

}  // namespace

// Trays draw icons 16 to 24 pixels square, where no title reads: the icon stays whole, and a live
// title adds only a mark in the corner its glyph leaves free.
TEST(TrayImage, TheIconStaysWholeAndALiveTitleAddsAMarkInItsCorner) {
    const QIcon icon = glyph(Qt::white);
    for (int side : {16, 22, 24, 48}) {
        SCOPED_TRACE(side);
        const QImage plain = trayIconImage(icon, false, side);
        const QImage live = trayIconImage(icon, true, side);
        ASSERT_EQ(plain.size(), QSize(side, side));
        ASSERT_EQ(live.size(), QSize(side, side));
        int glyphPixels = 0, kept = 0, marked = 0, markedOutside = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const QColor before = plain.pixelColor(x, y), after = live.pixelColor(x, y);
                EXPECT_FALSE(orange(before)) << "no mark without a title";
                if (before.alpha() > 200) {
                    ++glyphPixels;
                    if (after == before) ++kept;
                }
                if (orange(after)) {
                    ++marked;
                    if (x < side / 2 || y < side / 2) ++markedOutside;
                }
            }
        EXPECT_GT(glyphPixels, 10) << "the glyph is drawn";
        EXPECT_GE(kept, glyphPixels * 9 / 10) << "the mark covers the glyph";
        EXPECT_GE(marked, 4) << "the mark is too small to see";
        EXPECT_EQ(markedOutside, 0) << "the mark leaves its corner";
        // For a person to look at.
        live.scaled(side * 4, side * 4)
            .save(quillmar::test::outputDirectory() + QStringLiteral("/tray-icon-live-%1.png").arg(side));
    }
}

// The ink follows the tray: what shows around the icon's ink decides, the icon's own pixels
// and their soft edge never do; a tray's stated foreground decides where pixels cannot.
TEST(TrayImage, TheTraysLightnessIsReadAroundTheIconsInk) {
    // The icon: a dark glyph with its mark on a clear square, as drawn for a light tray.
    const QImage drawn = trayIconImage(glyph(QColor(29, 29, 31)), true, 22);
    int dark = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x)
            if (drawn.pixelColor(x, y).alpha() > 200 && drawn.pixelColor(x, y).lightness() < 80) ++dark;
    EXPECT_GT(dark, 6) << "dark ink is drawn dark";

    const auto onTray = [&](const QColor& tray) {
        QImage screen(22, 22, QImage::Format_RGB32);
        screen.fill(tray);
        QPainter(&screen).drawImage(0, 0, drawn);
        return screen;
    };
    struct Case {
        QColor tray;
        std::optional<bool> light;
    } cases[] = {
        {QColor(246, 246, 246), true}, {QColor(30, 30, 34), false}, {QColor(0x3c, 0x5a, 0x9a), false}};
    for (const Case& c : cases)
        EXPECT_EQ(trayLooksLight(onTray(c.tray), drawn), c.light) << c.tray.name().toStdString();
    // Light ink on a white tray still reads the tray, not the ink.
    const QImage light = trayIconImage(glyph(QColor(245, 245, 247)), true, 22);
    QImage white(22, 22, QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter(&white).drawImage(0, 0, light);
    EXPECT_EQ(trayLooksLight(white, light), true);

    // Nothing of the tray shows, or the pictures differ: no answer.
    QImage full(22, 22, QImage::Format_ARGB32);
    full.fill(Qt::black);
    EXPECT_EQ(trayLooksLight(onTray(Qt::white), full), std::nullopt);
    EXPECT_EQ(trayLooksLight(QImage(24, 24, QImage::Format_RGB32), drawn), std::nullopt);

    // _NET_SYSTEM_TRAY_COLORS: a dark foreground is a light tray's.
    EXPECT_EQ(
        trayColorsAreLight({0x2e2e, 0x3434, 0x3636, 0xcccc, 0, 0, 0xf5f5, 0x7979, 0, 0x4e4e, 0x9a9a, 0x0606}),
        true);
    EXPECT_EQ(
        trayColorsAreLight({0xeeee, 0xeeee, 0xecec, 0xcccc, 0, 0, 0xf5f5, 0x7979, 0, 0x4e4e, 0x9a9a, 0x0606}),
        false);
    EXPECT_EQ(trayColorsAreLight({0xffff}), std::nullopt);
}
