#include "Features/AppUpdates/Shared/AppVersion.h"

#include <QRegularExpression>

namespace quillmar {
namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool allDigits(const QString& s) { return !s.isEmpty() && std::all_of(s.begin(), s.end(), isAsciiDigit); }

int compareDigits(QString a, QString b) {
    while (a.startsWith(u'0')) a.remove(0, 1);
    while (b.startsWith(u'0')) b.remove(0, 1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QStringList runs(const QString& part) {
    QStringList out;
    QString current;
    for (QChar c : part) {
        if (!current.isEmpty() && isAsciiDigit(current.back()) != isAsciiDigit(c)) {
            out << current;
            current.clear();
        }
        current += c;
    }
    if (!current.isEmpty()) out << current;
    return out;
}

int compareRuns(const QStringList& x, const QStringList& y) {
    for (int i = 0; i < x.size(); ++i) {
        if (i >= y.size()) return isAsciiLetter(x[i].front()) ? -1 : compareDigits(x[i], QStringLiteral("0"));
        const bool xd = allDigits(x[i]), yd = allDigits(y[i]);
        if (xd && !yd) return 1;
        if (yd && !xd) return -1;
        if (xd) {
            if (const int c = compareDigits(x[i], y[i])) return c;
        } else {
            const int c = x[i].toLower().compare(y[i].toLower());
            if (c) return c < 0 ? -1 : 1;
        }
    }
    if (y.size() <= x.size()) return 0;
    const QString& next = y[x.size()];
    return isAsciiLetter(next.front()) ? 1 : compareDigits(QStringLiteral("0"), next);
}

int comparePart(const QString& a, const QString& b) {
    const bool ad = allDigits(a), bd = allDigits(b);
    if (ad && bd) return compareDigits(a, b);
    if (ad && isAsciiLetter(b.front())) return 1;
    if (bd && isAsciiLetter(a.front())) return -1;
    return compareRuns(runs(a), runs(b));
}

}  // namespace

QString AppVersion::normalize(const QString& version) {
    QString s = version.trimmed();
    if (const int comma = s.indexOf(u','); comma >= 0) s.truncate(comma);
    if (s.size() >= 2 && (s[0] == u'v' || s[0] == u'V') && isAsciiDigit(s[1])) s.remove(0, 1);
    return s;
}

QStringList AppVersion::parts(const QString& version) {
    QStringList out;
    QString current;
    for (QChar c : normalize(version)) {
        if (isAsciiDigit(c) || isAsciiLetter(c)) {
            current += c;
        } else if (!current.isEmpty()) {
            out << current;
            current.clear();
        }
    }
    if (!current.isEmpty()) out << current;
    return out;
}

int AppVersion::compare(const QString& a, const QString& b) {
    const QStringList pa = parts(a), pb = parts(b);
    const int n = std::max(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        if (const int c = comparePart(x, y)) return c;
    }
    return 0;
}

bool AppVersion::isUninformative(const QString& shortVersion, const QString& build) {
    const QString s = normalize(shortVersion), b = normalize(build);
    if (s.isEmpty()) return true;
    bool allZero = true;
    for (const QString& part : parts(s)) {
        bool ok = false;
        const qlonglong v = part.toLongLong(&ok);
        if (!ok || !allDigits(part) || v != 0) {
            allZero = false;
            break;
        }
    }
    if (allZero) return true;
    return s == u"1.0" && (b == u"1" || b.isEmpty());
}

bool AppVersion::isStableNumeric(const QString& version) {
    const QString s = normalize(version);
    if (s.isEmpty() || !isAsciiDigit(s.front()) || !isAsciiDigit(s.back()) ||
        s.contains(QStringLiteral("..")))
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return isAsciiDigit(c) || c == u'.'; });
}

CatalogVersion::Verdict CatalogVersion::verdict(const QString& catalog, const QString& shortVersion,
                                                const QString& build) {
    const QString c = AppVersion::normalize(catalog);
    if (c.isEmpty() || c.compare(QStringLiteral("latest"), Qt::CaseInsensitive) == 0)
        return Verdict::undecided;
    const QString s = AppVersion::normalize(shortVersion), b = AppVersion::normalize(build);
    if (c == b || c == s) return Verdict::notNewer;
    if (AppVersion::isUninformative(shortVersion, build)) return Verdict::undecided;
    QString base = c;
    QString suffix;
    const int cut = c.indexOf(QRegularExpression(QStringLiteral("[-+]")));
    if (cut >= 0) {
        base = c.left(cut);
        const QString rest = c.mid(cut + 1);
        if (allDigits(rest)) suffix = rest;
    }
    if (base == b) return Verdict::notNewer;
    const QStringList sp = AppVersion::parts(s), bp = AppVersion::parts(base);
    if (sp.size() < bp.size() && std::equal(sp.begin(), sp.end(), bp.begin()))
        return AppVersion::compare(base, b) == 0 ? Verdict::notNewer : Verdict::undecided;
    const int order = AppVersion::compare(base, s);
    if (order < 0) return Verdict::notNewer;
    if (order > 0) return Verdict::newer;
    if (!suffix.isEmpty() && allDigits(b))
        return AppVersion::compare(suffix, b) > 0 ? Verdict::newer : Verdict::notNewer;
    return Verdict::notNewer;
}

}  // namespace quillmar
