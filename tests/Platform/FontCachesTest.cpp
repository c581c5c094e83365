#include "Platform/Fonts/FontCaches.h"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace quillmar::Platform {
namespace {

QImage drawn(const QFont& font, const QString& text) {
    QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// Faces dropped while a window still shows text (a live font holds its face) and while no
// font holds one: both draw the same glyphs afterwards as before, and again after a second
// release in a row.
TEST(FontCachesTest, TextDrawsTheSameAfterTheFacesAreReleased) {
    QLabel shown(QStringLiteral("Clipboard 12:45"));
    QFont bold = shown.font();
    bold.setPointSize(15);
    bold.setBold(true);
    shown.setFont(bold);
    shown.resize(240, 60);
    const QImage shownBefore = shown.grab().toImage();

    const QString text = QStringLiteral("Quick panel – ½ ✓");
    QImage unheldBefore;
    {
        QFont small;
        small.setPointSize(9);
        unheldBefore = drawn(small, text);
    }
    ASSERT_NE(unheldBefore, drawn(bold, text)) << "the two sizes must differ for the check to mean anything";

    for (int release = 1; release <= 2; ++release) {
        releaseFontCaches();
        EXPECT_EQ(shown.grab().toImage(), shownBefore) << "release " << release;
        QFont small;
        small.setPointSize(9);
        EXPECT_EQ(drawn(small, text), unheldBefore) << "release " << release;
    }
}

}  // namespace
}  // namespace quillmar::Platform
