#include "Platform/Pasteboard/HostPasteboard.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "support/QuillmarTest.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

namespace quillmar::Platform {
namespace {

using test::QuillmarTest;

TEST(HostPasteboardTypes, IdentifiersAndMimeTypesMapBothWays) {
    const struct {
        QString type;
        QString mime;
    } cases[] = {
        {Pasteboard::stringType, "text/plain"},
        {Pasteboard::htmlType, "text/html"},
        {Pasteboard::pngType, "image/png"},
        {"org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint"},
        {"org.nspasteboard.source", "application/x-org.nspasteboard.source"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostPasteboard::mimeType(c.type), c.mime) << c.type.toStdString();
        EXPECT_EQ(HostPasteboard::typeIdentifier(c.mime), c.type) << c.mime.toStdString();
    }
    // A MIME type nobody named reads as itself, parameters dropped.
    EXPECT_EQ(HostPasteboard::typeIdentifier("text/plain;charset=utf-8"), Pasteboard::stringType);
    EXPECT_EQ(HostPasteboard::typeIdentifier("application/x-foo"), "application/x-foo");
}

TEST(HostPasteboardTypes, ACopyIsReadAtOnceForItsTextFilesAndSourceButNeverForASecretOrOurOwnWrite) {
    struct Case {
        QStringList offered;
        QStringList read;
    };
    const QString source = HostPasteboard::mimeType(QStringLiteral("org.nspasteboard.source"));
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    const std::vector<Case> cases = {
        // One text form, the most faithful of those offered.
        {{"text/plain", "text/plain;charset=utf-8", "TEXT", "STRING", "UTF8_STRING"}, {"UTF8_STRING"}},
        {{"TEXT", "text/plain"}, {"text/plain"}},
        {{"text/uri-list", "text/plain", "x-special/gnome-copied-files"}, {"text/plain", "text/uri-list"}},
        {{source, "text/plain"}, {"text/plain", source}},
        // A picture waits to be asked for: it may be large and often is not kept.
        {{"image/png"}, {}},
        {{hint, "text/plain"}, {hint}},
        {{"text/plain", "application/x-quillmar-write-12-3"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostPasteboard::prefetchTypes(c.offered), c.read) << c.offered.join(u' ').toStdString();
}

TEST(HostPasteboardTypes, FilesBecomeOneItemEachAndLinksStayWithTheText) {
    QMimeData mime;
    mime.setUrls(
        {QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.org/x"), QUrl::fromLocalFile("/tmp/c")});
    mime.setText("copied");
    const auto items = HostPasteboard::itemsFrom(mime);
    ASSERT_EQ(items.size(), 3u);
    const PasteboardItem& first = items[0];
    auto has = [&](const QString& type, const QByteArray& bytes) {
        return std::find(first.begin(), first.end(), std::make_pair(type, bytes)) != first.end();
    };
    EXPECT_TRUE(has(Pasteboard::urlType, "https://example.org/x"));
    EXPECT_TRUE(has(Pasteboard::stringType, "copied"));
    EXPECT_EQ(items[1][0], std::make_pair(Pasteboard::fileURLType, QByteArray("file:///tmp/a%20b.txt")));
    EXPECT_EQ(items[2][0].second, QByteArray("file:///tmp/c"));

    // And back: the same content as one clipboard entry.
    std::unique_ptr<QMimeData> round(HostPasteboard::mimeFrom(items));
    EXPECT_EQ(round->text(), "copied");
    EXPECT_EQ(round->urls().size(), 3);
}

TEST(HostPasteboardTypes, FilesGoBackAsFileManagersAndTerminalsTakeThemAndBookkeepingStaysOut) {
    const std::vector<PasteboardItem> files{{{Pasteboard::fileURLType, "file:///tmp/a%20b.txt"}},
                                            {{Pasteboard::fileURLType, "file:///tmp/c"}}};
    std::unique_ptr<QMimeData> mime(HostPasteboard::mimeFrom(files));
    EXPECT_EQ(mime->data("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n");
    EXPECT_EQ(mime->data("x-special/gnome-copied-files"), "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/c");
    EXPECT_EQ(mime->text(), "/tmp/a b.txt\n/tmp/c");

    // What another owner offers beside its data: the selection protocol's own targets.
    QMimeData offered;
    offered.setText("data");
    for (const char* target : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"})
        offered.setData(target, "x");
    const auto items = HostPasteboard::itemsFrom(offered);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].size(), 1u);
    EXPECT_EQ(items[0][0].first, Pasteboard::stringType);
}

// A file manager's cut is read only to be put back, and goes back a cut, not a copy.
TEST(HostPasteboardTypes, ACutMarkIsReadOnlyToPutBackAndGoesBackAsItCame) {
    QMimeData cut;
    cut.setUrls({QUrl::fromLocalFile("/tmp/moving.txt")});
    cut.setData("x-special/gnome-copied-files", "cut\nfile:///tmp/moving.txt");
    cut.setData("application/x-kde-cutselection", "1");
    const auto plain = HostPasteboard::itemsFrom(cut);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0], PasteboardItem({{Pasteboard::fileURLType, "file:///tmp/moving.txt"}}));

    std::unique_ptr<QMimeData> back(HostPasteboard::mimeFrom(HostPasteboard::itemsFrom(cut, true)));
    EXPECT_EQ(back->data("x-special/gnome-copied-files"), "cut\nfile:///tmp/moving.txt");
    EXPECT_EQ(back->data("application/x-kde-cutselection"), "1");
    EXPECT_EQ(back->urls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/moving.txt")});
}

TEST_F(QuillmarTest, SimPasteboardCountsEveryChangeAndAnnouncesIt) {
    SimPasteboard& pb = machine().pasteboard();
    QSignalSpy spy(&pb, &Pasteboard::changed);
    pb.copyString("from another app");
    EXPECT_EQ(pb.changeCount(), 1);
    EXPECT_EQ(pb.string(), "from another app");
    ASSERT_TRUE(pb.setString("ours"));
    EXPECT_EQ(pb.changeCount(), 3);  // the clear and the write
    EXPECT_EQ(pb.types(), QStringList{Pasteboard::stringType});
    EXPECT_EQ(spy.count(), 3);

    pb.setAcceptsWrites(false);
    EXPECT_FALSE(pb.setString("refused"));
    EXPECT_FALSE(pb.string().has_value());
}

TEST(HostPasteboard, OwnWritesCountOnceAndReadBackExactly) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    HostPasteboard pb;
    const qint64 before = pb.changeCount();
    pb.clearContents();
    ASSERT_TRUE(pb.writeItems({{{Pasteboard::stringType, "one"}}, {{Pasteboard::stringType, "two"}}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(pb.changeCount(), before + 2);
    ASSERT_EQ(pb.items().size(), 2u);
    EXPECT_EQ(pb.string(), "one");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one");
}

}  // namespace
}  // namespace quillmar::Platform
