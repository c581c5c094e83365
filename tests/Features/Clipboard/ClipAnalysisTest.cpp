#include "Features/Clipboard/ClipAnalysis.h"
#include "Features/Clipboard/ClipItem.h"

#include <gtest/gtest.h>

using namespace quillmar;

namespace {

struct ColorCase {
    const char* text;
    std::optional<const char*> hex;
    const char* rgb = nullptr;
    const char* hsl = nullptr;
};

TEST(ClipAnalysisTest, ColourLiterals) {
    const std::vector<ColorCase> cases = {
        {"#FFF", "#FFFFFF", "rgb(255, 255, 255)"},
        {"#0000007F", "#0000007F", "rgba(0, 0, 0, 0.5)", "hsla(0, 0%, 0%, 0.5)"},
        {"#FF8800", "#FF8800", "rgb(255, 136, 0)", "hsl(32, 100%, 50%)"},
        {"0XFF8800;", "#FF8800"},
        {"ff8800", std::nullopt},
        {"#12345", std::nullopt},
        {"#ff88zz", std::nullopt},
        {"rgb(255 0 0 / 50%)", "#FF000080", "rgba(255, 0, 0, 0.5)"},
        {"rgb(256, 0, 0)", std::nullopt},
        {"rgb(255, 0)", std::nullopt},
        {"rgb(255, 0, 0) x", std::nullopt},
        {"hsl(120deg, 100%, 50%)", "#00FF00"},
        {"hsl(-240, 100%, 50%)", "#00FF00"},
        {"hsl(120, 50, 50)", std::nullopt},
        {"Color(red: 1, green: 0.5, blue: 0, opacity: 2)", "#FF8000"},
        {"Color(red: 255, green: 0, blue: 0)", std::nullopt},
        {"Color(white: 0.5)", std::nullopt},
        {"#fff\n#000", std::nullopt},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = ClipAnalysis::color(QString::fromUtf8(c.text));
        ASSERT_EQ(color.has_value(), c.hex.has_value());
        if (!color) continue;
        EXPECT_EQ(color->hex(), QString::fromUtf8(*c.hex));
        if (c.rgb) {
            EXPECT_EQ(color->rgb(), QString::fromUtf8(c.rgb));
        }
        if (c.hsl) {
            EXPECT_EQ(color->hsl(), QString::fromUtf8(c.hsl));
        }
    }
    EXPECT_EQ(ClipAnalysis::color(QStringLiteral("#0000007F"))->alpha, 127.0 / 255.0);
    EXPECT_EQ(ClipAnalysis::color(QString(81, QLatin1Char('#'))), std::nullopt);
}

TEST(ClipAnalysisTest, CodeAndJson) {
    using K = ClipAnalysis::CodeKind;
    struct Case {
        const char* text;
        std::optional<K> kind;
    };
    const std::vector<Case> cases = {
        {"let x = 5;", K::code},
        {"{\"a\": [1, 2]}", K::json},
        {"[1, 2, 3, 4]", K::json},
        {"{ not json at all }", std::nullopt},
        {"{\"a\":1}", std::nullopt},  // seven characters
        {"Hello there. This is prose. It has sentences. Many of them.", std::nullopt},
        {"#include <stdio.h>\nint main() {\n    return 0;\n}", K::code},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClipAnalysis::codeKind(QString::fromUtf8(c.text)), c.kind);
    }
    EXPECT_EQ(ClipAnalysis::codeScore(QStringLiteral("let x = 5;")), 6);
}

TEST(ClipAnalysisTest, LinksAndCounts) {
    EXPECT_EQ(ClipAnalysis::domain(QStringLiteral(" https://WWW.Example.COM/a ")),
              QStringLiteral("example.com"));
    EXPECT_EQ(ClipAnalysis::domain(QStringLiteral("no link")), std::nullopt);
    EXPECT_EQ(ClipAnalysis::readablePath(QStringLiteral("https://example.com/")), std::nullopt);
    EXPECT_EQ(ClipAnalysis::readablePath(QStringLiteral("https://example.com/a%20b?q=1")),
              QStringLiteral("/a b?q=1"));
    EXPECT_EQ(ClipAnalysis::stats(QStringLiteral("a\nb\n")), (ClipAnalysis::TextStats{4, 2, 3}));
    EXPECT_EQ(ClipAnalysis::stats(QString()), (ClipAnalysis::TextStats{0, 0, 0}));
    EXPECT_EQ(ClipAnalysis::stats(QStringLiteral("e\u0301 x")).characters, 3);
}

TEST(ClipItemTest, TitlesAndSearch) {
    ClipItem text;
    text.text = QStringLiteral("  hello\nworld \n");
    EXPECT_EQ(text.title(), QStringLiteral("hello world"));
    ClipItem image;
    image.kind = ClipItem::Kind::image;
    EXPECT_EQ(image.title(), QStringLiteral("Image"));
    image.imageSize = QSizeF(1920.7, 1080);
    EXPECT_EQ(image.title(), QStringLiteral("Image · 1920×1080"));
    EXPECT_TRUE(image.matches(QStringLiteral("PHO")));
    EXPECT_FALSE(text.matches(QStringLiteral("image")));
    EXPECT_TRUE(text.matches(QString()));
    ClipItem files;
    files.kind = ClipItem::Kind::files;
    EXPECT_EQ(files.title(), QStringLiteral("Files"));
    files.filePaths = QStringList{QStringLiteral("/a/one.txt"), QStringLiteral("/b/two/")};
    EXPECT_EQ(files.title(), QStringLiteral("one.txt, two"));
    files.filePaths->append(QStringLiteral("/c/three"));
    EXPECT_EQ(files.title(), QStringLiteral("one.txt and 2 more"));
}

TEST(ClipItemTest, HistoryFileRoundTripsAndSkipsOnlyBadClips) {
    ClipItem a;
    a.text = QStringLiteral("a/b");
    a.date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    ClipItem b;
    b.kind = ClipItem::Kind::image;
    b.imageFile = QStringLiteral("X.png");
    b.imageSize = QSizeF(3, 4);
    b.imageBytes = 12;
    b.isPinned = true;
    const QByteArray data = ClipHistoryFile::encode({a, b});
    EXPECT_FALSE(data.contains("null"));
    const auto decoded = ClipHistoryFile::decode(data);
    ASSERT_TRUE(decoded.readable);
    ASSERT_EQ(decoded.items.size(), 2u);
    EXPECT_EQ(decoded.items[0], a);
    EXPECT_EQ(decoded.items[1], b);

    // Null optional members read as absent; a path in place of a file name is dropped.
    const auto lenient = ClipHistoryFile::decode(
        R"([{"id":"7B0E9E0A-4C0B-4F53-9E2B-3A5E5C7C1D11","kind":"image","text":null,"imageFile":"../../x.png","date":0,"isPinned":false,"extra":1}])");
    ASSERT_EQ(lenient.items.size(), 1u);
    EXPECT_EQ(lenient.items[0].text, std::nullopt);
    EXPECT_EQ(lenient.items[0].imageFile, std::nullopt);
}

}  // namespace
