#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Pasteboard/X11PasteboardReader.h"

#include <gtest/gtest.h>
#include <QUrl>

namespace quillmar::Platform {
namespace {

TEST(X11PasteboardReaderTest, TargetsAreJudgedByWhatTheyCarry) {
    struct Case {
        const char* target;
        QString type;
    };
    const std::vector<Case> cases = {
        // The protocol's bookkeeping carries no content.
        {"TARGETS", QString()},
        {"TIMESTAMP", QString()},
        {"MULTIPLE", QString()},
        {"SAVE_TARGETS", QString()},
        {"chromium/x-source-url", QString()},
        // Text in its many names.
        {"UTF8_STRING", Pasteboard::stringType},
        {"STRING", Pasteboard::stringType},
        {"TEXT", Pasteboard::stringType},
        {"COMPOUND_TEXT", Pasteboard::stringType},
        {"text/plain;charset=utf-8", Pasteboard::stringType},
        {"text/x-moz-url", QStringLiteral("public.plain-text")},
        {"text/html", Pasteboard::htmlType},
        {"image/png", Pasteboard::pngType},
        {"image/jpeg", QStringLiteral("public.image")},
        // Files or web links: told apart once read.
        {"text/uri-list", QStringLiteral("text/uri-list")},
        {"x-special/gnome-copied-files", Pasteboard::fileURLType},
        // Markers other programs and this one set.
        {"x-kde-passwordManagerHint", QStringLiteral("x-kde-passwordManagerHint")},
        {"application/x-org.nspasteboard.TransientType", QStringLiteral("org.nspasteboard.TransientType")},
        {"application/x-qt-image", QStringLiteral("application/x-qt-image")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(X11PasteboardReader::typeForTarget(QString::fromUtf8(c.target)), c.type);
    }
}

TEST(X11PasteboardReaderTest, URIListsGiveTheirLinksWithoutCommentsOrVerbs) {
    using List = QList<QUrl>;
    EXPECT_EQ(X11PasteboardReader::parseURIList("# from a browser\r\nhttps://example.com/a?b=1\r\n"),
              List{QUrl(QStringLiteral("https://example.com/a?b=1"))});
    EXPECT_EQ(X11PasteboardReader::parseURIList("copy\nfile:///tmp/a%20b\nfile:///tmp/c"),
              (List{QUrl::fromLocalFile(QStringLiteral("/tmp/a b")),
                    QUrl::fromLocalFile(QStringLiteral("/tmp/c"))}));
    EXPECT_TRUE(X11PasteboardReader::parseURIList("just some words\n\n").isEmpty());
    // A GTK file manager ends its list with a NUL byte.
    EXPECT_EQ(X11PasteboardReader::parseURIList(QByteArray("file:///tmp/cut.txt\0", 20)),
              List{QUrl::fromLocalFile(QStringLiteral("/tmp/cut.txt"))});
}

}  // namespace
}  // namespace quillmar::Platform
