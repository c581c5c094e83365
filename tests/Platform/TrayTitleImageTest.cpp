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
