#include "Core/HUD.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "support/QuillmarTest.h"

#include <QSignalSpy>

using namespace quillmar;
using Platform::Pasteboard;
using Platform::PasteboardItem;

namespace {

class ClipboardStoreTest : public test::QuillmarTest {
protected:
    Platform::SimPasteboard& pasteboard() { return machine().pasteboard(); }
    /// Lets queued looks at the pasteboard run.
    static void settle() { QCoreApplication::processEvents(); }
    void expectHUD(const char* message, const char* symbol, std::optional<QString> detail) {
        EXPECT_EQ(HUD::shared().message(), QString::fromUtf8(message));
        EXPECT_EQ(HUD::shared().symbol(), QString::fromUtf8(symbol));
        EXPECT_EQ(HUD::shared().detail(), detail);
    }
    /// What the pasteboard holds, as (type, text) pairs of its first item.
    std::vector<std::pair<QString, QString>> firstItem() {
        std::vector<std::pair<QString, QString>> out;
        const auto items = pasteboard().items();
        if (!items.empty())
            for (const auto& [type, bytes] : items.front()) out.emplace_back(type, QString::fromUtf8(bytes));
        return out;
    }
};

const QString kTracked = QStringLiteral("https://example.com/a?id=5&utm_source=news");
const QString kClean = QStringLiteral("https://example.com/a?id=5");

TEST_F(ClipboardStoreTest, WatchFollowsAnnouncedChangesWithoutTicking) {
    pasteboard().copyString(QStringLiteral("before start"));
    ClipboardStore store;
    QSignalSpy captured(&store, &ClipboardStore::changeCaptured);
    store.start();
    ASSERT_NE(store.timer(), nullptr);
    EXPECT_FALSE(store.timer()->isActive());  // the pasteboard announces; nothing ticks
    EXPECT_EQ(store.timer()->interval(), 500);
    EXPECT_EQ(store.timer()->timerType(), Qt::CoarseTimer);
    EXPECT_TRUE(store.hasAutoClearObservers());
    settle();
    EXPECT_EQ(captured.count(), 0);  // what was there at start is not a copy

    // Two copies before the watch looks count as one change, the newest.
    pasteboard().copyString(QStringLiteral("one"));
    pasteboard().copyString(QStringLiteral("two"));
    settle();
    ASSERT_EQ(captured.count(), 1);
    EXPECT_EQ(captured.at(0).at(0).toLongLong(), pasteboard().changeCount());
    EXPECT_EQ(store.lastChangeCount, pasteboard().changeCount());

    // Starting again while watching changes nothing.
    QTimer* timer = store.timer();
    store.start();
    EXPECT_EQ(store.timer(), timer);
}

TEST_F(ClipboardStoreTest, StoppedWatchMissesCopiesAndRestartsFromTheCurrentCount) {
    ClipboardStore store;
    QSignalSpy captured(&store, &ClipboardStore::changeCaptured);
    QSignalSpy watching(&store, &ClipboardStore::watchingChanged);
    store.start();
    store.stopWatching();
    store.removeAutoClearObservers();
    EXPECT_EQ(store.timer(), nullptr);
    EXPECT_FALSE(store.hasAutoClearObservers());
    pasteboard().copyString(QStringLiteral("while off"));
    settle();
    EXPECT_EQ(captured.count(), 0);

    store.start();
    settle();
    EXPECT_EQ(captured.count(), 0);  // the copy made while off is never taken
    EXPECT_EQ(store.lastChangeCount, pasteboard().changeCount());
    pasteboard().copyString(QStringLiteral("on again"));
    settle();
    EXPECT_EQ(captured.count(), 1);
    EXPECT_EQ(watching.count(), 3);
}

TEST_F(ClipboardStoreTest, ObserversExistOnlyWhileWatching) {
    ClipboardStore store;
    store.updateAutoClearObservers();
    EXPECT_FALSE(store.hasAutoClearObservers());
    store.start();
    EXPECT_TRUE(store.hasAutoClearObservers());
}

TEST_F(ClipboardStoreTest, SilentPasteboardIsPolled) {
    pasteboard().setAnnouncesChanges(false);
    ClipboardStore store;
    QSignalSpy captured(&store, &ClipboardStore::changeCaptured);
    store.start();
    ASSERT_NE(store.timer(), nullptr);
    EXPECT_TRUE(store.timer()->isActive());
    pasteboard().copyString(QStringLiteral("copied"));
    ASSERT_TRUE(test::waitUntil([&] { return captured.count() == 1; }));
    store.stopWatching();
    EXPECT_EQ(store.timer(), nullptr);
}

TEST_F(ClipboardStoreTest, CleanCurrentLinkSaysWhatItDid) {
    ClipboardStore store;
    QSignalSpy counted(&store, &ClipboardStore::cleanedLinkCountChanged);

    // Nothing textual on the pasteboard: only an image.
    pasteboard().copy({PasteboardItem{{Pasteboard::pngType, QByteArray("\x89PNG")}}});
    store.cleanCurrentLink();
    expectHUD("No link in the clipboard", "link", std::nullopt);

    // Text that is not a link, and a link with nothing to remove, are left alone.
    for (const QString& text : {QStringLiteral("just words"), kClean}) {
        pasteboard().copyString(text);
        const qint64 before = pasteboard().changeCount();
        store.cleanCurrentLink();
        expectHUD("Link is already clean", "checkmark", std::nullopt);
        EXPECT_EQ(pasteboard().changeCount(), before);
    }
    EXPECT_EQ(store.cleanedLinkCount(), 0);

    pasteboard().copyString(kTracked);
    store.cleanCurrentLink();
    expectHUD("Link cleaned", "link", kClean);
    EXPECT_EQ(firstItem(), (std::vector<std::pair<QString, QString>>{{Pasteboard::stringType, kClean},
                                                                     {Pasteboard::urlType, kClean}}));
    EXPECT_EQ(store.lastChangeCount, pasteboard().changeCount());
    EXPECT_EQ(store.cleanedLinkCount(), 1);
    EXPECT_EQ(counted.count(), 1);
}

TEST_F(ClipboardStoreTest, OwnCleaningIsNotTakenAsACopy) {
    ClipboardStore store;
    QSignalSpy captured(&store, &ClipboardStore::changeCaptured);
    store.start();
    pasteboard().copyString(kTracked);
    settle();
    ASSERT_EQ(captured.count(), 1);  // the user's copy
    store.cleanCurrentLink();
    settle();
    EXPECT_EQ(captured.count(), 1);  // our rewrite is not a second one
    EXPECT_EQ(pasteboard().string(), kClean);
}

TEST_F(ClipboardStoreTest, RefusedWriteIsNotCountedAsCleaned) {
    ClipboardStore store;
    pasteboard().copyString(kTracked);
    pasteboard().setAcceptsWrites(false);
    store.cleanCurrentLink();
    EXPECT_EQ(store.cleanedLinkCount(), 0);
    expectHUD("Couldn't clean the link", "exclamationmark.triangle",
              QStringLiteral("The clipboard refused the change"));
}

TEST_F(ClipboardStoreTest, CopiedLinksAreCleanedWhileWatchingWhenAsked) {
    ClipboardStore store;
    QSignalSpy captured(&store, &ClipboardStore::changeCaptured);
    store.start();

    // Off: the link stays as copied.
    pasteboard().copyString(kTracked);
    settle();
    EXPECT_EQ(pasteboard().string(), kTracked);

    store.cleanLinks = true;
    const qint64 hudBefore = HUD::shared().generation();
    pasteboard().copyString(QStringLiteral("  ") + kTracked + QStringLiteral("\n"));
    settle();
    EXPECT_EQ(firstItem(), (std::vector<std::pair<QString, QString>>{{Pasteboard::stringType, kClean},
                                                                     {Pasteboard::urlType, kClean}}));
    EXPECT_EQ(store.cleanedLinkCount(), 1);
    expectHUD("Link cleaned", "link", QStringLiteral("Tracking removed"));
    EXPECT_EQ(HUD::shared().generation(), hudBefore + 1);  // said once
    settle();
    EXPECT_EQ(captured.count(), 2);  // the rewrite is not taken as a copy
    EXPECT_EQ(store.lastChangeCount, pasteboard().changeCount());

    // A clean link, plain text, and a link that comes with an image are not rewritten.
    const std::vector<std::vector<PasteboardItem>> untouched = {
        {PasteboardItem{{Pasteboard::stringType, kClean.toUtf8()}}},
        {PasteboardItem{{Pasteboard::stringType, QByteArray("some words")}}},
        {PasteboardItem{{Pasteboard::stringType, kTracked.toUtf8()},
                        {Pasteboard::pngType, QByteArray("png")}}},
        {PasteboardItem{{Pasteboard::stringType, kTracked.toUtf8()},
                        {QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray()}}},
    };
    for (const auto& content : untouched) {
        pasteboard().copy(content);
        const qint64 count = pasteboard().changeCount();
        settle();
        EXPECT_EQ(pasteboard().changeCount(), count);
        EXPECT_EQ(pasteboard().items(), content);
    }
    EXPECT_EQ(store.cleanedLinkCount(), 1);

    // Rich text with its link (a page's copy) still counts as text only.
    pasteboard().copy({PasteboardItem{{Pasteboard::stringType, kTracked.toUtf8()},
                                      {Pasteboard::htmlType, QByteArray("<a href=x>x</a>")}}});
    settle();
    EXPECT_EQ(pasteboard().string(), kClean);
    EXPECT_EQ(store.cleanedLinkCount(), 2);
}

}  // namespace
