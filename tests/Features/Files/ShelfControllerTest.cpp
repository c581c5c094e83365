#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Files/Shelf/ShelfController.h"
#include "Features/Files/Shelf/ShelfDragWatcher.h"
#include "Features/Files/Shelf/ShelfPanel.h"
#include "Features/Files/ShelfSettingsPage.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/SimMachine.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/PromisingDragSource.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class ShelfControllerTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        prefs = std::make_unique<Preferences>(defaults());
        HUD::shared().isEnabled = [] { return true; };
    }
    void TearDown() override {
        controller.reset();
        prefs.reset();
        test::QuillmarTest::TearDown();
    }
    ShelfController& make(FilesPreferences::ShelfTrigger trigger = FilesPreferences::ShelfTrigger::drag) {
        ShelfController::Context c;
        c.defaults = &defaults();
        c.preferences = prefs.get();
        c.drags = drags;
        c.workspace = std::shared_ptr<Platform::Workspace>(&machine().workspace(), [](auto*) {});
        c.folders = {root() + u"/Shelf"_s, root() + u"/Shelf/Files"_s, root() + u"/In"_s};
        c.screens = [this] { return screens; };
        c.pointer = [this] { return QPointF(drags->pointer()); };
        c.now = [this] { return clock; };
        c.confirm = [this](const QString& title, const QString& message, const QString& action) {
            asked.push_back(title + u'|' + message + u'|' + action);
            return answer;
        };
        controller = std::make_unique<ShelfController>(c);
        controller->preferences().setShelfTrigger(trigger);
        controller->setEnabled(true);
        controller->applyTrigger();
        EXPECT_TRUE(test::waitUntil([&] { return controller->store().isLoaded(); }));
        return *controller;
    }
    /// A drag of content from `from`, recognised there at the current time.
    void beginDrag(QPoint from, QStringList types = {u"text/uri-list"_s}) {
        drags->press(from);
        drags->beginDrag(std::move(types));
        drags->moveTo(from);
    }
    QStringList addFiles(int n) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            paths << root() + u"/f%1.txt"_s.arg(filesMade++);
            test::writeText(paths.back(), u"x"_s);
        }
        controller->store().addFiles(paths);
        return paths;
    }
    std::vector<QUuid> ids() const {
        std::vector<QUuid> out;
        for (const ShelfItem& i : controller->store().items()) out.push_back(i.id);
        return out;
    }

    std::unique_ptr<Preferences> prefs;
    std::shared_ptr<Platform::SimDragWatch> drags = std::make_shared<Platform::SimDragWatch>();
    std::vector<ShelfPlacement::Screen> screens{{{0, 0, 1440, 900}, {0, 30, 1440, 870}}};
    double clock = 100;
    std::vector<QString> asked;
    bool answer = true;
    int filesMade = 0;
    std::unique_ptr<ShelfController> controller;
};

TEST_F(ShelfControllerTest, PanelHeightFollowsTheItemCount) {
    ShelfController& c = make();
    const std::pair<int, double> cases[] = {{0, 228}, {1, 198}, {3, 198}, {4, 308}, {7, 418}, {200, 418}};
    int have = 0;
    for (const auto& [n, height] : cases) {
        for (; have < n; ++have) c.store().addText(u"item %1"_s.arg(have));
        EXPECT_EQ(c.size(), QSizeF(316, height)) << n;
    }
}

// A text's preview breaks its lines between words; only a word wider than the whole line is cut.
TEST_F(ShelfControllerTest, TextPreviewWrapsAtWordsAndCutsOnlyAWordTooWide) {
    const QFont font = Theme::font(6.5);
    const QFontMetricsF metrics(font);
    const QString text =
        u"Meeting notes for the quarterly planning session\nAntidisestablishmentarianism ok"_s;
    const qreal width = 40;
    const QStringList lines = ShelfTile::previewLines(text, font, width, 1000);
    ASSERT_GT(lines.size(), 3);
    QStringList words;
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), width + 1) << line.toStdString();
        words << line.split(u' ', Qt::SkipEmptyParts);
    }
    // Every word that fits a line arrives whole; the one too wide arrives in pieces, in order.
    for (const QString& word : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) <= width)
            EXPECT_TRUE(words.contains(word))
                << word.toStdString() << " in " << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.join(QString()).contains(u"Antidisestablishmentarianism"_s))
        << lines.join(u'|').toStdString();
    EXPECT_FALSE(words.contains(u"Antidisestablishmentarianism"_s));
    EXPECT_TRUE(lines.contains(u"ok"_s) || lines.last().endsWith(u"ok"_s));
    // The text's line end starts a new line; the height limits how many there are.
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(u"Antidis"_s); }));
    EXPECT_EQ(ShelfTile::previewLines(text, font, width, metrics.lineSpacing() * 2).size(), 2);
}

// A tile's name takes at most two lines, each drawn whole inside the tile; longer names are
// cut in the middle, keeping their start and their extension.
TEST_F(ShelfControllerTest, ATilesNameShowsTwoWholeLinesAtMost) {
    const QFont font = Theme::font(10.5, QFont::Medium);
    const QFontMetrics fm(font);
    const QSize tile(90, 104);
    for (const QString& name :
         {u"a.txt"_s, u"Quarterly report.pdf"_s, u"Screenshot 2026-12-01 at 10.00.00.png"_s,
          u"a-very-long-file-name-without-any-spaces-at-all-in-it.tar.gz"_s}) {
        SCOPED_TRACE(name.toStdString());
        const ShelfTile::NameLayout layout = ShelfTile::nameLayout(name, font, tile);
        const QRect used = fm.boundingRect(layout.rect, layout.flags, layout.shown);
        EXPECT_LE(used.height(), layout.rect.height()) << "a line is cut: " << layout.shown.toStdString();
        EXPECT_LE(used.height(), 2 * fm.lineSpacing());
        EXPECT_TRUE(QRect(QPoint(0, 0), tile).contains(layout.rect));
        EXPECT_GE(layout.rect.top(), 72) << "under the preview";
        if (layout.shown != name) {
            EXPECT_TRUE(layout.shown.contains(u"…"_s));
            EXPECT_TRUE(layout.shown.startsWith(name.left(3)));
            EXPECT_TRUE(layout.shown.endsWith(name.right(3)));
        }
    }
}

TEST_F(ShelfControllerTest, PlacementBesideThePointerStaysOnScreen) {
    ShelfController& c = make();
    // Room on the right: 44 points right of the pointer, centred on it.
    EXPECT_EQ(c.frameBeside({700, 450}), QRectF(744, 336, 316, 228));
    // 100 points from the right edge: on the left, its right edge 44 points from the pointer.
    EXPECT_EQ(c.frameBeside({1340, 450}).right(), 1340 - 44);
    // 50 points above the bottom of the visible frame: 8 points above that bottom.
    EXPECT_EQ(c.frameBeside({700, 850}).bottom(), 900 - 8);
    EXPECT_EQ(c.frameBeside({700, 40}).top(), 30 + 8);
}

// The shelf steps aside from one of the application's windows it covers: to the nearer side
// with room, at the same height, else to the side where it covers least; it stays where it
// covers nothing.
TEST_F(ShelfControllerTest, TheShelfStepsAsideFromAWindowItCovers) {
    ShelfController& c = make();
    const QRectF shelf(744, 336, 316, 228);
    const struct {
        QRectF window;
        QRectF expected;
    } cases[] = {
        {{600, 200, 500, 400}, {1108, 336, 316, 228}},   // right is nearer
        {{700, 200, 640, 400}, {376, 336, 316, 228}},    // no room on the right: left
        {{100, 100, 1200, 700}, {1116, 336, 316, 228}},  // no room either side: the least covered
        {{100, 100, 300, 300}, shelf},                   // covers nothing: stays
    };
    for (const auto& [window, expected] : cases) {
        const QRectF moved = c.frameClearOf(shelf, window);
        EXPECT_EQ(moved, expected) << window.x() << "," << window.width();
        if (moved != shelf && window.width() < 1000) {
            EXPECT_FALSE(moved.intersects(window));
        }
    }
    // A window wider than the room either side, with a column to keep clear on its left (the
    // settings window's list): the shelf covers its far side rather than the column, also when
    // the left side would cover a little less of the window.
    const QRectF wide(300, 120, 1000, 660);
    const QRectF column(300, 120, 330, 660);
    const QRectF pinnedLeft(10, 336, 316, 228);
    const QRectF aside = c.frameClearOf(pinnedLeft, wide, column);
    EXPECT_FALSE(aside.intersects(column)) << aside.x();
    EXPECT_LT(c.frameClearOf(pinnedLeft, wide).center().x(), wide.center().x())
        << "without a column, the side that covers least";
}

// Over a window it cannot clear, with the list kept whole, the shelf leaves the page's own
// controls uncovered too: beside the window at another height where that clears them, else in
// its own place rather than on a control.
TEST_F(ShelfControllerTest, TheShelfKeepsOffAPagesControls) {
    ShelfController& c = make();
    const QRectF window(0, 30, 1200, 840);
    const QRectF list(0, 30, 342, 840);
    const QRectF onPage(600, 150, 316, 228);
    const std::vector<QRectF> switches{{1150, 180, 40, 24}, {1150, 260, 40, 24}};
    const QRectF aside = c.frameClearOf(onPage, window, list, switches);
    EXPECT_FALSE(aside.intersects(list)) << aside.x();
    for (const QRectF& control : switches)
        EXPECT_FALSE(aside.intersects(control)) << aside.x() << "," << aside.y() << " covers " << control.y();
    EXPECT_EQ(aside.left(), 1116) << "still beside the window, where it covers least";
    EXPECT_TRUE(c.frameClearOf(onPage, window, list).intersects(switches.front()))
        << "without the controls, at its own height over them";

    // Controls from top to bottom of the page's right side: nowhere beside the window is clear.
    const std::vector<QRectF> column{{1150, 30, 40, 840}};
    EXPECT_EQ(c.frameClearOf(onPage, window, list, column), onPage);
    // Dropped on the list itself, it still steps off it, onto the least of the controls.
    const QRectF onList(40, 150, 316, 228);
    EXPECT_FALSE(c.frameClearOf(onList, window, list, column).intersects(list));

    // A control covered at its end only is lost all the same: a long field whose right end each
    // place beside the window would hide counts whole, and the shelf moves into the page's
    // empty room below it instead, where it covers no control.
    const QRectF field(800, 100, 330, 24);
    std::vector<QRectF> rightSide{field};
    for (const double y : {280, 430, 580, 730, 850}) rightSide.emplace_back(1150, y, 40, 24);
    const QRectF overField(700, 90, 316, 228);
    const QRectF below = c.frameClearOf(overField, window, list, rightSide);
    for (const QRectF& control : rightSide)
        EXPECT_FALSE(below.intersects(control)) << below.x() << "," << below.y() << " covers " << control.y();
    EXPECT_FALSE(below.intersects(list));
}

// Every window of ours keeps its controls clear, named or not: a plain window's shown button
// counts, a hidden one does not.
TEST_F(ShelfControllerTest, AnyWindowsControlsAreKeptClear) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Scan again"), &window);
    button->setGeometry(200, 20, 120, 30);
    auto* hidden = new QPushButton(QStringLiteral("Hidden"), &window);
    hidden->setGeometry(20, 20, 60, 30);
    hidden->hide();
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const FloatingPanel::KeepClear parts = FloatingPanel::keepClearOf(window.windowHandle());
    const QRectF shown(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    EXPECT_NE(std::ranges::find(parts.controls, shown), parts.controls.end()) << "the button is missing";
    for (const QRectF& control : parts.controls)
        EXPECT_FALSE(control.intersects(QRectF(QRect(hidden->mapToGlobal(QPoint(0, 0)), hidden->size()))))
            << "a hidden button counts";
}

TEST_F(ShelfControllerTest, TheDragTriggerNeedsDistanceAndTime) {
    ShelfController& c = make();
    beginDrag({500, 400});
    clock += 1;
    drags->moveTo({530, 400});
    EXPECT_FALSE(c.isVisible()) << "30 points";
    drags->moveTo({541, 400});
    EXPECT_TRUE(c.isVisible()) << "41 points, a second later";
    EXPECT_TRUE(c.summonedForDrag());
    // Ends without a drop: it hides 0.35 s later.
    drags->release({541, 400});
    EXPECT_TRUE(c.isHidePending());
    EXPECT_EQ(c.hideDelayMs(), 350);
    EXPECT_TRUE(test::waitUntil([&] { return !c.isVisible(); }));

    // Too soon after the drag was recognised.
    beginDrag({500, 400});
    clock += 0.1;
    drags->moveTo({600, 400});
    EXPECT_FALSE(c.isVisible());
    drags->release({600, 400});
}

// The source takes the pasteboard only after the drag has begun, and the moves after that
// come within the watcher's 0.1 s throttle (a quick hand, or a busy machine handing its moves
// over late in one go); then the pointer rests. The shelf still comes, beside the resting
// pointer, measured from where the content went onto the pasteboard.
TEST_F(ShelfControllerTest, AQuickDragIsRecognisedWhileThePointerRests) {
    ShelfController& c = make();
    drags->press({500, 400});
    drags->moveTo({505, 400});
    drags->beginDrag({u"text/uri-list"_s});
    drags->moveTo({520, 400});
    drags->moveTo({700, 400});
    ASSERT_TRUE(test::waitUntil([&] { return c.watcher().isDragging(); }, 2000))
        << "the drag was not recognised while the pointer rested";
    EXPECT_FALSE(c.isVisible()) << "too soon after the drag was recognised";
    clock += 1;
    ASSERT_TRUE(test::waitUntil([&] { return c.isVisible(); }, 2000));
    EXPECT_EQ(c.panel()->geometry().topLeft(), c.frameBeside({700, 400}).topLeft().toPoint());
    drags->release({700, 400});
    ASSERT_TRUE(test::waitUntil([&] { return !c.isVisible(); }));

    // A source slower still takes the pasteboard only after the pointer came to rest: the
    // drag it began on the way is measured from the press.
    drags->press({500, 400});
    drags->moveTo({600, 400});
    drags->moveTo({700, 400});
    drags->beginDrag({u"text/uri-list"_s});
    ASSERT_TRUE(test::waitUntil([&] { return c.watcher().isDragging(); }, 2000));
    clock += 1;
    EXPECT_TRUE(test::waitUntil([&] { return c.isVisible(); }, 2000))
        << "a drag whose source was late never brought the shelf";
    drags->release({700, 400});
}

TEST_F(ShelfControllerTest, DragsThatDoNotSummon) {
    {
        ShelfController& c = make();
        // A mouse drag that puts nothing on the drag pasteboard.
        drags->press({500, 400});
        clock += 1;
        drags->moveTo({700, 400});
        EXPECT_FALSE(c.isVisible());
        drags->release({700, 400});
        // A drag of a private type only.
        beginDrag({500, 400}, {u"application/x-private-thing"_s});
        clock += 1;
        drags->moveTo({700, 400});
        EXPECT_FALSE(c.isVisible());
        drags->release({700, 400});
    }
    // An excluded application.
    defaults().set(u"files.shelf.excludedApps"_s, QStringList{u"org.example.Editor"_s});
    machine().workspace().activate(machine().workspace().launch(u"org.example.Editor"_s, u"Editor"_s));
    ShelfController& c = make();
    beginDrag({500, 400});
    clock += 1;
    drags->moveTo({700, 400});
    EXPECT_FALSE(c.isVisible());
    drags->release({700, 400});
    // Manual: the watcher stops at once.
    c.preferences().setShelfTrigger(FilesPreferences::ShelfTrigger::manual);
    c.applyTrigger();
    EXPECT_FALSE(c.watcher().isRunning());
}

TEST_F(ShelfControllerTest, ShakeAndEdgeTriggers) {
    {
        ShelfController& c = make(FilesPreferences::ShelfTrigger::shake);
        beginDrag({400, 400});
        for (int x : {480, 400, 480, 400}) {
            clock += 0.05;
            drags->moveTo({x, 400});
        }
        EXPECT_TRUE(c.isVisible());
        drags->release({400, 400});
    }
    ShelfController& c = make(FilesPreferences::ShelfTrigger::edge);
    beginDrag({700, 400});
    drags->moveTo({100, 400});
    EXPECT_FALSE(c.isVisible()) << "dwelling has only begun";
    clock += 0.15;
    drags->moveTo({100, 400});
    ASSERT_TRUE(c.isVisible());
    EXPECT_EQ(c.panel()->geometry().left(), 10);
    // Away from the edge by more than 330 points, nothing dropped: it goes.
    drags->moveTo({431, 400});
    EXPECT_FALSE(c.isVisible());
    drags->release({431, 400});
}

TEST_F(ShelfControllerTest, DropsTakeOneKindOfContent) {
    ShelfController& c = make();
    const QString file = root() + u"/dropped.txt"_s;
    test::writeText(file, u"x"_s);
    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(file), QUrl(u"https://example.com"_s)});
    EXPECT_TRUE(c.accept(both));
    ASSERT_EQ(c.store().items().size(), 1u);
    EXPECT_EQ(c.store().items()[0].path, file);
    EXPECT_TRUE(c.accept(both));
    EXPECT_EQ(HUD::shared().message(), u"Already on the shelf"_s);

    QMimeData link;
    link.setUrls({QUrl(u"HTTPS://example.org/a"_s)});
    const QString moz = u"https://example.org/a\nThe article"_s;
    link.setData(u"text/x-moz-url"_s, QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
    EXPECT_TRUE(c.accept(link));
    EXPECT_EQ(c.store().items().back().kind, ShelfItem::Kind::link);
    EXPECT_EQ(c.store().items().back().name, u"The article"_s);

    QMimeData imageAndLink;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    imageAndLink.setImageData(image);
    imageAndLink.setUrls({QUrl(u"https://example.net/page"_s)});
    EXPECT_TRUE(c.accept(imageAndLink));
    ASSERT_TRUE(test::waitUntil([&] { return c.store().items().size() == 3; }));
    EXPECT_TRUE(c.store().items().back().isImageFile());

    QMimeData text;
    text.setText(u"  https://example.com/x "_s);
    EXPECT_TRUE(c.accept(text));
    EXPECT_EQ(c.store().items().back().kind, ShelfItem::Kind::link);

    QMimeData nothing;
    nothing.setData(u"application/x-private"_s, "?");
    EXPECT_FALSE(c.accept(nothing));

    while (c.store().items().size() < 200) c.store().addText(u"n%1"_s.arg(c.store().items().size()));
    text.setText(u"one more"_s);
    EXPECT_FALSE(c.accept(text));
    EXPECT_EQ(HUD::shared().message(), u"The shelf is full"_s);
    EXPECT_EQ(HUD::shared().detail(), u"Remove something to make room"_s);
}

// A drag source that writes its file only once dropped: the shelf tells it where (a file URL on
// the source's window, inside the shelf's own folder), takes the bytes of one that hands them
// over instead, and refuses an offered name that would lead out of that folder.
TEST_F(ShelfControllerTest, APromisedFileIsWrittenWhereTheShelfSaysAndOnlyThere) {
    test::PromisingDragSource source;
    if (!source.isAvailable()) GTEST_SKIP() << "no X display";
    ShelfController& c = make();
    const auto promise = [](const QByteArray& answer, const QByteArray& bytes) {
        auto data = std::make_unique<QMimeData>();
        data->setData(u"XdndDirectSave0"_s, answer);
        data->setData(u"application/octet-stream"_s, bytes);
        return data;
    };

    source.offer("report.txt");
    EXPECT_TRUE(c.accept(*promise("F", "quarterly figures")));
    ASSERT_TRUE(test::waitUntil([&] { return c.store().items().size() == 1; }));
    const ShelfItem item = c.store().items()[0];
    ASSERT_TRUE(item.path.has_value());
    EXPECT_EQ(QFileInfo(*item.path).fileName(), u"report.txt"_s);
    EXPECT_EQ(test::readText(*item.path), u"quarterly figures"_s);
    EXPECT_TRUE(item.isGenerated);
    const QUrl where(source.toldPlace());
    EXPECT_EQ(where.scheme(), u"file"_s) << where.toString().toStdString();
    EXPECT_TRUE(where.path().startsWith(root() + u"/In/"_s)) << where.toString().toStdString();

    // A name leading out of the folder: refused before the source is told anything.
    source.offer("../../escape.txt");
    EXPECT_TRUE(c.accept(*promise("F", "elsewhere")));
    EXPECT_EQ(HUD::shared().message(), u"Couldn't add a file"_s);
    EXPECT_EQ(HUD::shared().detail(), u"The app didn't hand it over"_s);
    EXPECT_FALSE(QFile::exists(root() + u"/escape.txt"_s));
    EXPECT_EQ(source.toldPlace(), u"../../escape.txt"_s) << "the source was told a place for a refused name";

    // A source that says it failed: nothing is added, and the HUD says so.
    HUD::show(u"Something else"_s, u"tray"_s);
    source.offer("broken.txt");
    EXPECT_TRUE(c.accept(*promise("E", {})));
    EXPECT_EQ(HUD::shared().message(), u"Couldn't add a file"_s);
    EXPECT_EQ(c.store().items().size(), 1u);
}

TEST_F(ShelfControllerTest, ClearingAsksOnlyForOwnCopies) {
    ShelfController& c = make();
    c.store().addText(u"a"_s);
    c.clearAll();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(c.store().items().empty());

    for (int i = 0; i < 3; ++i) c.store().addImageData("img", u"png"_s, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return c.store().items().size() == 3; }));
    answer = false;
    c.clearAll();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              u"Clear the shelf?|This removes 3 images or files that exist only on the shelf. Your own "
              u"files stay where they are.|Clear Shelf"_s);
    EXPECT_EQ(c.store().items().size(), 3u);
    c.store().remove({ids()[0], ids()[1]});
    c.clearAll();
    EXPECT_TRUE(asked[1].contains(u"This removes 1 image or file that exists only on the shelf."_s));
}

TEST_F(ShelfControllerTest, SelectionByClicksAndArrows) {
    ShelfController& c = make();
    addFiles(8);
    const std::vector<QUuid> v = ids();
    const auto selected = [&] {
        std::vector<int> out;
        for (int i = 0; i < int(v.size()); ++i)
            if (c.selection().count(v[size_t(i)])) out.push_back(i);
        return out;
    };
    c.click(v[6], Qt::ShiftModifier);
    EXPECT_EQ(selected(), std::vector<int>{6}) << "shift with nothing selected";
    c.setSelection({v[1], v[4]});
    c.click(v[6], Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    c.setSelection({v[1], v[4]});
    c.click(v[0], Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
    c.click(v[1], Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selected(), std::vector<int>{0});

    const auto press = [&](int key, Qt::KeyboardModifiers m = {}) {
        QKeyEvent event(QEvent::KeyPress, key, m);
        return c.handleKey(&event);
    };
    c.setSelection({});
    press(Qt::Key_Up);
    EXPECT_EQ(selected(), std::vector<int>{0});
    c.setSelection({v[1]});
    press(Qt::Key_Down);
    EXPECT_EQ(selected(), std::vector<int>{4});
    c.setSelection({v[7]});
    press(Qt::Key_Right);
    EXPECT_EQ(selected(), std::vector<int>{7});
    c.setSelection({v[1], v[5]});
    press(Qt::Key_Left);
    EXPECT_EQ(selected(), std::vector<int>{4});
    EXPECT_TRUE(press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(selected().size(), 8u);
    EXPECT_FALSE(press(Qt::Key_Tab));
    EXPECT_FALSE(press(Qt::Key_Q));
    c.setSelection({});
    EXPECT_TRUE(press(Qt::Key_Delete)) << "consumed with nothing selected";
    EXPECT_EQ(c.store().items().size(), 8u);
}

// One image dragged out also carries its picture, for programs that take image data
// but no files; several items, other files and files that are gone carry none.
TEST(ShelfDragDataTest, ASingleImageAlsoTravelsAsImageData) {
    QTemporaryDir dir;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    const QString png = dir.filePath(u"shot.png"_s);
    const QString jpeg = dir.filePath(u"photo with no extension"_s);
    ASSERT_TRUE(picture.save(png, "PNG"));
    ASSERT_TRUE(picture.save(jpeg, "JPEG"));
    const QString text = dir.filePath(u"notes.png"_s);  // named like a picture, holds text
    test::writeText(text, u"not a picture"_s);
    const auto file = [](const QString& path) {
        ShelfItem i;
        i.kind = ShelfItem::Kind::file;
        i.path = path;
        return i;
    };
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = f.readAll();

    std::unique_ptr<QMimeData> one(ShelfController::mimeData({file(png)}));
    EXPECT_EQ(one->data(u"image/png"_s), pngBytes) << "the file's own bytes";
    EXPECT_EQ(one->urls(), QList<QUrl>{QUrl::fromLocalFile(png)});
    std::unique_ptr<QMimeData> other(ShelfController::mimeData({file(jpeg)}));
    EXPECT_FALSE(other->data(u"image/jpeg"_s).isEmpty()) << "known by its content";
    QImage converted;
    ASSERT_TRUE(converted.loadFromData(other->data(u"image/png"_s), "PNG"));
    EXPECT_EQ(converted.size(), picture.size());
    for (const std::vector<ShelfItem>& items :
         {std::vector<ShelfItem>{file(png), file(jpeg)}, {file(text)}, {file(dir.filePath(u"gone.png"_s))}}) {
        std::unique_ptr<QMimeData> none(ShelfController::mimeData(items));
        EXPECT_FALSE(none->hasFormat(u"image/png"_s) || none->hasFormat(u"image/jpeg"_s));
    }
}

TEST_F(ShelfControllerTest, MenuCopyAndDragOut) {
    ShelfController& c = make();
    const QStringList files = addFiles(2);
    c.store().addText(u"note"_s);
    c.store().addLink(u"https://example.com"_s, u"Example"_s);
    const std::vector<QUuid> v = ids();

    std::unique_ptr<QMenu> menu(c.menu(v[0]));
    QStringList titles;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{u"Open"_s, u"Quick Look"_s, u"Show in Files"_s, u"Copy"_s,
                                   u"Remove from Shelf"_s}));
    c.setSelection({v[0], v[2], v[3]});
    menu.reset(c.menu(v[2]));
    EXPECT_EQ(menu->actions().first()->text(), u"Open 3 Items"_s);
    EXPECT_EQ(menu->actions().last()->text(), u"Remove 3 Items from Shelf"_s);
    c.setSelection({v[2], v[3]});
    menu.reset(c.menu(v[3]));
    for (QAction* a : menu->actions()) EXPECT_NE(a->text(), u"Show in Files"_s);

    c.setSelection({});
    c.copy(c.targetIDs());
    EXPECT_EQ(HUD::shared().message(), u"Copied 4 items"_s);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls().size(), 3);
    EXPECT_EQ(copied->urls()[0].toLocalFile(), files[0]);
    c.copy({v[2]});
    EXPECT_EQ(HUD::shared().message(), u"Copied"_s);

    // Dragging an unselected item drags it alone; a selection drags whole, without missing files.
    c.setSelection({v[0], v[1]});
    EXPECT_EQ(c.dragIDs(v[3]), std::vector<QUuid>{v[3]});
    c.setSelection({v[0], v[1], v[2]});
    QFile::remove(files[1]);
    c.store().refreshAvailability();
    ASSERT_TRUE(test::waitUntil([&] { return c.store().missing().count(v[1]) > 0; }));
    EXPECT_EQ(c.dragIDs(v[2]), (std::vector<QUuid>{v[0], v[2]}));

    c.dragOutEnded({v[0]}, true);
    EXPECT_EQ(c.store().items().size(), 4u) << "kept while the preference is off";
    c.preferences().shelfRemoveAfterDragOut.set(true);
    c.dragOutEnded({v[0]}, false);
    EXPECT_EQ(c.store().items().size(), 4u) << "a cancelled drag keeps them";
    c.dragOutEnded({v[0], v[2]}, true);
    EXPECT_EQ(c.store().items().size(), 2u);
}

TEST_F(ShelfControllerTest, HidingRules) {
    ShelfController& c = make();
    c.show();
    EXPECT_TRUE(c.isVisible());
    // A shelf shown by hand stays after a drag ends and after the pointer leaves.
    beginDrag({100, 100});
    drags->release({100, 100});
    c.pointerExited();
    EXPECT_FALSE(c.isHidePending());
    // Pinning a summoned shelf keeps it.
    c.hide(false);
    beginDrag({500, 400});
    clock += 1;
    drags->moveTo({600, 400});
    ASSERT_TRUE(c.summonedForDrag());
    c.togglePin();
    c.togglePin();
    drags->release({600, 400});
    EXPECT_FALSE(c.isHidePending());
    // Emptied while not pinned: it hides.
    c.store().addText(u"x"_s);
    c.clearAll();
    EXPECT_FALSE(c.isVisible());
    c.setEnabled(false);
    c.show();
    EXPECT_FALSE(c.isVisible()) << "the feature is off";
}

// The view follows the controller: drop zone or grid, count, menu titles and footer.
TEST_F(ShelfControllerTest, TheViewShowsTheShelfsState) {
    ShelfController& c = make();
    c.show();
    ASSERT_TRUE(c.panel());
    ShelfView& view = *c.panel()->view();
    EXPECT_EQ(view.footerText(), u"Drag here from any app"_s);
    for (bool dark : {false, true}) EXPECT_TRUE(test::renderToFile(view, u"shelf-empty"_s, dark));
    addFiles(2);
    c.store().addText(u"Shopping list\nmilk\neggs"_s);
    c.store().addLink(u"https://example.com/article"_s, std::nullopt);
    const auto tiles = [&] {
        int shown = 0;
        for (ShelfTile* t : view.findChildren<ShelfTile*>()) shown += !t->isHidden();
        return shown;
    };
    const int top = c.panel()->geometry().top();
    ASSERT_TRUE(test::waitUntil([&] { return tiles() == 4; }));
    // The panel grew to two rows, keeping its top edge.
    EXPECT_TRUE(test::waitUntil([&] { return c.panel()->geometry().height() == 308; }));
    EXPECT_EQ(c.panel()->geometry().top(), top);
    EXPECT_EQ(view.footerText(), u"Drag items out to any app · Space to preview"_s);
    EXPECT_EQ(view.moreMenuTitles(), (QStringList{u"Quick Look All"_s, u"Show All in Files"_s, u"Copy All"_s,
                                                  u"Select All"_s, u"Clear Shelf…"_s, u"Shelf Settings…"_s}));
    const std::vector<QUuid> v = ids();
    c.setSelection({v[0], v[2]});
    EXPECT_EQ(view.footerText(), u"2 selected · Drag to copy them anywhere"_s);
    EXPECT_TRUE(view.moreMenuTitles().contains(u"Remove Selected"_s));
    EXPECT_EQ(view.moreMenuTitles().first(), u"Quick Look Selected"_s);
    for (bool dark : {false, true}) EXPECT_TRUE(test::renderToFile(view, u"shelf-items"_s, dark));
}

// The settings page writes through at once and re-arms the trigger.
TEST_F(ShelfControllerTest, TheSettingsPageChangesTheTrigger) {
    ShelfController& c = make();
    ShelfSettingsPage page(c);
    page.resize(560, 520);
    ASSERT_TRUE(c.watcher().isRunning());
    const auto choose = [&](int index) {
        page.triggerPicker()->setCurrentIndex(index);
        Q_EMIT page.triggerPicker()->activated(index);
    };
    choose(3);
    EXPECT_EQ(defaults().string(u"files.shelf.trigger"_s), u"manual"_s);
    EXPECT_FALSE(c.watcher().isRunning());
    choose(1);
    EXPECT_EQ(c.preferences().shelfTrigger(), FilesPreferences::ShelfTrigger::shake);
    EXPECT_TRUE(c.watcher().isRunning());
    for (bool dark : {false, true}) EXPECT_TRUE(test::renderToFile(page, u"shelf-settings"_s, dark));
}

// Excluded applications are picked from a list, stored by identifier as before.
TEST_F(ShelfControllerTest, TheSettingsPageEditsTheExcludedAppsAndCountsItems) {
    ShelfController& c = make();
    c.preferences().shelfExcludedApps.set({u"a.App"_s, u"b.App"_s, u"a.App"_s});
    ShelfSettingsPage page(c);
    const auto listed = [&] {
        QStringList ids;
        for (auto* row : page.findChildren<AppListRow*>()) ids << row->bundleID();
        return ids;
    };
    EXPECT_EQ(listed(), (QStringList{u"a.App"_s, u"b.App"_s})) << "each app once";
    auto* add = page.findChild<AddAppMenu*>(u"shelfAddExcludedApp"_s);
    ASSERT_TRUE(add);
    add->addChosen({u"/usr/share/applications/c.App.desktop"_s, u"/opt/a.App.desktop"_s});
    EXPECT_EQ(c.preferences().shelfExcludedApps.get(),
              (QStringList{u"a.App"_s, u"b.App"_s, u"a.App"_s, u"c.App"_s}))
        << "an app already listed is not offered again";
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }));
    page.findChildren<AppListRow*>().front()->findChild<QToolButton*>(u"removeApp"_s)->click();
    EXPECT_EQ(c.preferences().shelfExcludedApps.get(), (QStringList{u"b.App"_s, u"c.App"_s}))
        << "every copy goes";
    EXPECT_EQ(defaults().stringArray(u"files.shelf.excludedApps"_s), (QStringList{u"b.App"_s, u"c.App"_s}));
    ASSERT_TRUE(test::waitUntil([&] { return listed() == QStringList{u"b.App"_s, u"c.App"_s}; }));

    auto* count = page.findChild<TextLabel*>(u"shelfCount"_s);
    auto* clear = page.findChild<QPushButton*>(u"shelfClear"_s);
    EXPECT_EQ(count->text(), u"Nothing"_s);
    EXPECT_FALSE(clear->isEnabled());
    addFiles(3);
    EXPECT_EQ(count->text(), u"3 of 200 items"_s);
    EXPECT_TRUE(clear->isEnabled());
}

}  // namespace
}  // namespace quillmar
