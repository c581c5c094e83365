#include "Features/Clipboard/ClipAnalysis.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMap>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace quillmar {
namespace {

int byteOf(double v, bool clampTop = true) {
    if (std::isnan(v)) v = 0;
    v = std::max(0.0, v);
    if (clampTop) v = std::min(1.0, v);
    return int(std::round(v * 255.0));
}

QString roundedPercent(double fraction) {
    return QString::number(qint64(std::round(fraction * 100.0))) + QLatin1Char('%');
}

/// strtod in the C locale over the whole piece; nullopt unless all of it is a number.
std::optional<double> number(const QString& piece) {
    if (piece.isEmpty()) return std::nullopt;
    const QByteArray bytes = piece.toLatin1();
    if (bytes.contains('\0') || QString::fromLatin1(bytes) != piece) return std::nullopt;
    const char* begin = bytes.constData();
    char* end = nullptr;
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const double v = c ? strtod_l(begin, &end, c) : std::strtod(begin, &end);
    if (c) freelocale(c);
    if (end != begin + bytes.size()) return std::nullopt;
    return v;
}

/// A number or a percentage (divided by 100); `percentScale` multiplies the percentage.
std::optional<double> numberOrPercent(const QString& piece, double percentScale, bool* wasPercent = nullptr) {
    if (piece.endsWith(QLatin1Char('%'))) {
        auto v = number(piece.chopped(1));
        if (!v) return std::nullopt;
        if (wasPercent) *wasPercent = true;
        return *v / 100.0 * percentScale;
    }
    if (wasPercent) *wasPercent = false;
    return number(piece);
}

std::optional<QStringList> arguments(const QString& text) {
    const int open = text.indexOf(QLatin1Char('('));
    const int close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || open > close) return std::nullopt;
    for (QChar c : text.mid(close + 1))
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return std::nullopt;
    QStringList out;
    QString current;
    for (QChar c : text.mid(open + 1, close - open - 1)) {
        if (c == QLatin1Char(',') || c == QLatin1Char(' ') || c == QLatin1Char('/')) {
            if (!current.isEmpty()) out.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) out.append(current);
    return out;
}

std::optional<ClipColor> hexColor(const QString& text) {
    QString digits;
    if (text.startsWith(QLatin1Char('#')))
        digits = text.mid(1);
    else if (text.startsWith(QLatin1String("0x")))
        digits = text.mid(2);
    else
        return std::nullopt;
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    for (QChar c : digits)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return std::nullopt;
    if (digits.size() <= 4) {
        QString expanded;
        for (QChar c : digits) expanded += QString(2, c);
        digits = expanded;
    }
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    ClipColor color;
    if (digits.size() == 6) {
        color.red = double((value >> 16) & 0xFF) / 255.0;
        color.green = double((value >> 8) & 0xFF) / 255.0;
        color.blue = double(value & 0xFF) / 255.0;
    } else {
        color.red = double((value >> 24) & 0xFF) / 255.0;
        color.green = double((value >> 16) & 0xFF) / 255.0;
        color.blue = double((value >> 8) & 0xFF) / 255.0;
        color.alpha = double(value & 0xFF) / 255.0;
    }
    return color;
}

std::optional<double> alphaArgument(const QStringList& args) {
    if (args.size() < 4) return 1.0;
    auto a = numberOrPercent(args[3], 1.0);
    if (!a || *a < 0 || *a > 1) return std::nullopt;
    return a;
}

std::optional<ClipColor> rgbColor(const QString& text) {
    auto args = arguments(text);
    if (!args || args->size() < 3 || args->size() > 4) return std::nullopt;
    double c[3];
    for (int i = 0; i < 3; ++i) {
        auto v = numberOrPercent((*args)[i], 255.0);
        if (!v || *v < 0 || *v > 255) return std::nullopt;
        c[i] = *v;
    }
    auto alpha = alphaArgument(*args);
    if (!alpha) return std::nullopt;
    return ClipColor{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, *alpha};
}

std::optional<ClipColor> hslColor(const QString& text) {
    auto args = arguments(text);
    if (!args || args->size() < 3 || args->size() > 4) return std::nullopt;
    QString hueText = (*args)[0];
    hueText.remove(QStringLiteral("deg"));
    auto hue = number(hueText);
    if (!hue) return std::nullopt;
    auto s = numberOrPercent((*args)[1], 1.0);
    auto l = numberOrPercent((*args)[2], 1.0);
    if (!s || !l || *s < 0 || *s > 1 || *l < 0 || *l > 1) return std::nullopt;
    auto alpha = alphaArgument(*args);
    if (!alpha) return std::nullopt;
    if (*s == 0) return ClipColor{*l, *l, *l, *alpha};
    const double h = std::fmod(std::fmod(*hue, 360.0) + 360.0, 360.0) / 360.0;
    const double q = *l < 0.5 ? *l * (1 + *s) : *l + *s - *l * *s;
    const double p = 2 * *l - q;
    const auto channel = [p, q](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    return ClipColor{channel(h + 1.0 / 3), channel(h), channel(h - 1.0 / 3), *alpha};
}

std::optional<ClipColor> codeColor(const QString& text) {
    const int open = text.indexOf(QLatin1Char('('));
    const int close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || open > close) return std::nullopt;
    QMap<QString, double> values;
    const QStringList pieces =
        text.mid(open + 1, close - open - 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto trimTabs = [](QString s) {
        while (!s.isEmpty() && (s.front() == QLatin1Char(' ') || s.front() == QLatin1Char('\t')))
            s.remove(0, 1);
        while (!s.isEmpty() && (s.back() == QLatin1Char(' ') || s.back() == QLatin1Char('\t'))) s.chop(1);
        return s;
    };
    for (const QString& piece : pieces) {
        const int colon = piece.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        const QString key = trimTabs(piece.left(colon));
        auto value = number(trimTabs(piece.mid(colon + 1)));
        if (!value) continue;
        values[key] = *value;
    }
    const auto pick = [&](std::initializer_list<const char*> keys) -> std::optional<double> {
        for (const char* k : keys)
            if (values.contains(QLatin1String(k))) return values.value(QLatin1String(k));
        return std::nullopt;
    };
    auto r = pick({"red", "srgbred"});
    auto g = pick({"green"});
    auto b = pick({"blue"});
    if (!r || !g || !b) return std::nullopt;
    for (double v : {*r, *g, *b})
        if (!(v >= 0 && v <= 1)) return std::nullopt;
    double a = pick({"alpha", "opacity"}).value_or(1.0);
    if (std::isnan(a)) a = 0;
    a = std::clamp(a, 0.0, 1.0);
    return ClipColor{*r, *g, *b, a};
}

bool isSpaceOrBreak(QChar c) { return c.isSpace() || ClipAnalysis::isLineBreak(c); }

}  // namespace

QString ClipColor::trim(double value) {
    const double rounded = std::round(value * 100.0) / 100.0;
    if (rounded == std::trunc(rounded)) return QString::number(qint64(rounded));
    return QString::number(rounded, 'g', 15);
}

QString ClipColor::hex() const {
    QString out = QStringLiteral("#%1%2%3")
                      .arg(byteOf(red), 2, 16, QLatin1Char('0'))
                      .arg(byteOf(green), 2, 16, QLatin1Char('0'))
                      .arg(byteOf(blue), 2, 16, QLatin1Char('0'));
    if (alpha < 1) out += QStringLiteral("%1").arg(byteOf(alpha, false), 2, 16, QLatin1Char('0'));
    return out.toUpper();
}

QString ClipColor::rgb() const {
    const QString parts = QStringLiteral("%1, %2, %3").arg(byteOf(red)).arg(byteOf(green)).arg(byteOf(blue));
    if (alpha >= 1) return QStringLiteral("rgb(%1)").arg(parts);
    return QStringLiteral("rgba(%1, %2)").arg(parts, trim(alpha));
}

std::array<double, 3> ClipColor::hslComponents() const {
    const double mx = std::max({red, green, blue});
    const double mn = std::min({red, green, blue});
    const double l = (mx + mn) / 2;
    if (mx == mn) return {0, 0, l};
    const double d = mx - mn;
    const double s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h;
    if (red == mx)
        h = (green - blue) / d + (green < blue ? 6 : 0);
    else if (green == mx)
        h = (blue - red) / d + 2;
    else
        h = (red - green) / d + 4;
    return {h * 60, s, l};
}

QString ClipColor::hsl() const {
    const auto [h, s, l] = hslComponents();
    const QString parts =
        QStringLiteral("%1, %2, %3").arg(qint64(std::round(h))).arg(roundedPercent(s), roundedPercent(l));
    if (alpha >= 1) return QStringLiteral("hsl(%1)").arg(parts);
    return QStringLiteral("hsla(%1, %2)").arg(parts, trim(alpha));
}

double ClipColor::luminance() const {
    const auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(red) + 0.7152 * lin(green) + 0.0722 * lin(blue);
}

namespace ClipCategories {

const std::array<ClipCategory, 6>& all() {
    static const std::array<ClipCategory, 6> list{ClipCategory::all,   ClipCategory::text,
                                                  ClipCategory::links, ClipCategory::images,
                                                  ClipCategory::files, ClipCategory::colors};
    return list;
}

QString rawValue(ClipCategory category) {
    switch (category) {
        case ClipCategory::all: return QStringLiteral("all");
        case ClipCategory::text: return QStringLiteral("text");
        case ClipCategory::links: return QStringLiteral("links");
        case ClipCategory::images: return QStringLiteral("images");
        case ClipCategory::files: return QStringLiteral("files");
        case ClipCategory::colors: return QStringLiteral("colors");
    }
    return {};
}

std::optional<ClipCategory> fromRaw(const QString& raw) {
    for (ClipCategory c : all())
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

QString title(ClipCategory category) {
    switch (category) {
        case ClipCategory::all: return QStringLiteral("All");
        case ClipCategory::text: return QStringLiteral("Text");
        case ClipCategory::links: return QStringLiteral("Links");
        case ClipCategory::images: return QStringLiteral("Images");
        case ClipCategory::files: return QStringLiteral("Files");
        case ClipCategory::colors: return QStringLiteral("Colors");
    }
    return {};
}

}  // namespace ClipCategories

namespace ClipAnalysis {

QString rawValue(CodeKind kind) {
    return kind == CodeKind::json ? QStringLiteral("JSON") : QStringLiteral("Code");
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

static QString trimmedAll(const QString& text) {
    int b = 0, e = int(text.size());
    while (b < e && isSpaceOrBreak(text[b])) ++b;
    while (e > b && isSpaceOrBreak(text[e - 1])) --e;
    return text.mid(b, e - b);
}

std::optional<ClipColor> color(const QString& text) {
    QString t = trimmedAll(text);
    if (t.isEmpty() || t.size() > 80 || t.contains(QLatin1Char('\n'))) return std::nullopt;
    t = t.toLower();
    while (t.startsWith(QLatin1Char(';'))) t.remove(0, 1);
    while (t.endsWith(QLatin1Char(';'))) t.chop(1);
    if (auto c = hexColor(t)) return c;
    if (t.startsWith(QLatin1String("rgb"))) return rgbColor(t);
    if (t.startsWith(QLatin1String("hsl"))) return hslColor(t);
    if (t.startsWith(QLatin1String("color(")) || t.startsWith(QLatin1String("nscolor(")) ||
        t.startsWith(QLatin1String("uicolor(")))
        return codeColor(t);
    return std::nullopt;
}

int codeScore(const QString& t) {
    static const char* const markers[] = {
        "func ",   "let ",     "var ",     "const ",   "def ",      "class ", "struct ", "import ",
        "return ", "#include", "public ",  "private ", "function ", "=> ",    "-> ",     "elif ",
        "fn ",     "impl ",    "package ", "SELECT ",  "#!/",       "<div",   "</",      "console.log",
        "print(",  "if (",     "for (",    "while (",  "} else {"};
    QStringList lines;
    QString current;
    for (QChar c : t) {
        if (isLineBreak(c)) {
            if (!current.isEmpty()) lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) lines.append(current);
    int score = 0;
    for (const char* m : markers)
        if (t.contains(QLatin1String(m))) score += 2;
    int terminated = 0;
    for (const QString& line : lines) {
        QString s = line;
        while (!s.isEmpty() && (s.back() == QLatin1Char(' ') || s.back() == QLatin1Char('\t'))) s.chop(1);
        if (s.endsWith(QLatin1Char(';')) || s.endsWith(QLatin1Char('{')) || s.endsWith(QLatin1Char('}')) ||
            s.endsWith(QLatin1Char(')')))
            ++terminated;
    }
    score += std::min(2 * terminated, 6);
    if (lines.size() >= 2) {
        int indented = 0;
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t'))) ++indented;
        score += std::min(2 * indented, 4);
    }
    int symbols = 0;
    for (QChar c : t)
        if (QStringLiteral("{}[]();=<>").contains(c)) ++symbols;
    if (double(symbols) / double(std::max<qsizetype>(t.size(), 1)) > 0.05) score += 2;
    if (t.split(QStringLiteral(". ")).size() >= 4 && terminated == 0) score -= 4;
    if (lines.size() == 1 && t.contains(QLatin1Char(' ')) && terminated == 0) score -= 2;
    return score;
}

std::optional<CodeKind> codeKind(const QString& text) {
    const QString t = trimmedAll(text.left(4000));
    if (t.size() < 8) return std::nullopt;
    const bool braces = (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'))) ||
                        (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')));
    if (braces && text.size() <= 2000000) {
        QJsonParseError error;
        QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError) return CodeKind::json;
    }
    return codeScore(t) >= 6 ? std::optional(CodeKind::code) : std::nullopt;
}

std::optional<QString> domain(const QString& text) {
    const QUrl url(trimmedAll(text), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty()) return std::nullopt;
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    return host;
}

std::optional<QString> readablePath(const QString& text) {
    const QUrl url(trimmedAll(text), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    if (path == QLatin1String("/")) path.clear();
    const QString query = url.query(QUrl::FullyDecoded);
    if (!query.isEmpty()) path += QLatin1Char('?') + query;
    if (path.isEmpty()) return std::nullopt;
    return path;
}

TextStats stats(const QString& text) {
    TextStats s;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    while (graphemes.toNextBoundary() > 0) ++s.characters;
    bool inWord = false;
    for (QChar c : text) {
        const bool space = isSpaceOrBreak(c);
        if (!space && !inWord) ++s.words;
        inWord = !space;
    }
    if (text.isEmpty()) return s;
    s.lines = 1;
    for (int i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i])) continue;
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        ++s.lines;
    }
    return s;
}

}  // namespace ClipAnalysis
}  // namespace quillmar
