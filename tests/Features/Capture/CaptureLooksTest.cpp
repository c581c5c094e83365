#include "Design/Theme.h"
#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/Pin/PinWindows.h"
#include "Features/Capture/Recents/RecentCapturesPalette.h"
#include "Features/Capture/Thumbnail/ThumbnailView.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QGraphicsEffect>
#include <QPainter>

using namespace quillmar;

namespace {

/// A screenshot-like picture: a window with a title bar and a few text lines.
QImage sampleShot(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(70, 110, 170));
    QPainter p(&image);
    p.fillRect(QRect(size.width() / 10, size.height() / 8, size.width() * 8 / 10, size.height() * 3 / 4),
               Qt::white);
    p.fillRect(QRect(size.width() / 10, size.height() / 8, size.width() * 8 / 10, size.height() / 12),
               QColor(230, 230, 235));
    p.setPen(QColor(40, 40, 40));
    QFont font;
    font.setPixelSize(std::max(10, size.height() / 18));
    p.setFont(font);
    for (int i = 0; i < 5; ++i)
        p.drawText(size.width() / 7, size.height() / 3 + i * size.height() / 10,
                   QStringLiteral("Line %1 of the captured page").arg(i + 1));
    return image;
}

/// Paints `widget` over the panel background of the appearance and saves it.
void render(QWidget& widget, const QString& name, bool dark) {
    QCoreApplication::processEvents();
    QWidget frame;
    test::paintAsPanel(frame, dark);
    frame.resize(widget.size() + QSize(40, 40));
    QPixmap canvas(frame.size());
    frame.render(&canvas);
    {
        QPainter painter(&canvas);
        widget.render(&painter, QPoint(20, 20), QRegion(), QWidget::DrawChildren);
    }
    QDir().mkpath(test::outputDirectory());
    EXPECT_TRUE(canvas.save(test::outputDirectory() +
                            QStringLiteral("/%1-%2.png").arg(name, dark ? "dark" : "light")));
}

class CaptureLooksTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        Theme::setDarkOverride(std::nullopt);
        PinWindows::shared().closeAll();
        test::QuillmarTest::TearDown();
    }
    QObject owner;
};

}  // namespace

TEST_F(CaptureLooksTest, ThumbnailPinAndPaletteInBothAppearances) {
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        const QImage shot = sampleShot({1280, 800});
        auto* item = new CaptureItem(CaptureItem::Content::fromImage(shot, 2), CaptureMode::area,
                                     std::nullopt, QStringLiteral("Screenshot"), &owner);
        QPixmap poster =
            QPixmap::fromImage(shot.scaled(640, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        poster.setDevicePixelRatio(1);
        item->setPoster(poster);
        ThumbnailView view(item, {});
        view.resize(view.sizeHint());
        view.setHovering(true);
        EXPECT_TRUE(view.actionBar()->isVisibleTo(&view));
        EXPECT_EQ(view.size(), QSize(248 + 32, 155 + 32));
        render(view, QStringLiteral("capture-thumbnail"), dark);

        PinPanel* pin = PinWindows::shared().pin(shot, 2, QStringLiteral("Pinned"));
        ASSERT_TRUE(pin);
        pin->contentView()->controls()->graphicsEffect()->setEnabled(false);  // as while hovered
        render(*pin, QStringLiteral("capture-pin"), dark);
        pin->closePin();

        RecentCaptures store(root() + QStringLiteral("/Recent Captures"));
        RecentCapturesView palette(store, [] {});
        palette.adjustSize();
        palette.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(palette.showsEmptyState());
        EXPECT_FALSE(palette.clearButton()->isVisibleTo(&palette));
        EXPECT_EQ(test::clippedTexts(&palette), QStringList());
        render(palette, QStringLiteral("capture-recents-empty"), dark);

        for (int i = 0; i < 4; ++i)
            store.add(new CaptureItem(CaptureItem::Content::fromImage(sampleShot({640 + 80 * i, 400}), 1),
                                      CaptureMode::area, std::nullopt, QStringLiteral("Shot %1").arg(i),
                                      &owner));
        ASSERT_TRUE(test::waitUntil([&] { return palette.tiles().size() == 4; }));
        ASSERT_TRUE(test::waitUntil([&] {
            const auto tiles = palette.tiles();
            return std::all_of(tiles.begin(), tiles.end(), [](RecentTile* t) { return t->hasPoster(); });
        }));
        palette.adjustSize();
        EXPECT_TRUE(palette.clearButton()->isVisibleTo(&palette));
        render(palette, QStringLiteral("capture-recents"), dark);
        store.clear();
        store.drain();
    }
}
