#include "Features/Capture/CaptureItem.h"
#include "Features/Capture/CaptureOutput.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/Thumbnail/CaptureThumbnails.h"
#include "Features/Capture/Thumbnail/FileDragSource.h"
#include "Features/Capture/Thumbnail/ThumbnailView.h"
#include "support/QuillmarTest.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace quillmar;

namespace {

/// A drag source whose drag ends at once with a chosen answer.
class AnsweringDragSource : public DragSourceView {
public:
    bool accept = true;
    std::vector<QString> dragged;
    bool dragFile(const QString& path) override {
        dragged.push_back(path);
        return accept;
    }
};

class CaptureThumbnailsTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        thumbnails.dismissAll();
        // Files being written for dismissed items finish while the application still exists.
        CaptureOutput::drain();
        test::QuillmarTest::TearDown();
    }
    CaptureItem* item(const QString& name) {
        QImage image(320, 200, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        return new CaptureItem(CaptureItem::Content::fromImage(image, 1), CaptureMode::area, std::nullopt,
                               name, &owner);
    }
    QObject owner;
    CaptureThumbnails thumbnails;
};

}  // namespace

TEST(ThumbnailViewTest, ImageAreaButtonsAndCodes) {
    struct Size {
        std::optional<QSizeF> poster;
        QSize shown;
    };
    const Size sizes[] = {
        {QSizeF(100, 50), {248, 124}},  {QSizeF(2000, 100), {248, 84}}, {QSizeF(10, 10), {170, 170}},
        {QSizeF(100, 400), {150, 170}}, {std::nullopt, {248, 155}},
    };
    for (const Size& s : sizes) EXPECT_EQ(ThumbnailView::displaySize(s.poster), s.shown);

    auto helps = [](bool video, bool saved) {
        QStringList out;
        for (const ThumbnailBarItem& b : ThumbnailView::barItems(video, saved))
            out << b.symbol + ":" + b.help;
        return out;
    };
    EXPECT_EQ(helps(false, false),
              QStringList({"doc.on.doc:Copy", "arrow.down.doc:Save", "pencil.tip.crop.circle:Annotate",
                           "pin:Pin to screen", "square.and.arrow.up:Share", "trash:Discard"}));
    EXPECT_EQ(helps(false, true).mid(1, 1), QStringList{"folder:Show in Files"});
    EXPECT_EQ(helps(false, true).last(), QStringLiteral("trash:Move to Trash"));
    EXPECT_EQ(helps(true, false),
              QStringList({"scissors:Trim and export", "doc.on.doc:Copy", "folder:Show in Files",
                           "square.and.arrow.up:Share", "trash:Discard"}));

    EXPECT_EQ(ThumbnailView::codeTitle(QStringLiteral(" https://example.com/a ")),
              QStringLiteral("Open link"));
    EXPECT_EQ(ThumbnailView::codeTitle(QStringLiteral("WIFI:S:home;;")), QStringLiteral("Copy code"));
}

TEST(FileDragSourceTest, FourPointsIsAClickAndMoreIsADrag) {
    EXPECT_EQ(DragSourceView::dragSize({1000, 500}), QSizeF(160, 80));
    EXPECT_EQ(DragSourceView::dragSize({100, 50}), QSizeF(100, 50));

    struct Case {
        QPoint move;
        bool accept;
        int clicks;
        std::vector<bool> ends;
    };
    const Case cases[] = {
        {{4, 0}, true, 1, {}},
        {{0, 5}, true, 0, {true}},
        {{5, 0}, false, 0, {false}},
    };
    for (const Case& c : cases) {
        AnsweringDragSource source;
        source.resize(200, 120);
        source.accept = c.accept;
        source.file = [] { return std::optional<QString>(QStringLiteral("/tmp/shot.png")); };
        int clicks = 0;
        std::vector<bool> ends;
        source.onClick = [&] { ++clicks; };
        source.onEnd = [&](bool accepted) { ends.push_back(accepted); };
        QTest::mousePress(&source, Qt::LeftButton, {}, QPoint(50, 50));
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 50) + c.move, QPointF(50, 50) + c.move, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&source, &move);
        QTest::mouseRelease(&source, Qt::LeftButton, {}, QPoint(50, 50) + c.move);
        EXPECT_EQ(clicks, c.clicks) << c.move.x() << "," << c.move.y();
        EXPECT_EQ(ends, c.ends);
    }
    // Without a file the press stays a click.
    AnsweringDragSource none;
    none.resize(100, 100);
    int clicks = 0;
    none.onClick = [&] { ++clicks; };
    QTest::mousePress(&none, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), QPointF(40, 40), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&none, &move);
    QTest::mouseRelease(&none, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(none.dragged.empty());
}

TEST_F(CaptureThumbnailsTest, StackOfFourInTheCorner) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect visible = screen->availableGeometry();
    std::vector<CaptureItem*> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(item(QStringLiteral("Shot %1").arg(i)));
        thumbnails.show(items.back());
    }
    ASSERT_EQ(thumbnails.entries().size(), 4u);
    EXPECT_EQ(thumbnails.entries().front()->item, items[4]);
    EXPECT_EQ(thumbnails.entries().back()->item, items[1]);  // the oldest went at once

    // Bottom right: 14 points from the edges, each further one a panel height and 10 up.
    const QSize size = thumbnails.entries()[0]->panel->size();
    struct Case {
        ScreenCorner corner;
        int position;
        QPoint topLeft;
    };
    const int right = visible.x() + visible.width() - size.width() - 14;
    const int bottom = visible.y() + visible.height() - size.height() - 14;
    const Case cases[] = {
        {ScreenCorner::bottomRight, 0, {right, bottom}},
        {ScreenCorner::bottomRight, 2, {right, bottom - 2 * (size.height() + 10)}},
        {ScreenCorner::topLeft, 1, {visible.x() + 14, visible.y() + 14 + size.height() + 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbnails.frame(c.position, size, c.corner, visible).topLeft(), c.topLeft) << c.position;

    // Closing the front one closes the stack up towards the corner.
    CaptureThumbnails::Entry* front = thumbnails.entries()[0].get();
    thumbnails.actions(front).close();
    ASSERT_EQ(thumbnails.entries().size(), 3u);
    ASSERT_TRUE(
        test::waitUntil([&] { return thumbnails.entries()[0]->panel->pos() == QPoint(right, bottom); }));
}

TEST_F(CaptureThumbnailsTest, HoldsKeepAThumbnailAndTheTimerRestarts) {
    defaults().set(QStringLiteral("capture.thumbnailSeconds"), 0.0);
    defaults().set(QStringLiteral("capture.thumbnailCorner"), QStringLiteral("middle"));
    EXPECT_EQ(CaptureThumbnails::displayMs(), 2000);
    EXPECT_EQ(CaptureThumbnails::corner(), ScreenCorner::bottomRight);

    thumbnails.show(item(QStringLiteral("Held")));
    CaptureThumbnails::Entry* entry = thumbnails.entries().front().get();
    EXPECT_TRUE(entry->timer.isActive());
    ThumbnailActions actions = thumbnails.actions(entry);
    actions.hover(true);           // the pointer over it
    thumbnails.hold(entry, true);  // and the share menu open
    EXPECT_FALSE(entry->timer.isActive());
    thumbnails.hold(entry, false);  // the menu closes: still hovered
    EXPECT_FALSE(entry->timer.isActive());
    actions.hover(false);
    EXPECT_TRUE(entry->timer.isActive());
    EXPECT_EQ(entry->timer.interval(), 2000);

    actions.dragBegan();
    EXPECT_FALSE(entry->timer.isActive());
    actions.dragEnded(false);
    EXPECT_TRUE(entry->timer.isActive());
    actions.copy();  // leaves the thumbnail and its timer
    EXPECT_EQ(thumbnails.entries().size(), 1u);
    actions.dragEnded(true);
    EXPECT_TRUE(thumbnails.entries().empty());
    // Late callbacks of a dismissed thumbnail do nothing.
    actions.close();
    actions.hover(true);
}

TEST_F(CaptureThumbnailsTest, DiscardingAnUnsavedCaptureNeedsNoQuestion) {
    thumbnails.show(item(QStringLiteral("Unsaved")));
    thumbnails.actions(thumbnails.entries().front().get()).remove();
    EXPECT_TRUE(thumbnails.entries().empty());
}
