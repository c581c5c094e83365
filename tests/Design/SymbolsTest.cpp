#include "Core/FeatureID.h"
#include "Design/Symbols.h"
#include "DesignFixture.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {
// Opaque pixels of a symbol drawn on a transparent square.
int inkOf(const QString& name, int size = 32) {
    const QImage image = Symbols::pixmap(name, size, Qt::black).toImage();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 40;
    return ink;
}
}  // namespace

class SymbolsTest : public test::DesignTest {
protected:
    void TearDown() override {
        Symbols::reloadFontForTesting(
            u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s);
        test::DesignTest::TearDown();
    }
};

TEST_F(SymbolsTest, EveryCatalogueSymbolHasAGlyphInTheFont) {
    ASSERT_TRUE(Symbols::fontAvailable());
    QStringList needed;
    for (FeatureID id : FeatureCatalog::allFeatures()) needed << symbol(id);
    for (FeatureCategory c : FeatureCatalog::allCategories()) needed << symbol(c);
    needed << u"magnifyingglass"_s << u"xmark.circle.fill"_s;
    for (const QString& name : needed) EXPECT_TRUE(Symbols::has(name)) << name.toStdString();

    QFontMetricsF metrics(Symbols::font(20));
    for (const QString& name : Symbols::names()) {
        const char32_t cp = *Symbols::codepoint(name);
        EXPECT_TRUE(metrics.inFontUcs4(cp)) << name.toStdString();
        EXPECT_GT(inkOf(name), 20) << name.toStdString();
    }
}

TEST_F(SymbolsTest, UnknownNamesAndAMissingFontDrawTheNeutralPlaceholder) {
    EXPECT_FALSE(Symbols::has(u"no.such.symbol"_s));
    const int placeholder = inkOf(u"no.such.symbol"_s);
    EXPECT_GT(placeholder, 10);
    EXPECT_NE(inkOf(u"trash"_s), placeholder);

    Symbols::reloadFontForTesting(u"/nonexistent/font.ttf"_s);
    EXPECT_FALSE(Symbols::fontAvailable());
    EXPECT_EQ(inkOf(u"trash"_s), placeholder);
    EXPECT_FALSE(Symbols::icon(u"trash"_s, 16, Qt::black).isNull());
}

TEST_F(SymbolsTest, GlyphsAreTintedLikeText) {
    const QImage image = Symbols::pixmap(u"mic"_s, 32, QColor(255, 0, 0)).toImage();
    bool sawRed = false;
    for (int y = 0; y < image.height() && !sawRed; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                EXPECT_EQ(c.red(), 255);
                EXPECT_EQ(c.green(), 0);
                sawRed = true;
                break;
            }
        }
    EXPECT_TRUE(sawRed);
}
