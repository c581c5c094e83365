#include "Features/CommandBar/Engine/UnitConversion.h"

#include "Features/CommandBar/Engine/Calculator.h"

#include <unicode/uchar.h>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <cmath>
#include <vector>

namespace quillmar::CommandUnits {

using namespace Qt::StringLiterals;

namespace {

struct UnitRow {
    const char* label;
    Category category;
    double factor;
    double constant;
    std::vector<const char*> aliases;
};

// Factors to each category's base unit: metre, kilogram, kelvin, litre, square metre,
// metre per second, second, bit, joule, pascal, degree, hertz, watt.
const std::vector<UnitRow>& unitRows() {
    using C = Category;
    static const std::vector<UnitRow> table = {
        {"mm", C::length, 0.001, 0, {"mm", "millimeter", "millimetre"}},
        {"cm", C::length, 0.01, 0, {"cm", "centimeter", "centimetre"}},
        {"m", C::length, 1, 0, {"m", "meter", "metre", "mtr"}},
        {"km", C::length, 1000, 0, {"km", "kilometer", "kilometre", "kms"}},
        {"\u00b5m", C::length, 1e-6, 0, {"\u00b5m", "um", "micrometer", "micron"}},
        {"nm", C::length, 1e-9, 0, {"nm", "nanometer"}},
        {"in", C::length, 0.0254, 0, {"in", "inch", "inches", "\""}},
        {"ft", C::length, 0.3048, 0, {"ft", "foot", "feet", "'"}},
        {"yd", C::length, 0.9144, 0, {"yd", "yard", "yds"}},
        {"mi", C::length, 1609.344, 0, {"mi", "mile"}},
        {"nmi", C::length, 1852, 0, {"nmi", "nautical mile", "nautical miles"}},
        {"ly", C::length, 9.4607304725808e15, 0, {"ly", "light year", "light years", "lightyear"}},
        {"au", C::length, 1.495978707e11, 0, {"au", "astronomical unit"}},
        {"mg", C::mass, 1e-6, 0, {"mg", "milligram"}},
        {"g", C::mass, 0.001, 0, {"g", "gram", "gramme", "gr"}},
        {"kg", C::mass, 1, 0, {"kg", "kilogram", "kilo", "kgs"}},
        {"t", C::mass, 1000, 0, {"t", "tonne", "metric ton", "metric tons"}},
        {"oz", C::mass, 0.028349523125, 0, {"oz", "ounce"}},
        {"lb", C::mass, 0.45359237, 0, {"lb", "lbs", "pound"}},
        {"st", C::mass, 6.35029318, 0, {"st", "stone"}},
        {"ct", C::mass, 0.0002, 0, {"ct", "carat"}},
        {"\u00b0C", C::temperature, 1, 273.15, {"c", "celsius", "centigrade"}},
        {"\u00b0F", C::temperature, 5.0 / 9.0, 273.15 - 32.0 * 5.0 / 9.0, {"f", "fahrenheit"}},
        {"K", C::temperature, 1, 0, {"k", "kelvin"}},
        {"ml", C::volume, 0.001, 0, {"ml", "milliliter", "millilitre"}},
        {"cl", C::volume, 0.01, 0, {"cl", "centiliter", "centilitre"}},
        {"dl", C::volume, 0.1, 0, {"dl", "deciliter", "decilitre"}},
        {"l", C::volume, 1, 0, {"l", "liter", "litre", "ltr"}},
        {"m\u00b3",
         C::volume,
         1000,
         0,
         {"m3", "m\u00b3", "cubic meter", "cubic metre", "cubic meters", "cubic metres"}},
        {"ft\u00b3", C::volume, 28.316846592, 0, {"ft3", "ft\u00b3", "cubic foot", "cubic feet"}},
        {"gal", C::volume, 3.785411784, 0, {"gal", "gallon", "us gallon"}},
        {"qt", C::volume, 0.946352946, 0, {"qt", "quart"}},
        {"pt", C::volume, 0.473176473, 0, {"pt", "pint"}},
        {"cup", C::volume, 0.24, 0, {"cup", "cups"}},
        {"fl oz", C::volume, 0.0295735295625, 0, {"fl oz", "floz", "fluid ounce", "fluid ounces"}},
        {"tbsp", C::volume, 0.01478676478125, 0, {"tbsp", "tablespoon", "tbs"}},
        {"tsp", C::volume, 0.00492892159375, 0, {"tsp", "teaspoon"}},
        {"m\u00b2",
         C::area,
         1,
         0,
         {"m2", "m\u00b2", "sq m", "sqm", "square meter", "square metre", "square meters", "square metres"}},
        {"km\u00b2", C::area, 1e6, 0, {"km2", "km\u00b2", "sq km", "square kilometer", "square kilometers"}},
        {"cm\u00b2", C::area, 1e-4, 0, {"cm2", "cm\u00b2", "sq cm", "square centimeter"}},
        {"ft\u00b2",
         C::area,
         0.09290304,
         0,
         {"ft2", "ft\u00b2", "sq ft", "sqft", "square foot", "square feet"}},
        {"in\u00b2", C::area, 0.00064516, 0, {"in2", "in\u00b2", "sq in", "square inch", "square inches"}},
        {"mi\u00b2", C::area, 2589988.110336, 0, {"mi2", "mi\u00b2", "sq mi", "square mile", "square miles"}},
        {"ac", C::area, 4046.8564224, 0, {"ac", "acre"}},
        {"ha", C::area, 10000, 0, {"ha", "hectare"}},
        {"km/h",
         C::speed,
         1000.0 / 3600.0,
         0,
         {"km/h", "kmh", "kph", "kmph", "kilometers per hour", "kilometres per hour"}},
        {"mph", C::speed, 0.44704, 0, {"mph", "miles per hour", "mi/h"}},
        {"m/s", C::speed, 1, 0, {"m/s", "mps", "meters per second", "metres per second"}},
        {"kn", C::speed, 1852.0 / 3600.0, 0, {"kn", "kt", "knot"}},
        {"ms", C::duration, 0.001, 0, {"ms", "millisecond", "msec"}},
        {"s", C::duration, 1, 0, {"s", "sec", "secs", "second"}},
        {"min", C::duration, 60, 0, {"min", "mins", "minute"}},
        {"h", C::duration, 3600, 0, {"h", "hr", "hrs", "hour"}},
        {"days", C::duration, 86400, 0, {"d", "day"}},
        {"weeks", C::duration, 604800, 0, {"wk", "week"}},
        {"years", C::duration, 31557600, 0, {"yr", "year"}},
        {"bytes", C::data, 8, 0, {"byte", "bytes"}},
        {"bits", C::data, 1, 0, {"bit", "bits"}},
        {"KB", C::data, 8e3, 0, {"kb", "kilobyte"}},
        {"MB", C::data, 8e6, 0, {"mb", "megabyte"}},
        {"GB", C::data, 8e9, 0, {"gb", "gigabyte", "gig"}},
        {"TB", C::data, 8e12, 0, {"tb", "terabyte"}},
        {"PB", C::data, 8e15, 0, {"pb", "petabyte"}},
        {"KiB", C::data, 8.0 * 1024, 0, {"kib", "kibibyte"}},
        {"MiB", C::data, 8.0 * 1024 * 1024, 0, {"mib", "mebibyte"}},
        {"GiB", C::data, 8.0 * 1024 * 1024 * 1024, 0, {"gib", "gibibyte"}},
        {"TiB", C::data, 8.0 * 1024 * 1024 * 1024 * 1024, 0, {"tib", "tebibyte"}},
        {"Kb", C::data, 1e3, 0, {"kbit", "kilobit"}},
        {"Mb", C::data, 1e6, 0, {"mbit", "megabit"}},
        {"Gb", C::data, 1e9, 0, {"gbit", "gigabit"}},
        {"J", C::energy, 1, 0, {"j", "joule"}},
        {"kJ", C::energy, 1000, 0, {"kj", "kilojoule"}},
        {"cal", C::energy, 4.184, 0, {"cal", "calorie"}},
        {"kcal", C::energy, 4184, 0, {"kcal", "kilocalorie"}},
        {"kWh", C::energy, 3.6e6, 0, {"kwh", "kilowatt hour", "kilowatt hours"}},
        {"Pa", C::pressure, 1, 0, {"pa", "pascal"}},
        {"hPa", C::pressure, 100, 0, {"hpa", "hectopascal"}},
        {"kPa", C::pressure, 1000, 0, {"kpa", "kilopascal"}},
        {"bar", C::pressure, 1e5, 0, {"bar"}},
        {"mbar", C::pressure, 100, 0, {"mbar", "millibar"}},
        {"psi", C::pressure, 6894.757293168, 0, {"psi"}},
        {"atm", C::pressure, 101325, 0, {"atm", "atmosphere"}},
        {"mmHg", C::pressure, 133.322387415, 0, {"mmhg"}},
        {"inHg", C::pressure, 3386.388640341, 0, {"inhg"}},
        {"\u00b0", C::angle, 1, 0, {"deg", "degree", "degrees"}},
        {"rad", C::angle, 180.0 / M_PI, 0, {"rad", "radian"}},
        {"grad", C::angle, 0.9, 0, {"grad", "gradian", "gon"}},
        {"turns", C::angle, 360, 0, {"turn", "rev", "revolution"}},
        {"Hz", C::frequency, 1, 0, {"hz", "hertz"}},
        {"kHz", C::frequency, 1e3, 0, {"khz", "kilohertz"}},
        {"MHz", C::frequency, 1e6, 0, {"mhz", "megahertz"}},
        {"GHz", C::frequency, 1e9, 0, {"ghz", "gigahertz"}},
        {"W", C::power, 1, 0, {"w", "watt"}},
        {"kW", C::power, 1000, 0, {"kw", "kilowatt"}},
        {"hp", C::power, 745.69987158227022, 0, {"hp", "horsepower", "bhp"}},
    };
    return table;
}

struct UnitTables {
    QHash<QString, UnitInfo> byLabel;
    QHash<QString, QString> aliases;
    QHash<QString, QString> bitAliases;
    QHash<QString, QString> defaults;
    QSet<QString> connectors;
};

const UnitTables& unitTables() {
    static const UnitTables t = [] {
        UnitTables t;
        for (const UnitRow& r : unitRows()) {
            const QString label = QString::fromUtf8(r.label);
            t.byLabel.insert(label, {label, r.category, r.factor, r.constant});
            for (const char* a : r.aliases) {
                const QString alias = QString::fromUtf8(a);
                if (!t.aliases.contains(alias)) t.aliases.insert(alias, label);
            }
        }
        t.bitAliases = {{u"Kb"_s, u"Kb"_s},   {u"Mb"_s, u"Mb"_s},   {u"Gb"_s, u"Gb"_s},
                        {u"kbps"_s, u"Kb"_s}, {u"Mbps"_s, u"Mb"_s}, {u"Gbps"_s, u"Gb"_s}};
        const char* pairs[][2] = {{"km", "mi"},
                                  {"mi", "km"},
                                  {"m", "ft"},
                                  {"ft", "m"},
                                  {"cm", "in"},
                                  {"in", "cm"},
                                  {"mm", "in"},
                                  {"yd", "m"},
                                  {"kg", "lb"},
                                  {"lb", "kg"},
                                  {"g", "oz"},
                                  {"oz", "g"},
                                  {"st", "kg"},
                                  {"\u00b0C", "\u00b0F"},
                                  {"\u00b0F", "\u00b0C"},
                                  {"K", "\u00b0C"},
                                  {"l", "gal"},
                                  {"gal", "l"},
                                  {"ml", "fl oz"},
                                  {"fl oz", "ml"},
                                  {"cup", "ml"},
                                  {"km/h", "mph"},
                                  {"mph", "km/h"},
                                  {"kn", "km/h"},
                                  {"m\u00b2", "ft\u00b2"},
                                  {"ft\u00b2", "m\u00b2"},
                                  {"ac", "ha"},
                                  {"ha", "ac"},
                                  {"kcal", "kJ"},
                                  {"kJ", "kcal"},
                                  {"psi", "bar"},
                                  {"bar", "psi"},
                                  {"hp", "kW"},
                                  {"kW", "hp"}};
        for (const auto& p : pairs) t.defaults.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
        t.connectors = {u"in"_s, u"to"_s, u"as"_s, u"into"_s, u"->"_s, u"\u2192"_s, u"="_s, u"is"_s};
        return t;
    }();
    return t;
}

bool isNumericChar(QChar c) {
    return c.isDigit() || u_getIntPropertyValue(UChar32(c.unicode()), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QString trimSpaces(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && (s.at(a) == u' ' || s.at(a) == u'\t' || s.at(a).category() == QChar::Separator_Space))
        ++a;
    while (b > a &&
           (s.at(b - 1) == u' ' || s.at(b - 1) == u'\t' || s.at(b - 1).category() == QChar::Separator_Space))
        --b;
    return s.mid(a, b - a);
}

QString normalize(const QString& query) {
    QString s = query.trimmed();
    s.replace(u"->"_s, u" -> "_s);
    s.replace(u"\u2192"_s, u" \u2192 "_s);
    s.replace(u"="_s, u" = "_s);
    for (const char* prefix : {"degrees ", "degree ", "deg "})
        for (const char* word : {"f", "c", "k", "fahrenheit", "celsius", "kelvin"})
            s.replace(QLatin1String(prefix) + QLatin1String(word), QLatin1String(word), Qt::CaseInsensitive);
    return s.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts).join(u' ');
}

// Commas followed by exactly three digits group thousands; any other comma is a
// decimal comma ("1,5" is one and a half, never fifteen).
std::optional<double> readDecimal(QString taken) {
    QString literal;
    for (qsizetype i = 0; i < taken.size(); ++i) {
        const QChar c = taken.at(i);
        if (c != u',') {
            literal += c;
            continue;
        }
        qsizetype digits = 0;
        while (i + 1 + digits < taken.size() && isNumericChar(taken.at(i + 1 + digits))) ++digits;
        const bool grouping = digits == 3 && i > 0 && isNumericChar(taken.at(i - 1));
        if (!grouping) literal += u'.';
    }
    for (QChar c : literal)
        if (c.unicode() >= 0x80) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(literal, &ok);
    if (!ok) return std::nullopt;
    return v;
}

std::optional<std::pair<double, UnitInfo>> parseQuantity(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    bool digit = false;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (isNumericChar(c)) {
            digit = true;
        } else if (!(c == u'.' || c == u',' || (c == u'-' && i == 0))) {
            break;
        }
        ++i;
    }
    if (!digit) return std::nullopt;
    const auto value = readDecimal(text.left(i));
    if (!value) return std::nullopt;
    const QString rest = trimSpaces(text.mid(i));
    if (rest.isEmpty()) return std::nullopt;
    const auto u = unit(rest);
    if (!u) return std::nullopt;
    return std::make_pair(*value, *u);
}

double rounded(double value) {
    if (value == 0) return 0;
    const int e = int(std::floor(std::log10(std::fabs(value))));
    const int p = std::clamp(5 - e, 0, 12);
    const double scale = std::pow(10.0, p);
    return std::round(value * scale) / scale;
}

}  // namespace

QString title(Category c) {
    static const char* titles[] = {"Length", "Weight", "Temperature", "Volume", "Area",      "Speed", "Time",
                                   "Data",   "Energy", "Pressure",    "Angle",  "Frequency", "Power"};
    return QString::fromLatin1(titles[int(c)]);
}
QString symbol(Category c) {
    static const char* symbols[] = {"ruler",     "scalemass",     "thermometer.medium",
                                    "drop",      "square.dashed", "gauge.with.needle",
                                    "clock",     "internaldrive", "bolt",
                                    "barometer", "angle",         "waveform",
                                    "powerplug"};
    return QString::fromLatin1(symbols[int(c)]);
}

std::optional<UnitInfo> unit(const QString& name) {
    const UnitTables& t = unitTables();
    QString text = trimSpaces(name);
    if (auto bit = t.bitAliases.constFind(text); bit != t.bitAliases.constEnd()) return t.byLabel.value(*bit);
    text = text.toLower().remove(u'\u00b0');
    if (text.endsWith(u'.')) text.chop(1);
    QString label = t.aliases.value(text);
    if (label.isEmpty() && text.endsWith(u's')) label = t.aliases.value(text.chopped(1));
    if (label.isEmpty() && text.endsWith(u"es"_s)) label = t.aliases.value(text.chopped(2));
    if (label.isEmpty()) return std::nullopt;
    return t.byLabel.value(label);
}

QString format(double value) {
    const double magnitude = std::fabs(value);
    if (value != 0 && (magnitude >= 1e15 || magnitude < 1e-6))
        return QString::asprintf("%.4g", value).replace(u"e+"_s, u"e"_s);
    if (value == 0) return u"0"_s;
    const int exponent = int(std::floor(std::log10(magnitude)));
    const int decimals = std::clamp(5 - exponent, 0, 20);
    const double scale = std::pow(10.0, decimals);
    // Rounded to six significant digits, also left of the point (1,234,570).
    double shown = exponent > 5
                       ? std::round(value / std::pow(10.0, exponent - 5)) * std::pow(10.0, exponent - 5)
                       : std::round(value * scale) / scale;
    QString plain = QString::number(shown, 'f', decimals);
    if (plain.contains(u'.')) {
        while (plain.endsWith(u'0')) plain.chop(1);
        if (plain.endsWith(u'.')) plain.chop(1);
    }
    const qsizetype dot = plain.indexOf(u'.');
    return QLocale().toString(shown, 'f', dot < 0 ? 0 : int(plain.size() - dot - 1));
}

std::optional<Conversion> convert(double value, const UnitInfo& from, const UnitInfo& to) {
    if (from.category != to.category || from.label == to.label) return std::nullopt;
    const double base = value * from.factor + from.constant;
    const double converted = (base - to.constant) / to.factor;
    if (!std::isfinite(converted)) return std::nullopt;
    return Conversion{format(value) + u' ' + from.label, format(converted) + u' ' + to.label, converted,
                      CommandCalculator::format(rounded(converted), false), from.category};
}

std::optional<Conversion> convert(const QString& query) {
    const QString text = normalize(query);
    if (text.isEmpty()) return std::nullopt;
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        if (++count > 80) return std::nullopt;
    const QChar first = text.at(0);
    if (!(isNumericChar(first) || first == u'-' || first == u'.')) return std::nullopt;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    const UnitTables& t = unitTables();
    for (qsizetype i = words.size() - 2; i >= 1; --i) {
        if (!t.connectors.contains(words.at(i))) continue;
        const auto source = parseQuantity(words.mid(0, i).join(u' '));
        const auto target = unit(words.mid(i + 1).join(u' '));
        if (source && target)
            if (auto c = convert(source->first, source->second, *target)) return c;
    }
    const auto source = parseQuantity(text);
    if (!source) return std::nullopt;
    const QString partner = t.defaults.value(source->second.label);
    if (partner.isEmpty() || !t.byLabel.contains(partner)) return std::nullopt;
    return convert(source->first, source->second, t.byLabel.value(partner));
}

}  // namespace quillmar::CommandUnits
