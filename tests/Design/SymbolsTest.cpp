#include "Core/FeatureID.h"
#include "Design/Symbols.h"
#include "DesignFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <vector>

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
        if (const auto cp = Symbols::codepoint(name))
            EXPECT_TRUE(metrics.inFontUcs4(*cp)) << name.toStdString();
        EXPECT_GT(inkOf(name), 20) << name.toStdString();
    }
}

// The fan is drawn by us: four blades that look the same a quarter turn on, as
// large as the font's crossed-out fan, tinted, and there without the font too.
TEST_F(SymbolsTest, TheFanIsAFourBladedFanOfTheGlyphsSize) {
    ASSERT_TRUE(Symbols::has(u"fan"_s));
    EXPECT_FALSE(Symbols::codepoint(u"fan"_s));
    const QImage fan = Symbols::pixmap(u"fan"_s, 48, QColor(255, 0, 0)).toImage();
    const QImage turned = fan.transformed(QTransform().rotate(90));
    int differing = 0, ink = 0;
    QRect box;
    for (int y = 0; y < fan.height(); ++y)
        for (int x = 0; x < fan.width(); ++x) {
            const int alpha = qAlpha(fan.pixel(x, y));
            if (alpha > 40) {
                ++ink;
                box |= QRect(x, y, 1, 1);
            }
            differing += std::abs(alpha - qAlpha(turned.pixel(x, y))) > 128;
            if (alpha == 255) {
                EXPECT_EQ(fan.pixelColor(x, y), QColor(255, 0, 0));
            }
        }
    EXPECT_GT(ink, 48 * 48 / 4);
    EXPECT_LT(differing, ink / 20);
    // The hub is open.
    EXPECT_LT(qAlpha(fan.pixel(box.center())), 128);
    const QImage slash = Symbols::pixmap(u"fan.slash"_s, 48, Qt::black).toImage();
    QRect slashBox;
    for (int y = 0; y < slash.height(); ++y)
        for (int x = 0; x < slash.width(); ++x)
            if (qAlpha(slash.pixel(x, y)) > 40) slashBox |= QRect(x, y, 1, 1);
    EXPECT_NEAR(box.width(), slashBox.width(), 48 / 6) << box.width() << " vs " << slashBox.width();

    Symbols::reloadFontForTesting(u"/nonexistent/font.ttf"_s);
    EXPECT_EQ(inkOf(u"fan"_s, 48), ink);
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

namespace {

struct SourceText {
    QString code;          ///< comments removed, each string literal replaced by "\x01<index>"
    QStringList literals;  ///< the literals' contents, in order
};

/// Removes comments and pulls the string literals out of C++ source text, so
/// that keywords are only looked for in code and literals are read whole.
SourceText scan(const QString& s) {
    SourceText out;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = s[i];
        if (s.mid(i, 2) == u"//"_s) {
            const qsizetype end = s.indexOf(u'\n', i);
            i = end < 0 ? n : end;
        } else if (s.mid(i, 2) == u"/*"_s) {
            const qsizetype end = s.indexOf(u"*/"_s, i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'"' && i > 0 && s[i - 1] == u'R') {
            const qsizetype open = s.indexOf(u'(', i);
            const QString close = u')' + s.mid(i + 1, open - i - 1) + u'"';
            const qsizetype end = s.indexOf(close, open);
            out.code += u"\"\""_s;
            i = end < 0 ? n : end + close.size();
        } else if (c == u'"') {
            QString text;
            qsizetype j = i + 1;
            while (j < n && s[j] != u'"') {
                if (s[j] == u'\\') text += s[j++];
                if (j < n) text += s[j++];
            }
            out.code += u"\"\x01"_s + QString::number(out.literals.size()) + u'"';
            out.literals << text;
            i = j + 1;
        } else if (c == u'\'' &&
                   !(i > 0 && s[i - 1].isLetterOrNumber() && !QStringView(u"uUL").contains(s[i - 1]))) {
            qsizetype j = i + 1;
            while (j < n && s[j] != u'\'') j += s[j] == u'\\' ? 2 : 1;
            out.code += u"''"_s;
            i = j + 1;
        } else {
            out.code += c;
            ++i;
        }
    }
    return out;
}

/// Every symbol name that code under `src/` hands to the symbol table, with the
/// files it appears in. A literal counts as a symbol name when it is shaped like
/// one and its statement is about symbols (it names a symbol parameter, a symbol
/// view, the HUD or a tile label), sits beside a known dotted symbol name, or
/// belongs to the family of a known dotted name ("mic.badge.xmark" beside "mic.fill").
std::map<QString, QStringList> symbolNamesInSources(const QDir& src) {
    static const QRegularExpression context(u"[Ss]ymbol|HUD::show|IconBadge|ToggleCircle|setLabel\\("_s);
    static const QRegularExpression shape(u"^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"_s);
    static const QRegularExpression literal(u"\"\x01(\\d+)\""_s);
    // Literals that are arguments of these calls, compared words, subscripts and
    // the values of key constants are names of other kinds.
    static const QRegularExpression otherCall(
        u"((setObjectName|contains|startsWith|endsWith|has|arg|value|property|setProperty)\\(|==|\\[|Key\\s*="
        u")\\s*"
        u"(u|QStringLiteral\\(|QLatin1String\\(|QLatin1StringView\\()?$"_s);
    // A settings page's or panel action's identifier, the first member of its
    // record, is no symbol; nor is a tool's identifier, the first argument that makes it.
    static const QRegularExpression pageID(
        u"(ModuleSettingsPage\\{|PanelAction\\{|fixedTool\\()\\s*(QStringLiteral\\(|u)?$"_s);
    QSet<QString> families;
    for (const QString& name : Symbols::names())
        if (name.contains(u'.')) families.insert(name.section(u'.', 0, 0));
    auto isFamily = [&](const QString& t) {
        return t.contains(u'.') && families.contains(t.section(u'.', 0, 0));
    };

    std::map<QString, QStringList> found;
    QDirIterator it(src.path(), {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"Design/Symbols.cpp"_s)) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const SourceText text = scan(QString::fromUtf8(file.readAll()));
        for (const QString& statement : text.code.split(u';')) {
            std::vector<std::pair<qsizetype, QString>> here;
            for (auto m = literal.globalMatch(statement); m.hasNext();) {
                const auto match = m.next();
                here.emplace_back(match.capturedStart(), text.literals[match.captured(1).toInt()]);
            }
            if (here.empty()) continue;
            const bool about = statement.contains(context);
            const bool beside = std::any_of(here.begin(), here.end(), [](const auto& l) {
                return l.second.contains(u'.') && Symbols::has(l.second);
            });
            for (const auto& [at, t] : here) {
                if (t.size() < 2 || !shape.match(t).hasMatch()) continue;
                if (t.startsWith(u"com."_s) || t.startsWith(u"org."_s) || t.startsWith(u"public."_s))
                    continue;
                if (statement.left(at).contains(otherCall) || statement.left(at).contains(pageID)) continue;
                const bool counts = about || (t.contains(u'.') && (beside || isFamily(t)));
                if (!counts) continue;
                QStringList& files = found[t];
                const QString relative = src.relativeFilePath(path);
                if (!files.contains(relative)) files << relative;
            }
        }
    }
    return found;
}

}  // namespace

TEST_F(SymbolsTest, EverySymbolNameInTheSourcesHasAGlyph) {
    const QDir src(QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(u"../../src"_s));
    ASSERT_TRUE(src.exists(u"Design/Symbols.cpp"_s)) << src.path().toStdString();
    const auto names = symbolNamesInSources(src);
    // The scan must see the symbols that views plainly pass, or it proves nothing.
    for (const char* known : {"moon", "eject", "safari", "mic.badge.xmark", "magnifyingglass", "gearshape"})
        EXPECT_TRUE(names.count(QString::fromLatin1(known))) << known;
    EXPECT_GT(names.size(), 100u);
    for (const auto& [name, files] : names)
        EXPECT_TRUE(Symbols::has(name)) << name.toStdString() << " in " << files.join(u", "_s).toStdString();
}

TEST_F(SymbolsTest, TheSourceScanFindsSymbolsInEveryWayTheyArePassed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(u"Design"_s);
    QFile file(dir.filePath(u"Sample.cpp"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"cpp(
        // A comment naming "comment.symbol" is no call.
        void a() { Symbols::paint(p, r, QStringLiteral("direct.call"), c, 11); }
        void b() {
            b->setLabel({QStringLiteral("Dark mode"), QStringLiteral("Off"),
                         dark ? u"moon.fill"_s : u"cond.other"_s, dark});
        }
        Content c() { return {QStringLiteral("mic.badge.unknown"), QStringLiteral("Allow")}; }
        void d() {
            setObjectName(QStringLiteral("symbol.row"));
            HUD::show(QStringLiteral("Copied %1 word%2").arg(QStringLiteral("s")), u"doc.on.doc"_s);
        }
        void e() { prefs.value(u"monitor.cpu"_s); }
    )cpp");
    file.close();
    const auto names = symbolNamesInSources(QDir(dir.path()));
    EXPECT_TRUE(names.count(u"direct.call"_s));
    EXPECT_TRUE(names.count(u"cond.other"_s));
    EXPECT_TRUE(names.count(u"mic.badge.unknown"_s));
    EXPECT_TRUE(names.count(u"doc.on.doc"_s));
    EXPECT_FALSE(names.count(u"comment.symbol"_s));
    EXPECT_FALSE(names.count(u"symbol.row"_s));
    EXPECT_FALSE(names.count(u"s"_s));
    EXPECT_FALSE(names.count(u"monitor.cpu"_s));
}
