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

// Symbols shown side by side draw different glyphs.
TEST_F(SymbolsTest, NeighbouringSymbolsDrawDifferentGlyphs) {
    // The five media tools, and the media tools themselves.
    const QStringList names = {u"film.stack"_s,     u"photo.on.rectangle.angled"_s,
                               u"signature"_s,      u"gif.square"_s,
                               u"doc.text.image"_s, u"photo.stack"_s};
    QSet<char32_t> seen;
    for (const QString& name : names) {
        const auto cp = Symbols::codepoint(name);
        ASSERT_TRUE(cp) << name.toStdString();
        EXPECT_FALSE(seen.contains(*cp)) << name.toStdString() << " draws a neighbour's glyph";
        seen.insert(*cp);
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

/// The arguments of the call whose opening parenthesis is at `open`, each as its start
/// and length in `code`; up to the end of `code` when the call is not closed there.
/// Commas inside brackets part none. A declaration's parameters also keep the commas
/// of template brackets, and end at the latest where the statement does.
std::vector<std::pair<qsizetype, qsizetype>> arguments(const QString& code, qsizetype open,
                                                       bool declaration) {
    std::vector<std::pair<qsizetype, qsizetype>> out;
    int depth = 0;
    qsizetype start = open + 1, i = open + 1;
    for (; i < code.size(); ++i) {
        const QChar c = code[i];
        if (declaration && c == u';') break;
        if (c == u'(' || c == u'[' || c == u'{' || (declaration && c == u'<')) {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}' || (declaration && c == u'>')) {
            if (depth == 0) break;
            --depth;
        } else if (c == u',' && depth == 0) {
            out.emplace_back(start, i - start);
            start = i + 1;
        }
    }
    out.emplace_back(start, i - start);
    return out;
}

/// What the declarations of one source say of the functions they declare: by name, the
/// positions of the parameters that take a symbol name and of those that take other things.
struct Declared {
    std::map<QString, QSet<int>> symbols, others;
};

/// The functions that `text` declares, with the parameters that take a symbol name: a
/// string parameter named after a symbol ("const QString& symbol", "QString symbolName"),
/// as the helpers that wrap a symbol view or an icon declare it.
Declared declarations(const SourceText& text) {
    static const QRegularExpression call(u"\\b([A-Za-z_]\\w*)\\s*\\("_s);
    // A declared parameter: a type, a name and maybe a default; call arguments are not shaped so.
    static const QRegularExpression declared(
        u"^(const\\s+)?[A-Za-z_][\\w:]*(<.*>)?(\\s*const)?[\\s&*]+[A-Za-z_]\\w*(\\s*=.*)?$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression symbolic(u"\\bQString\\b[\\s>&*]*\\w*[Ss]ymbol\\w*\\s*(=|$)"_s);
    Declared out;
    for (auto m = call.globalMatch(text.code); m.hasNext();) {
        const auto match = m.next();
        QStringList parameters;
        for (const auto& [at, length] : arguments(text.code, match.capturedEnd() - 1, true))
            parameters << text.code.mid(at, length).trimmed();
        if (!std::all_of(parameters.begin(), parameters.end(),
                         [](const QString& p) { return declared.match(p).hasMatch(); }))
            continue;  // a call, or no plain declaration
        for (int i = 0; i < int(parameters.size()); ++i)
            (parameters[i].contains(symbolic) ? out.symbols : out.others)[match.captured(1)].insert(i);
    }
    return out;
}

/// The positions of the symbol parameters of the function `name` as code in a source
/// sees it: as the headers and the source itself declare it. A position where another
/// function of the same name takes something else (a setting's `set(value)` beside a
/// caption's `set(title, symbol)`) is no symbol's.
QSet<int> symbolPositions(const QString& name, const Declared& headers, const Declared& source) {
    QSet<int> positions, others;
    for (const Declared* d : {&headers, &source}) {
        if (const auto it = d->symbols.find(name); it != d->symbols.end()) positions.unite(it->second);
        if (const auto it = d->others.find(name); it != d->others.end()) others.unite(it->second);
    }
    return positions.subtract(others);
}

/// Every symbol name that code under `src/` hands to the symbol table, with the
/// files it appears in. A literal counts as a symbol name when it is shaped like
/// one and its statement is about symbols (it names a symbol parameter, a symbol
/// view, the HUD or a tile label), sits beside a known dotted symbol name, belongs
/// to the family of a known dotted name ("mic.badge.xmark" beside "mic.fill"), or is
/// the symbol argument of a function of the sources that takes one
/// (`smallButton(u"magnifyingglass.circle"_s, tr("Show in Files"))`).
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

    std::vector<QString> paths;
    std::vector<SourceText> sources;
    QDirIterator it(src.path(), {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"Design/Symbols.cpp"_s)) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        paths.push_back(path);
        sources.push_back(scan(QString::fromUtf8(file.readAll())));
    }
    std::vector<Declared> declared;
    Declared headers;
    for (size_t f = 0; f < sources.size(); ++f) {
        declared.push_back(declarations(sources[f]));
        if (!paths[f].endsWith(u".h"_s)) continue;
        for (const auto& [name, positions] : declared.back().symbols) headers.symbols[name].unite(positions);
        for (const auto& [name, positions] : declared.back().others) headers.others[name].unite(positions);
    }
    static const QRegularExpression call(u"\\b([A-Za-z_]\\w*)\\s*\\("_s);

    std::map<QString, QStringList> found;
    auto note = [&](const QString& name, const QString& path) {
        if (name.size() < 2 || !shape.match(name).hasMatch()) return;
        if (name.startsWith(u"com."_s) || name.startsWith(u"org."_s) || name.startsWith(u"public."_s)) return;
        QStringList& files = found[name];
        const QString relative = src.relativeFilePath(path);
        if (!files.contains(relative)) files << relative;
    };
    for (size_t f = 0; f < sources.size(); ++f) {
        const QString& path = paths[f];
        const SourceText& text = sources[f];
        // The symbol arguments of calls of the functions that take one.
        for (auto m = call.globalMatch(text.code); m.hasNext();) {
            const auto match = m.next();
            const QString name = match.captured(1);
            if (!headers.symbols.count(name) && !declared[f].symbols.count(name)) continue;
            const QSet<int> positions = symbolPositions(name, headers, declared[f]);
            if (positions.isEmpty()) continue;
            const auto args = arguments(text.code, match.capturedEnd() - 1, false);
            for (int i : positions) {
                if (i >= int(args.size())) continue;
                const QString arg = text.code.mid(args[size_t(i)].first, args[size_t(i)].second);
                for (auto l = literal.globalMatch(arg); l.hasNext();) {
                    const auto inner = l.next();
                    if (arg.left(inner.capturedStart()).contains(otherCall)) continue;
                    note(text.literals[inner.captured(1).toInt()], path);
                }
            }
        }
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
                if (statement.left(at).contains(otherCall) || statement.left(at).contains(pageID)) continue;
                const bool counts = about || (t.contains(u'.') && (beside || isFamily(t)));
                if (counts) note(t, path);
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
    for (const char* known : {"moon", "eject", "safari", "mic.badge.xmark", "magnifyingglass", "gearshape",
                              "magnifyingglass.circle"})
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
        QToolButton* smallButton(const QString& title, const std::map<int, int>& m, const QString& symbol = {}) {
            return button(title, symbol);
        }
        void f() {
            row->addWidget(smallButton(tr("Show"), {}, u"helper.argument"_s));
            row->addWidget(smallButton(u"helper.title"_s, {}));
        }
    )cpp");
    file.close();
    // A header's helper is seen everywhere, a source's own only there; a name that some
    // function takes something else by at that place is not enough.
    const std::pair<const char*, const char*> others[] = {
        {"Badge.h",
         "void badge(QWidget* parent, const QString& symbolName);\n"
         "void set(const QString& title, const QString& symbol);\n"},
        {"Setting.h", "void set(const QString& key, const QVariant& value);\n"},
        {"Other.cpp", R"cpp(
             QPushButton* smallButton(const QString& title, QWidget* parent) {
                 return nullptr;
             }
             void g() {
                 badge(this, u"header.helper"_s);
                 smallButton(u"other.title"_s, this);
                 store.set(u"some.key"_s, u"setting.value"_s);
             }
         )cpp"}};
    for (const auto& [name, text] : others) {
        QFile more(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(more.open(QIODevice::WriteOnly));
        more.write(text);
    }
    const auto names = symbolNamesInSources(QDir(dir.path()));
    EXPECT_TRUE(names.count(u"direct.call"_s));
    EXPECT_TRUE(names.count(u"cond.other"_s));
    EXPECT_TRUE(names.count(u"mic.badge.unknown"_s));
    EXPECT_TRUE(names.count(u"doc.on.doc"_s));
    EXPECT_TRUE(names.count(u"helper.argument"_s));
    EXPECT_FALSE(names.count(u"helper.title"_s));
    EXPECT_TRUE(names.count(u"header.helper"_s));
    EXPECT_FALSE(names.count(u"other.title"_s));
    EXPECT_FALSE(names.count(u"setting.value"_s));
    EXPECT_FALSE(names.count(u"comment.symbol"_s));
    EXPECT_FALSE(names.count(u"symbol.row"_s));
    EXPECT_FALSE(names.count(u"s"_s));
    EXPECT_FALSE(names.count(u"monitor.cpu"_s));
}
