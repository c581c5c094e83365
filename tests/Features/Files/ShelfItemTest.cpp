#include "Features/Files/Shelf/ShelfItem.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

ShelfItem make(ShelfItem::Kind kind, std::optional<QString> path, std::optional<QString> text,
               std::optional<QString> name = std::nullopt) {
    ShelfItem i;
    i.kind = kind;
    i.path = std::move(path);
    i.text = std::move(text);
    i.name = std::move(name);
    return i;
}

TEST(ShelfItemTest, DisplayNames) {
    using K = ShelfItem::Kind;
    const QString hundred(100, u'x');
    struct Case {
        ShelfItem item;
        QString label;
    };
    const Case cases[] = {
        {make(K::file, u"/home/a/report.pdf"_s, std::nullopt, u""_s), u"report.pdf"_s},
        {make(K::file, std::nullopt, std::nullopt), u"File"_s},
        {make(K::file, u"/home/a/report.pdf"_s, std::nullopt, u"Q3"_s), u"Q3"_s},
        {make(K::text, std::nullopt, u"\n\n  Hello world  \nsecond"_s), u"Hello world"_s},
        {make(K::text, std::nullopt, hundred), QString(80, u'x')},
        {make(K::text, std::nullopt, u"   \nwords later"_s), u"Text"_s},
        {make(K::text, std::nullopt, u"\r\n\u2028\tTabbed\u2029rest"_s), u"Tabbed"_s},
        {make(K::text, std::nullopt, std::nullopt), u"Text"_s},
        {make(K::link, std::nullopt, u"https://WWW.Example.com/a"_s), u"example.com"_s},
        {make(K::link, std::nullopt, u"plain words"_s), u"Link"_s},
        {make(K::link, std::nullopt, u"https://example.com"_s, u"The page"_s), u"The page"_s},
    };
    for (const Case& c : cases) EXPECT_EQ(c.item.displayName(), c.label) << c.label.toStdString();
    // Cut between user-perceived characters, never inside one.
    const QString flags = QString(79, u'a') + u"🇫🇷🇫🇷"_s;
    EXPECT_EQ(make(K::text, std::nullopt, flags).displayName(), QString(79, u'a') + u"🇫🇷"_s);
}

TEST(ShelfItemTest, ImageFilesByExtension) {
    using K = ShelfItem::Kind;
    EXPECT_TRUE(make(K::file, u"/a/photo.PNG"_s, std::nullopt).isImageFile());
    EXPECT_TRUE(make(K::file, u"/a/scan.jpeg"_s, std::nullopt).isImageFile());
    EXPECT_FALSE(make(K::file, u"/a/notes.txt"_s, std::nullopt).isImageFile());
    EXPECT_FALSE(make(K::file, u"/a/archive"_s, std::nullopt).isImageFile());
    EXPECT_FALSE(make(K::text, std::nullopt, u"a.png"_s).isImageFile());
    EXPECT_FALSE(make(K::link, std::nullopt, u"https://x.org/a.png"_s).isImageFile());
}

TEST(ShelfItemTest, FileNaming) {
    EXPECT_EQ(FileNaming::candidate(u"photo.png"_s, 1), u"photo.png"_s);
    EXPECT_EQ(FileNaming::candidate(u"photo.png"_s, 0), u"photo.png"_s);
    EXPECT_EQ(FileNaming::candidate(u"photo.png"_s, -3), u"photo.png"_s);
    EXPECT_EQ(FileNaming::candidate(u"photo.png"_s, 2), u"photo 2.png"_s);
    EXPECT_EQ(FileNaming::candidate(u"report.final.pdf"_s, 3), u"report.final 3.pdf"_s);
    EXPECT_EQ(FileNaming::candidate(u"README"_s, 2), u"README 2"_s);
    EXPECT_EQ(FileNaming::candidate(u".profile"_s, 2), u".profile 2"_s);

    for (const QString& bad :
         {u""_s, u".hidden"_s, u"a/b"_s, u"a\tb"_s, u"line\nbreak"_s, u"nul\u0000"_s, u"c1\u0085"_s})
        EXPECT_FALSE(FileNaming::isSafe(bad)) << bad.toStdString();
    for (const QString& good : {u"a:b"_s, u"report.pdf"_s, u"résumé"_s, u"back\\slash"_s, u"🙂 x"_s})
        EXPECT_TRUE(FileNaming::isSafe(good)) << good.toStdString();

    const QDateTime at(QDate(2025, 3, 5), QTime(13, 7, 9), Qt::UTC);
    EXPECT_EQ(FileNaming::pastedImageName(at, QTimeZone("Europe/Paris")),
              u"Image 2025-03-05 at 14.07.09.png"_s);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(FileNaming::pastedImageName(at, QTimeZone::utc()), u"Image 2025-03-05 at 13.07.09.png"_s);
    QLocale::setDefault(before);
}

TEST(ShelfItemTest, FileCodingRoundTripsAndRefusesBadElements) {
    ShelfItem file = make(ShelfItem::Kind::file, u"/home/a/x.txt"_s, std::nullopt);
    file.bookmark = QByteArray("\x00\x01\xff", 3);
    file.added = QDateTime::fromMSecsSinceEpoch(1741180029123, Qt::UTC);
    ShelfItem text = make(ShelfItem::Kind::text, std::nullopt, u"héllo"_s);
    text.added = QDateTime::fromMSecsSinceEpoch(1741180000000, Qt::UTC);
    const QByteArray bytes = ShelfFile::encode({file, text});
    const auto back = ShelfFile::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->unreadable, 0);
    EXPECT_EQ(back->items, (std::vector<ShelfItem>{file, text}));
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_TRUE(bytes.contains(file.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    // Only the text item has no bookmark key.
    EXPECT_EQ(bytes.count("\"bookmark\""), 1);

    const QByteArray good =
        R"({"id":"6F1C2B7A-0000-4000-8000-000000000001","kind":"text","isGenerated":false,"added":1.5)";
    struct Case {
        QByteArray element;
        bool readable;
    };
    const Case cases[] = {
        {good + "}", true},
        {good + R"(,"path":null,"name":null})", true},
        {good + R"(,"extra":[1,2]})", true},
        {R"({"id":"6F1C2B7A-0000-4000-8000-000000000001","kind":"text","added":1.5})", false},
        {R"({"id":"6F1C2B7A-0000-4000-8000-000000000001","kind":"text","isGenerated":false})", false},
        {R"({"kind":"text","isGenerated":false,"added":1})", false},
        {R"({"id":"not-a-uuid","kind":"text","isGenerated":false,"added":1})", false},
        {R"({"id":"6F1C2B7A-0000-4000-8000-000000000001","kind":"folder","isGenerated":false,"added":1})",
         false},
        {R"({"id":"6F1C2B7A-0000-4000-8000-000000000001","kind":"text","isGenerated":"no","added":1})",
         false},
        {good + R"(,"text":5})", false},
        {good + R"(,"bookmark":"***"})", false},
    };
    for (const Case& c : cases) {
        const auto decoded = ShelfFile::decode("[" + c.element + "]");
        ASSERT_TRUE(decoded) << c.element.toStdString();
        EXPECT_EQ(decoded->unreadable, c.readable ? 0 : 1) << c.element.toStdString();
    }
    EXPECT_FALSE(ShelfFile::decode("{}"));
    EXPECT_FALSE(ShelfFile::decode("not json"));
}

TEST(ShelfItemTest, ShakeNeedsReversalsTravelAndCooldown) {
    struct Case {
        std::vector<double> xs;
        int firesAt;  ///< index of the sample that completes the shake, -1 for none
    };
    const Case cases[] = {
        {{0, 80, 0, 80, 0}, 4},
        {{0, 40, 0, 40, 0, 40}, -1},        // four reversals but only 200 points
        {{0, 5, 0, 5, 0, 5, 0, 5, 0}, -1},  // under the jitter
        {{0, 100, 200, 300, 400}, -1},      // travel without reversals
    };
    for (const Case& c : cases) {
        ShakeDetector shake;
        int fired = -1;
        for (size_t i = 0; i < c.xs.size(); ++i)
            if (shake.add(c.xs[i], 10.0 + 0.05 * double(i)) && fired < 0) fired = int(i);
        EXPECT_EQ(fired, c.firesAt);
    }
    ShakeDetector shake;
    for (int i = 0; i < 5; ++i) shake.add(i % 2 ? 80 : 0, 10.0 + 0.05 * i);
    bool again = false;
    for (int i = 0; i < 5; ++i) again |= shake.add(i % 2 ? 80 : 0, 10.3 + 0.05 * i);
    EXPECT_FALSE(again) << "a second shake within a second";
    // Samples older than half a second are forgotten.
    ShakeDetector slow;
    bool fired = false;
    for (int i = 0; i < 5; ++i) fired |= slow.add(i % 2 ? 80 : 0, 10.0 + 0.2 * i);
    EXPECT_FALSE(fired);
}

TEST(ShelfItemTest, ScreenEdges) {
    using E = ShelfPlacement::Edge;
    const ShelfPlacement::Screen single{{0, 0, 1440, 900}, {0, 30, 1440, 870}};
    const ShelfPlacement::Screen leftDock{{0, 0, 1440, 900}, {70, 30, 1370, 870}};
    const ShelfPlacement::Screen a{{0, 0, 1600, 900}, {0, 0, 1600, 900}};
    const ShelfPlacement::Screen b{{1600, 0, 1280, 1024}, {1600, 0, 1280, 1024}};
    struct Case {
        std::vector<ShelfPlacement::Screen> screens;
        QPointF p;
        std::optional<E> edge;
    };
    const Case cases[] = {
        {{single}, {100, 400}, E::left},       {{single}, {161, 400}, std::nullopt},
        {{single}, {1340, 400}, E::right},     {{leftDock}, {40, 400}, std::nullopt},  // over the side panel
        {{leftDock}, {100, 400}, E::left},     {{a, b}, {1550, 400}, std::nullopt},    // the shared edge
        {{a, b}, {1650, 400}, std::nullopt},   {{a, b}, {50, 400}, E::left},
        {{a, b}, {2850, 400}, E::right},       {{}, {50, 400}, std::nullopt},
        {{single}, {3000, 400}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ShelfPlacement::edge(c.p, c.screens, 160), c.edge) << c.p.x();
}

}  // namespace
}  // namespace quillmar
