#include "Platform/StatusBar/TrayTitleImage.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <QPixmap>

using namespace quillmar::Platform;

TEST(TrayTitleImage, TitlesSplitIntoAtMostTwoBalancedLines) {
    const std::vector<std::pair<QString, QStringList>> cases{
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("12:34"), {QStringLiteral("12:34")}},
        {QStringLiteral("CPU 12%"), {QStringLiteral("CPU"), QStringLiteral("12%")}},
        {QStringLiteral(" 12%  4.1 GB "), {QStringLiteral("12%"), QStringLiteral("4.1 GB")}},
        {QStringLiteral("a b c d"), {QStringLiteral("a b"), QStringLiteral("c d")}},
    };
    for (const auto& [title, lines] : cases) EXPECT_EQ(trayTitleLines(title), lines) << title.toStdString();
}

TEST(TrayTitleImage, TheTitleIsDrawnIntoTheIconWithinItsSquare) {
    QPixmap glyph(22, 22);
    glyph.fill(Qt::red);
    const QIcon icon(glyph);
    const QImage plain = trayTitleImage(icon, QString(), 22);
    EXPECT_EQ(plain.pixelColor(11, 11), QColor(Qt::red));  // no title: the icon itself

    for (const QString& title :
         {QStringLiteral("9%"), QStringLiteral("12:34"), QStringLiteral("CPU 12% MEM 48%")}) {
        const QImage image = trayTitleImage(icon, title, 22);
        ASSERT_EQ(image.size(), QSize(22, 22));
        int light = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.lightness() > 200) ++light;
                EXPECT_NE(c, QColor(Qt::red)) << "the title replaces the glyph";
            }
        EXPECT_GT(light, 6) << title.toStdString() << ": the text is visible";
        // For a person to look at, enlarged.
        trayTitleImage(icon, title, 64)
            .save(quillmar::test::outputDirectory() + QStringLiteral("/tray-title-%1.png").arg(title.size()));
    }
}

// The ink follows the tray: what shows around the icon's ink decides, the icon's own pixels
// and their soft edge never do; a tray's stated foreground decides where pixels cannot.
TEST(TrayTitleImage, TheTraysLightnessIsReadAroundTheIconsInk) {
    // The icon: a dark title on a clear square, as drawn for a light tray.
    const QImage drawn = trayTitleImage(QIcon(), QStringLiteral("12%"), 22, QColor(29, 29, 31));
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
    const QImage light = trayTitleImage(QIcon(), QStringLiteral("12%"), 22);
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
