#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/PasteboardSnapshot.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "Platform/Workspace/Workspace.h"
#include "support/FullDisk.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace quillmar;
using namespace Qt::StringLiterals;
using Platform::Pasteboard;
using Platform::PasteboardItem;

namespace {

const QString kTracked = QStringLiteral("https://example.com/a?id=5&utm_source=news");
const QString kClean = QStringLiteral("https://example.com/a?id=5");

QByteArray pngOf(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ClipboardStoreTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        preferences = std::make_unique<Preferences>(defaults());
        folder = root() + QStringLiteral("/ClipboardFolder");
    }
    void TearDown() override {
        if (store) store->drainForTesting();
        store.reset();
        preferences.reset();
        QuillmarTest::TearDown();
    }
    Platform::SimPasteboard& pasteboard() { return machine().pasteboard(); }
    /// A store over `folder`, once it has read its history file.
    ClipboardStore& makeStore() {
        store =
            std::make_unique<ClipboardStore>(ClipboardStore::Setup{{}, preferences.get(), nullptr, folder});
        QSignalSpy loaded(store.get(), &ClipboardStore::loaded);
        EXPECT_TRUE(store->isLoaded() || loaded.wait(5000));
        return *store;
    }
    /// Copies in another application and waits until the store has taken it in.
    void copyAndWait(const std::vector<PasteboardItem>& items) {
        pasteboard().copy(items);
        ASSERT_TRUE(test::waitUntil(
            [&] { return store->lastChangeCount == pasteboard().changeCount() && !store->isReading(); }));
        QCoreApplication::processEvents();
    }
    void copyText(const QString& text) {
        copyAndWait({PasteboardItem{{Pasteboard::stringType, text.toUtf8()}}});
    }
    QStringList pngFiles() const { return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files); }
    void writeHistory(const QByteArray& data) {
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/history.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ClipboardStore> store;
    QString folder;
};

TEST_F(ClipboardStoreTest, CopiesBecomeClipsNewestFirstMergingRepeats) {
    pasteboard().copyString(QStringLiteral("before start"));
    ClipboardStore& s = makeStore();
    s.start();
    copyText(QStringLiteral("first"));
    copyText(QStringLiteral("https://example.com/page"));
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[0].kind, ClipItem::Kind::link);
    EXPECT_EQ(s.items()[1].text, QStringLiteral("first"));  // what was there at start is not a copy

    const QUuid firstID = s.items()[1].id;
    s.togglePin(s.items()[1]);
    copyText(QStringLiteral("first"));
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[0].id, firstID);
    EXPECT_TRUE(s.items()[0].isPinned);

    // Whitespace only records nothing; a concealed copy is never read into the history.
    copyText(QStringLiteral("   \n "));
    copyAndWait({PasteboardItem{{Pasteboard::stringType, QByteArray("hunter2")},
                                {QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray()}}});
    EXPECT_EQ(s.items().size(), 2u);
}

TEST_F(ClipboardStoreTest, TransientAndExcludedCopiesFollowTheirSettings) {
    ClipboardStore& s = makeStore();
    s.start();
    const PasteboardItem transient{{Pasteboard::stringType, QByteArray("generated")},
                                   {QStringLiteral("org.nspasteboard.TransientType"), QByteArray()}};
    copyAndWait({transient});
    EXPECT_TRUE(s.items().empty());
    s.filesPreferences().clipboardSkipTransient.set(false);
    copyAndWait({transient});
    EXPECT_EQ(s.items().size(), 1u);

    preferences->clipboardExcludedApps.set({QStringLiteral("com.example.vault")});
    copyAndWait(
        {PasteboardItem{{Pasteboard::stringType, QByteArray("from the vault")},
                        {QStringLiteral("org.nspasteboard.source"), QByteArray("com.example.vault")}}});
    EXPECT_EQ(s.items().size(), 1u);
}

TEST_F(ClipboardStoreTest, ImagesAreStoredOnceAndTextWinsOverAPagesImage) {
    ClipboardStore& s = makeStore();
    s.start();
    const QByteArray png = pngOf(40, 30, Qt::red);
    copyAndWait({PasteboardItem{{Pasteboard::pngType, png}}});
    ASSERT_EQ(s.items().size(), 1u);
    EXPECT_EQ(s.items()[0].kind, ClipItem::Kind::image);
    EXPECT_EQ(s.items()[0].title(), QStringLiteral("Image · 40×30"));
    EXPECT_EQ(s.items()[0].imageBytes, png.size());
    copyAndWait({PasteboardItem{{Pasteboard::pngType, png}}});
    s.drainForTesting();
    EXPECT_EQ(s.items().size(), 1u);
    EXPECT_EQ(pngFiles().size(), 1);  // the second copy's file went

    // A browser's copy carries HTML: its text is the clip and no file is written.
    copyAndWait({PasteboardItem{{Pasteboard::stringType, QByteArray("caption")},
                                {Pasteboard::htmlType, QByteArray("<img>")},
                                {Pasteboard::pngType, pngOf(5, 5, Qt::blue)}}});
    s.drainForTesting();
    EXPECT_EQ(s.items()[0].kind, ClipItem::Kind::text);
    EXPECT_EQ(pngFiles().size(), 1);

    // Undecodable image data records nothing.
    copyAndWait({PasteboardItem{{Pasteboard::pngType, QByteArray("not a picture")}}});
    EXPECT_EQ(s.items().size(), 2u);
}

TEST_F(ClipboardStoreTest, ACopyOfferedOnlyAsRichTextIsKeptAsItsText) {
    ClipboardStore& s = makeStore();
    s.start();
    struct Case {
        PasteboardItem content;
        QString text;
    };
    const std::vector<Case> cases = {
        {{{Pasteboard::htmlType, QByteArray("<b>bold</b> and <i>it</i> &amp; more")}},
         u"bold and it & more"_s},
        {{{Pasteboard::rtfType, QByteArray("{\\rtf1\\ansi {\\b Rich} words}")}}, u"Rich words"_s},
        // RTF that holds no characters gives way to the HTML beside it.
        {{{Pasteboard::rtfType, QByteArray("{\\rtf1}")},
          {Pasteboard::htmlType, QByteArray("<p>from html</p>")}},
         u"from html"_s},
    };
    for (const Case& c : cases) {
        copyAndWait({c.content});
        ASSERT_FALSE(s.items().empty()) << c.text.toStdString();
        EXPECT_EQ(s.items()[0].text, c.text);
        EXPECT_EQ(s.items()[0].kind, ClipItem::Kind::text);
    }
    // Markup that shows no text records nothing.
    copyAndWait({PasteboardItem{{Pasteboard::htmlType, QByteArray("<p> </p>")}}});
    EXPECT_EQ(s.items().size(), cases.size());
}

TEST_F(ClipboardStoreTest, APictureOfferedAsAHugePNGIsKeptOnlyIfItsOwnPNGIsSmallEnough) {
    // Both pictures are 3000×2000 PNGs of about 18 MB: one is a gradient written without
    // compression, which packs into far less once encoded again; the other is noise, which
    // does not compress.
    const auto pngOf = [](bool noisy) {
        QImage image(3000, 2000, QImage::Format_RGB32);
        quint32 seed = 1;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = noisy ? (seed = seed * 1664525u + 1013904223u) : qRgb(x % 256, y % 256, 128);
        }
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "png");
        writer.setCompression(noisy ? -1 : 0);
        writer.write(image);
        return png;
    };
    ClipboardStore& s = makeStore();
    s.start();
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "noise" : "gradient");
        const QByteArray png = pngOf(noisy);
        ASSERT_GT(png.size(), 16000000);
        ASSERT_LT(png.size(), PasteboardSnapshot::kMaxImageData);
        const size_t before = s.items().size();
        copyAndWait({PasteboardItem{{Pasteboard::pngType, png}}});
        if (noisy) {
            EXPECT_EQ(s.items().size(), before) << "a PNG of 16 MB or more is stored";
            continue;
        }
        ASSERT_EQ(s.items().size(), before + 1);
        EXPECT_EQ(s.items()[0].title(), QStringLiteral("Image · 3000×2000"));
        EXPECT_LT(s.items()[0].imageBytes.value_or(0), 16000000) << "encoded again, as a smaller PNG";
    }
    EXPECT_EQ(pngFiles().size(), 1);
}

TEST_F(ClipboardStoreTest, LinkCleaningRewritesOnceAndIsNotRecordedTwice) {
    ClipboardStore& s = makeStore();
    s.cleanLinks = true;
    s.start();
    copyText(kTracked);
    ASSERT_EQ(s.items().size(), 1u);
    EXPECT_EQ(s.items()[0].text, kClean);
    EXPECT_EQ(s.items()[0].kind, ClipItem::Kind::link);
    EXPECT_EQ(pasteboard().string(), kClean);
    EXPECT_EQ(pasteboard().string(Pasteboard::urlType), kClean);
    EXPECT_EQ(s.cleanedLinkCount(), 1);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Link cleaned"));
    EXPECT_EQ(s.lastChangeCount, pasteboard().changeCount());

    // Rich content is not text only: left as it was copied.
    copyAndWait({PasteboardItem{{Pasteboard::stringType, kTracked.toUtf8()},
                                {QStringLiteral("com.example.private"), QByteArray("x")}}});
    EXPECT_EQ(s.items()[0].text, kTracked);
    EXPECT_EQ(s.cleanedLinkCount(), 1);
}

TEST_F(ClipboardStoreTest, CleanCurrentLinkSaysWhatItDid) {
    ClipboardStore& s = makeStore();
    struct Case {
        std::vector<PasteboardItem> content;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{PasteboardItem{{Pasteboard::pngType, QByteArray("\x89PNG")}}}, "No link in the clipboard"},
        // Words are not a link, so they are not "already clean" either.
        {{PasteboardItem{{Pasteboard::stringType, QByteArray("just words")}}}, "No link in the clipboard"},
        {{PasteboardItem{{Pasteboard::stringType, kClean.toUtf8()}}}, "Link is already clean"},
        {{PasteboardItem{{Pasteboard::stringType, kTracked.toUtf8()}}}, "Link cleaned"},
    };
    for (const Case& c : cases) {
        pasteboard().copy(c.content);
        s.cleanCurrentLink();
        EXPECT_EQ(HUD::shared().message(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(pasteboard().string(), kClean);
    EXPECT_EQ(s.cleanedLinkCount(), 1);
}

TEST_F(ClipboardStoreTest, UsingClipsWritesThePasteboardAndMovesThem) {
    ClipboardStore& s = makeStore();
    s.start();
    copyText(QStringLiteral("older"));
    copyText(QStringLiteral("https://example.com"));
    const ClipItem older = s.items()[1];
    s.use(older, false);
    EXPECT_EQ(s.items()[0].id, older.id);
    EXPECT_EQ(pasteboard().string(), QStringLiteral("older"));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Copied"));

    s.use(s.items()[1], false);  // a link goes on as text and as a link
    EXPECT_EQ(pasteboard().string(Pasteboard::urlType), QStringLiteral("https://example.com"));

    // Pasting posts the keystroke once trusted, and says why not otherwise.
    machine().accessibility().setTrusted(false);
    s.use(s.items()[0], true);
    EXPECT_EQ(HUD::shared().detail(), QStringLiteral("Allow window control to paste automatically"));
    machine().accessibility().setTrusted(true);
    s.usePlainText(s.items()[0], true);
    ASSERT_TRUE(test::waitUntil([&] { return machine().events().posted().size() == 2; }));

    // None of these writes is taken as a copy.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.lastChangeCount, pasteboard().changeCount());
    EXPECT_EQ(s.items().size(), 2u);
}

TEST_F(ClipboardStoreTest, PastingWaitsUntilTheApplicationHoldsTheKeyboard) {
    Platform::SimWorkspace& workspace = machine().workspace();
    const Platform::AppRef editor =
        workspace.launch(QStringLiteral("com.example.editor"), QStringLiteral("Editor"));
    const Platform::AppRef mail =
        workspace.launch(QStringLiteral("com.example.mail"), QStringLiteral("Mail"));
    workspace.activate(editor);
    FrontmostApp frontmost(Platform::services().workspace);
    store =
        std::make_unique<ClipboardStore>(ClipboardStore::Setup{{}, preferences.get(), &frontmost, folder});
    ASSERT_TRUE(test::waitUntil([&] { return store->isLoaded(); }));
    store->start();
    copyText(QStringLiteral("clip"));
    workspace.activate(workspace.self());  // the picker in front

    // The editor comes back and has the keyboard: the keystroke goes to it.
    store->use(store->items()[0], true);
    ASSERT_TRUE(test::waitUntil([&] { return machine().events().posted().size() == 2; }));
    EXPECT_EQ(workspace.frontmostApplication(), editor);

    // The user is elsewhere by the time it would be typed: nothing is typed blind,
    // the clip stays on the clipboard and the notice says how to paste it.
    store->use(store->items()[0], true);
    workspace.activate(mail);
    ASSERT_TRUE(
        test::waitUntil([&] { return HUD::shared().detail() == QStringLiteral("Press Ctrl+V to paste"); }));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Copied"));
    EXPECT_EQ(pasteboard().string(), QStringLiteral("clip"));
    EXPECT_EQ(machine().events().posted().size(), 2u);
}

TEST_F(ClipboardStoreTest, UsingAnImageWhoseFileIsGoneLeavesTheClipboardAlone) {
    ClipboardStore& s = makeStore();
    s.start();
    copyAndWait({PasteboardItem{{Pasteboard::pngType, pngOf(8, 8, Qt::green)}}});
    ASSERT_EQ(s.items().size(), 1u);
    ASSERT_TRUE(QFile::remove(*s.imagePath(s.items()[0])));
    pasteboard().copyString(QStringLiteral("keep me"));
    const qint64 before = pasteboard().changeCount();
    s.use(s.items()[0], true);
    EXPECT_EQ(pasteboard().changeCount(), before);
    EXPECT_EQ(pasteboard().string(), QStringLiteral("keep me"));
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Image is missing"));
    EXPECT_TRUE(machine().events().posted().empty());
}

TEST_F(ClipboardStoreTest, HistorySurvivesARestartAndSavesAreDebounced) {
    {
        ClipboardStore& s = makeStore();
        s.start();
        copyText(QStringLiteral("one"));
        copyText(QStringLiteral("two"));
        EXPECT_TRUE(s.isSavePending());
        s.flush();
        EXPECT_FALSE(s.isSavePending());
        s.togglePin(s.items()[1]);
        ASSERT_TRUE(test::waitUntil([&] { return !s.isSavePending(); }));
        s.drainForTesting();
    }
    ClipboardStore& again = makeStore();
    ASSERT_EQ(again.items().size(), 2u);
    EXPECT_EQ(again.items()[0].text, QStringLiteral("two"));
    EXPECT_TRUE(again.items()[1].isPinned);
    EXPECT_FALSE(again.historyWasUnreadable());
}

TEST_F(ClipboardStoreTest, DamagedHistoryFilesKeepTheirBytesAndImages) {
    const QByteArray good1 =
        R"({"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D11","kind":"text","text":"kept","date":700000000.5,"isPinned":false})";
    const QByteArray image =
        R"({"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D12","kind":"image","imageFile":"A.png","date":700000000,"isPinned":true})";
    const QByteArray noPin =
        R"({"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D13","kind":"text","text":"x","date":1})";
    const QByteArray badKind =
        R"({"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D14","kind":"sound","imageFile":"B.png","date":1,"isPinned":false})";
    struct Case {
        const char* name;
        QByteArray file;
        size_t loaded;
        bool unreadable;
        const char* lost;
    };
    const std::vector<Case> cases = {
        {"one clip without isPinned", "[" + good1 + "," + noPin + "," + image + "]", 2, false,
         "1 clip was left out."},
        {"two damaged clips", "[" + badKind + "," + good1 + "," + noPin + "]", 1, false,
         "2 clips were left out."},
        {"a truncated file", "[" + good1 + "," + image.left(40), 0, true,
         "Your clipboard history starts empty."},
        {"not an array", R"({"id":1})", 0, true, "Your clipboard history starts empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StoreNotices notices;
        store.reset();
        QDir(folder).removeRecursively();
        writeHistory(c.file);
        // Old orphan-looking images: one a damaged clip still names, one nothing names.
        for (const char* name : {"/B.png", "/C.png"}) {
            QFile png(folder + QString::fromLatin1(name));
            ASSERT_TRUE(png.open(QIODevice::WriteOnly));
            png.write("png");
            png.flush();
            png.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime);
            png.close();
        }

        ClipboardStore& s = makeStore();
        s.drainForTesting();
        EXPECT_EQ(s.items().size(), c.loaded);
        EXPECT_EQ(s.historyWasUnreadable(), c.unreadable);
        // The original bytes are kept aside before anything could replace them.
        QFile aside(folder + QStringLiteral("/history.json.unreadable"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.file);
        // ...and the images they name are kept with them; unused ones go as usual.
        EXPECT_EQ(QFile::exists(folder + QStringLiteral("/B.png")), c.file.contains("B.png"));
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/C.png")));
        // The user hears what is missing and where the copy is.
        const auto told = notices.setAside(ClipboardStore::storeName);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->lost, QString::fromUtf8(c.lost));
        EXPECT_EQ(told->copy, folder + QStringLiteral("/history.json.unreadable"));

        s.start();
        copyText(QStringLiteral("new"));
        s.flush();
        EXPECT_EQ(s.items().size(), c.loaded + 1);
    }
}

TEST_F(ClipboardStoreTest, AFarTooLargeHistoryIsSetAsideUnread) {
    test::StoreNotices notices;
    writeHistory("[");
    // Sparse: as large as the bound says without filling the disk.
    ASSERT_TRUE(QFile::resize(folder + QStringLiteral("/history.json"), ClipHistoryFile::kMaxFileBytes + 1));
    ClipboardStore& s = makeStore();
    EXPECT_TRUE(s.historyWasUnreadable());
    EXPECT_TRUE(s.items().empty());
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/history.json.unreadable")).size(),
              ClipHistoryFile::kMaxFileBytes + 1);
    const auto told = notices.setAside(ClipboardStore::storeName);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->reason, QStringLiteral("it is far larger than a clipboard history can be"));
}

TEST_F(ClipboardStoreTest, AFullDiskKeepsTheOldFileAndTheClipsAndTellsOnce) {
    test::StoreNotices notices;
    test::FullDisk disk(folder);
    ClipboardStore& s = makeStore();
    s.start();
    copyText(QStringLiteral("saved"));
    s.flush();
    const QString path = folder + QStringLiteral("/history.json");
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_FALSE(before.isEmpty());
    disk.fill();
    copyText(QStringLiteral("waits in memory"));
    // The deadline's save runs on the save queue; its failure comes back to the main thread.
    ASSERT_TRUE(test::waitUntil([&] { return notices.unwritable(ClipboardStore::storeName).has_value(); }));
    copyText(QStringLiteral("and this"));
    s.flush();
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(notices.count(StoreProblem::Kind::unwritable, ClipboardStore::storeName), 1);
    EXPECT_EQ(notices.unwritable(ClipboardStore::storeName)->reason, QStringLiteral("the disk is full"));
    EXPECT_EQ(s.items().size(), 3u);
    EXPECT_TRUE(s.isSavePending());  // tried again later

    disk.free();
    s.flush();
    store.reset();
    EXPECT_EQ(makeStore().items().size(), 3u);
}

TEST_F(ClipboardStoreTest, AHistoryPastTheFileBoundKeepsPinnedAndNewestClips) {
    std::vector<ClipItem> clips(5);
    const QString big(int(ClipHistoryFile::kMaxFileBytes / 4), QLatin1Char('x'));
    for (int i = 0; i < 5; ++i) clips[size_t(i)].text = QString::number(i) + big;
    clips[4].isPinned = true;  // the oldest, but pinned
    int leftOut = 0;
    const QByteArray file = ClipHistoryFile::encode(clips, &leftOut);
    EXPECT_LE(file.size(), ClipHistoryFile::kMaxFileBytes);
    EXPECT_EQ(leftOut, 2);
    const auto decoded = ClipHistoryFile::decode(file);
    ASSERT_EQ(decoded.items.size(), 3u);
    EXPECT_EQ(decoded.items[0].id, clips[0].id);
    EXPECT_EQ(decoded.items[1].id, clips[1].id);
    EXPECT_EQ(decoded.items[2].id, clips[4].id);
}

TEST_F(ClipboardStoreTest, OrphanSweepRemovesOnlyOldUnreferencedImages) {
    writeHistory("[]");
    for (const char* name : {"/old.png", "/fresh.png"}) {
        QFile f(folder + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();
        if (QByteArray(name) == "/old.png")
            f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime);
        f.close();
    }
    makeStore().drainForTesting();
    EXPECT_EQ(pngFiles(), QStringList{QStringLiteral("fresh.png")});
}

TEST_F(ClipboardStoreTest, HistoryArrivesInOneStepAndEarlierChangesWaitForIt) {
    ClipItem pinned, plain, image;
    pinned.text = QStringLiteral("keep");
    pinned.isPinned = true;
    plain.text = QStringLiteral("drop");
    image.kind = ClipItem::Kind::image;
    image.imageFile = QStringLiteral("A.png");
    QDir().mkpath(folder);
    ClipboardStore::write({pinned, plain, image}, folder + QStringLiteral("/history.json"));
    QFile png(folder + QStringLiteral("/A.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(pngOf(4, 4, Qt::red));
    png.close();
    const auto fileTexts = [&] {
        QFile f(folder + QStringLiteral("/history.json"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList texts;
        for (const ClipItem& c : ClipHistoryFile::decode(f.readAll()).items) texts << c.text.value_or("-");
        return texts;
    };

    // The file is read off the main thread: nothing is there until it arrives.
    store = std::make_unique<ClipboardStore>(ClipboardStore::Setup{{}, preferences.get(), nullptr, folder});
    QSignalSpy loaded(store.get(), &ClipboardStore::loaded);
    QSignalSpy changed(store.get(), &ClipboardStore::itemsChanged);
    EXPECT_FALSE(store->isLoaded());
    EXPECT_TRUE(store->items().empty());
    // A clear asked for meanwhile applies to the file's clips, and its save
    // waits for them rather than writing the empty list over the file.
    store->clear(true);
    EXPECT_TRUE(store->isSavePending());
    EXPECT_EQ(fileTexts(), (QStringList{"keep", "drop", "-"}));
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(changed.size(), 1);
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->items()[0].id, pinned.id);
    ASSERT_TRUE(test::waitUntil([&] { return !store->isSavePending(); }));
    store->drainForTesting();
    EXPECT_EQ(fileTexts(), QStringList{"keep"});
    EXPECT_TRUE(pngFiles().isEmpty());

    // Quitting before the file arrived waits for it and loses nothing.
    store.reset();
    store = std::make_unique<ClipboardStore>(ClipboardStore::Setup{{}, preferences.get(), nullptr, folder});
    store->flush();
    EXPECT_TRUE(store->isLoaded());
    EXPECT_EQ(store->items().size(), 1u);
    EXPECT_EQ(fileTexts(), QStringList{"keep"});
}

TEST_F(ClipboardStoreTest, SearchFindsWhatClipMatchesFinds) {
    ClipItem text, files, image, source;
    text.text = QStringLiteral("Grüße aus KÖLN");
    files.kind = ClipItem::Kind::files;
    files.filePaths = QStringList{QStringLiteral("/home/u/Report.PDF"), QStringLiteral("/tmp/x")};
    image.kind = ClipItem::Kind::image;
    image.imageFile = QStringLiteral("I.png");
    source.text = QStringLiteral("plain");
    source.sourceName = QStringLiteral("Editor");
    QDir().mkpath(folder);
    ClipboardStore::write({text, files, image, source}, folder + QStringLiteral("/history.json"));
    ClipboardStore& s = makeStore();
    ASSERT_EQ(s.items().size(), 4u);
    const QStringList queries = {QStringLiteral("köln"),   QStringLiteral("GRÜSSE"), QStringLiteral("grüße"),
                                 QStringLiteral("report"), QStringLiteral("pdf/"),   QStringLiteral("PHOTO"),
                                 QStringLiteral("editor"), QStringLiteral("plaine"), QStringLiteral("x"),
                                 QString(QChar(0)),        QStringLiteral("e")};
    for (const QString& q : queries) {
        SCOPED_TRACE(q.toStdString());
        QStringList expected, found;
        for (const ClipItem& c : s.items())
            if (c.matches(q)) expected << c.id.toString();
        for (const ClipItem& c : s.items(ClipCategory::all, q)) found << c.id.toString();
        EXPECT_EQ(found, expected);
    }
    // A field must match on its own, never across two.
    EXPECT_TRUE(s.items(ClipCategory::all, QStringLiteral("PDF/tmp")).empty());
    EXPECT_EQ(s.items(ClipCategory::images, QStringLiteral("image")).size(), 1u);
}

TEST_F(ClipboardStoreTest, SearchFollowsAClipWhoseTextChangedInPlace) {
    ClipboardStore& s = makeStore();
    s.start();
    copyText(kTracked);
    ASSERT_EQ(s.items(ClipCategory::links, QStringLiteral("utm_")).size(), 1u);
    // Cleaning the link now on the pasteboard rewrites the clip's text where it stands.
    s.cleanCurrentLink();
    EXPECT_TRUE(s.items(ClipCategory::all, QStringLiteral("utm_")).empty());
    const std::vector<ClipItem> found = s.items(ClipCategory::links, kClean);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().text, kClean);
    EXPECT_EQ(s.items(ClipCategory::all, QString()).size(), s.items().size());
}

TEST_F(ClipboardStoreTest, LimitKeepsPinnedClipsAndRetentionExpiresOldOnes) {
    ClipboardStore& s = makeStore();
    preferences->clipboardLimit.set(5);  // counts as 10
    s.start();
    for (int i = 0; i < 14; ++i) copyText(QStringLiteral("clip %1").arg(i));
    EXPECT_EQ(s.items().size(), 10u);
    s.togglePin(s.items()[9]);
    copyText(QStringLiteral("one more"));
    EXPECT_EQ(s.items().size(), 11u);
    EXPECT_TRUE(s.items()[10].isPinned);
}

TEST_F(ClipboardStoreTest, RetentionDropsOldUnpinnedClipsWhenWatchingStarts) {
    const double now = double(QDateTime::currentSecsSinceEpoch() - ClipHistoryFile::kReferenceOffset);
    const double old = now - 25 * 3600;
    writeHistory(
        QStringLiteral(
            R"([{"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D21","kind":"text","text":"new","date":%1,"isPinned":false},)"
            R"({"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D22","kind":"text","text":"old","date":%2,"isPinned":false},)"
            R"({"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D23","kind":"text","text":"pinned","date":%2,"isPinned":true}])")
            .arg(now, 0, 'f', 3)
            .arg(old, 0, 'f', 3)
            .toUtf8());
    ClipboardStore& s = makeStore();
    ASSERT_EQ(s.items().size(), 3u);
    s.filesPreferences().clipboardRetentionDays.set(1);
    s.start();
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[0].text, QStringLiteral("new"));
    EXPECT_EQ(s.items()[1].text, QStringLiteral("pinned"));
    EXPECT_TRUE(s.isSavePending());
}

TEST_F(ClipboardStoreTest, AutoClearEmptiesTheClipboardOnce) {
    ClipboardStore& s = makeStore();
    s.filesPreferences().setClipboardAutoClearSeconds(1);
    EXPECT_EQ(preferences->clipboardAutoClearMinutes.get(), 0);
    s.start();
    pasteboard().copyString(QStringLiteral("secret"));
    ASSERT_TRUE(test::waitUntil([&] { return pasteboard().items().empty(); }, 4000));
    const qint64 cleared = pasteboard().changeCount();
    s.clearSystemClipboard();  // already cleared: nothing happens
    EXPECT_EQ(pasteboard().changeCount(), cleared);
    EXPECT_EQ(s.items().size(), 1u);
}

TEST_F(ClipboardStoreTest, SleepAndLockClearTheClipboardAsSet) {
    ClipboardStore& s = makeStore();
    s.start();
    Platform::Workspace& session = *Platform::services().workspace;
    const auto sleep = [&] { Q_EMIT session.willSleep(); };
    const auto lock = [&] { Q_EMIT session.screenDidLock(); };
    struct Case {
        const char* name;
        bool onSleep, onLock;
        std::function<void()> event;
        bool clears;
    };
    const Case cases[] = {
        {"both off, sleep", false, false, sleep, false},
        {"sleep on, sleep", true, false, sleep, true},
        {"sleep on, displays dark", true, false, [&] { Q_EMIT session.screensDidSleep(); }, true},
        {"sleep on, lock", true, false, lock, false},
        {"lock on, lock", false, true, lock, true},
        {"lock on, sleep", false, true, sleep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.filesPreferences().clipboardClearOnSleep.set(c.onSleep);
        s.filesPreferences().clipboardClearOnLock.set(c.onLock);
        s.updateAutoClearObservers();
        pasteboard().copyString(QStringLiteral("secret"));
        c.event();
        EXPECT_EQ(pasteboard().items().empty(), c.clears);
    }
    // With the feature off nothing is observed.
    s.filesPreferences().clipboardClearOnLock.set(true);
    s.updateAutoClearObservers();
    s.removeAutoClearObservers();
    pasteboard().copyString(QStringLiteral("secret"));
    lock();
    EXPECT_FALSE(pasteboard().items().empty());
}

TEST_F(ClipboardStoreTest, AReadThatOutlivesItsWaitStillRecordsTheCopy) {
    // The owner answers only after the store gave up waiting (a busy machine, a large picture).
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    pasteboard().setReadGate([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    });
    ClipboardStore& s = makeStore();
    s.start();
    pasteboard().copyString(QStringLiteral("slow to hand over"));
    ASSERT_TRUE(test::waitUntil([&] { return s.abandonedReads() == 1; }, 10000));
    EXPECT_TRUE(s.isReading()) << "its result is still awaited";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    pasteboard().setReadGate({});
    ASSERT_TRUE(test::waitUntil([&] { return s.items().size() == 1; }, 5000));
    EXPECT_EQ(s.items()[0].text, QStringLiteral("slow to hand over"));
    EXPECT_FALSE(s.isReading());
}

TEST_F(ClipboardStoreTest, HungReadsAreAbandonedAndBounded) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> entered{0};
    pasteboard().setReadGate([&] {
        ++entered;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    });
    ClipboardStore& s = makeStore();
    s.start();
    for (int i = 0; i < ClipboardStore::kMaxAbandonedReads; ++i) {
        pasteboard().copyString(QStringLiteral("hang %1").arg(i));
        ASSERT_TRUE(test::waitUntil([&] { return s.abandonedReads() == i + 1; }, 5000));
    }
    // With the bound reached, a further copy starts no further reader.
    const int readers = pasteboard().readerCount();
    pasteboard().copyString(QStringLiteral("waits"));
    QTest::qWait(700);
    EXPECT_EQ(pasteboard().readerCount(), readers);
    EXPECT_TRUE(s.items().empty());

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    pasteboard().setReadGate({});
    ASSERT_TRUE(test::waitUntil([&] { return s.items().size() == 1; }, 5000));
    EXPECT_EQ(s.items()[0].text, QStringLiteral("waits"));
    // The hung readers come back one by one; the copy that waited did not wait for them all.
    EXPECT_TRUE(test::waitUntil([&] { return s.abandonedReads() == 0; }, 5000));
}

}  // namespace
