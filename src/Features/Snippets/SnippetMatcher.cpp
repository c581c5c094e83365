#include "Features/Snippets/SnippetMatcher.h"

#include <QTextBoundaryFinder>

namespace quillmar {
namespace {

/// Whether every unit is below the combining marks, so each is one character.
bool simpleText(QStringView s) {
    for (QChar c : s)
        if (c.unicode() >= 0x300 || c == u'\r') return false;
    return true;
}

/// Offsets of the character boundaries of `s`, 0 and the end included.
QList<qsizetype> boundaries(const QString& s) {
    QList<qsizetype> out;
    out.reserve(s.size() + 1);
    if (simpleText(s)) {
        for (qsizetype i = 0; i <= s.size(); ++i) out.append(i);
        return out;
    }
    out.append(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    while (finder.toNextBoundary() > 0) out.append(finder.position());
    if (out.last() != s.size()) out.append(s.size());
    return out;
}

bool sameText(QStringView a, QStringView b, bool ignoreCase) {
    if (a.size() == b.size() && a.compare(b, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
        return true;
    if (simpleText(a) && simpleText(b)) return false;
    QString x = a.toString().normalized(QString::NormalizationForm_C);
    QString y = b.toString().normalized(QString::NormalizationForm_C);
    if (ignoreCase) {
        x = x.toLower();
        y = y.toLower();
    }
    return x == y;
}

/// ICU date pattern letters that Qt spells differently.
QString qtPattern(const QString& icu) {
    QString out;
    for (qsizetype i = 0; i < icu.size();) {
        const QChar c = icu[i];
        if (c == u'\'') {  // quoted literal text passes through
            const qsizetype end = icu.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? icu.size() : end + 1;
            out += icu.mid(i, stop - i);
            i = stop;
            continue;
        }
        qsizetype j = i;
        while (j < icu.size() && icu[j] == c) ++j;
        const qsizetype n = j - i;
        if (c == u'E' || c == u'e' || c == u'c')
            out += n >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
        else if (c == u'a')
            out += QStringLiteral("AP");
        else if (c == u'L')
            out += QString(n, u'M');
        else if (c == u'y' && n == 1)
            out += QStringLiteral("yyyy");
        else
            out += icu.mid(i, n);
        i = j;
    }
    return out;
}

QString mediumDate(const QDate& date, const QLocale& locale) {
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    pattern.replace(QStringLiteral("dddd, "), QString()).replace(QStringLiteral("dddd "), QString());
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, pattern);
}

std::optional<QString> resolve(const QString& name, const QDateTime& now, const QLocale& locale,
                               const std::function<std::optional<QString>()>& readClipboard,
                               std::optional<std::optional<QString>>& clipboard) {
    if (name == u"cursor") return QString();
    if (name == u"clipboard") {
        if (!clipboard) clipboard = readClipboard ? readClipboard() : std::nullopt;
        return clipboard->value_or(QString());
    }
    if (name == u"date") return mediumDate(now.date(), locale);
    if (name == u"time") return locale.toString(now.time(), QLocale::ShortFormat);
    if (name == u"datetime")
        return mediumDate(now.date(), locale) + QStringLiteral(", ") +
               locale.toString(now.time(), QLocale::ShortFormat);
    if (name == u"weekday") return locale.toString(now.date(), QStringLiteral("dddd"));
    if (name.startsWith(u"date:") || name.startsWith(u"time:")) {
        const QString pattern = name.mid(5);
        if (pattern.isEmpty() || SnippetMatcher::characterCount(pattern) > 64 || pattern.contains(u'{'))
            return std::nullopt;
        return locale.toString(now, qtPattern(pattern));
    }
    return std::nullopt;
}

}  // namespace

namespace SnippetMatcher {

QString message(TriggerProblem problem) {
    switch (problem) {
        case TriggerProblem::empty: return QStringLiteral("Type a trigger.");
        case TriggerProblem::whitespace:
            return QStringLiteral("Triggers can't contain spaces or line breaks.");
        case TriggerProblem::tooLong:
            return QStringLiteral("Keep triggers to %1 characters or fewer.").arg(kMaxTriggerLength);
        case TriggerProblem::duplicate: return QStringLiteral("Another snippet already uses this trigger.");
    }
    return {};
}

int characterCount(const QString& text) { return int(boundaries(text).size()) - 1; }

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

std::optional<TextSnippet> match(const QString& typed, const QList<TextSnippet>& snippets) {
    const bool endsWithSpace = typed.endsWith(u' ');
    const QList<qsizetype> all = boundaries(typed);
    const qsizetype count = all.size() - 1;
    const TextSnippet* best = nullptr;
    int bestLength = 0;
    for (const TextSnippet& s : snippets) {
        if (s.trigger.isEmpty()) continue;
        // Characters of the trigger: most triggers are plain text, where units are characters.
        const int n = simpleText(s.trigger) ? int(s.trigger.size()) : characterCount(s.trigger);
        if (n <= bestLength && best) continue;  // cannot beat the longer match found earlier
        const qsizetype available = s.expandsImmediately ? count : count - 1;
        if (!s.expandsImmediately && !endsWithSpace) continue;
        if (available < n) continue;
        const qsizetype endUnit = s.expandsImmediately ? typed.size() : all[count - 1];
        const qsizetype startUnit = all[available - n];
        if (!sameText(QStringView(typed).mid(startUnit, endUnit - startUnit), s.trigger, s.ignoresCase))
            continue;
        if (!s.expandsImmediately && available > n) {
            const QChar before = typed[all[available - n - 1]];
            if (!before.isSpace() && !before.isPunct()) continue;
        }
        best = &s;
        bestLength = n;
    }
    return best ? std::optional<TextSnippet>(*best) : std::nullopt;
}

std::optional<TriggerProblem> problem(const QString& trigger, const std::optional<QUuid>& id,
                                      const QList<TextSnippet>& snippets) {
    if (trigger.isEmpty()) return TriggerProblem::empty;
    for (QChar c : trigger)
        if (c.isSpace() || isLineBreak(c)) return TriggerProblem::whitespace;
    if (characterCount(trigger) > kMaxTriggerLength) return TriggerProblem::tooLong;
    for (const TextSnippet& s : snippets) {
        if (id && s.id == *id) continue;
        if (s.trigger == trigger) return TriggerProblem::duplicate;
    }
    return std::nullopt;
}

}  // namespace SnippetMatcher

namespace SnippetVariables {

const QList<Placeholder>& placeholders() {
    static const QList<Placeholder> list = {
        {QStringLiteral("{date}"), QStringLiteral("Date")},
        {QStringLiteral("{time}"), QStringLiteral("Time")},
        {QStringLiteral("{datetime}"), QStringLiteral("Date and time")},
        {QStringLiteral("{weekday}"), QStringLiteral("Weekday")},
        {QStringLiteral("{date:yyyy-MM-dd}"), QStringLiteral("ISO date")},
        {QStringLiteral("{clipboard}"), QStringLiteral("Clipboard")},
        {QStringLiteral("{cursor}"), QStringLiteral("Cursor")},
    };
    return list;
}

Expansion expand(const QString& text, const QDateTime& now, const QLocale& locale, const QTimeZone& timeZone,
                 const std::function<std::optional<QString>()>& readClipboard) {
    if (!text.contains(u'{')) return {text, std::nullopt};
    const QDateTime local = now.toTimeZone(timeZone);
    QString out;
    std::optional<qsizetype> cursor;
    std::optional<std::optional<QString>> clipboard;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'{') {
            out += text[i++];
            continue;
        }
        const qsizetype close = text.indexOf(u'}', i + 1);
        if (close < 0) {
            out += text[i++];
            continue;
        }
        const QString name = text.mid(i + 1, close - i - 1);
        if (name.contains(u'{')) {
            out += text[i++];
            continue;
        }
        if (name == u"cursor") {
            if (!cursor) cursor = out.size();
        } else if (const auto value = resolve(name, local, locale, readClipboard, clipboard)) {
            out += *value;
        } else {
            out += u'{' + name + u'}';
        }
        i = close + 1;
    }
    std::optional<int> after;
    if (cursor) after = SnippetMatcher::characterCount(out.mid(*cursor));
    return {out, after};
}

}  // namespace SnippetVariables
}  // namespace quillmar
