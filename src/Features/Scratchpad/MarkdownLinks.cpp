// Bare web addresses in a note's text: found by a scanner of their own and checked as URLs,
// without a pattern engine or a URL parser for the common address.
#include "Features/Scratchpad/Markdown.h"

#include <QUrl>

namespace quillmar::Markdown {

namespace {

/// White space as addresses end at it: the space separators, line and paragraph
/// separators, the controls from tab to carriage return, next line and the Mongolian
/// vowel separator.
bool endsAddress(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13) || c == '<' || c == '>' || c == '(' || c == ')';
    return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

/// Punctuation an address does not end with: it belongs to the sentence around it.
bool trailingPunctuation(QChar c) {
    switch (c.unicode()) {
        case u'.':
        case u',':
        case u';':
        case u':':
        case u'!':
        case u'?':
        case u'\'':
        case u'"': return true;
        default: return false;
    }
}

/// Whether the text is well-formed UTF-16: every surrogate in a pair.
bool wellFormed(QStringView s) {
    const char16_t* u = s.utf16();
    const qsizetype n = s.size();
    char16_t any = 0;
    for (qsizetype i = 0; i < n; ++i) any |= char16_t(((u[i] & 0xF800) == 0xD800) ? 1 : 0);
    if (!any) return true;
    for (qsizetype i = 0; i < n; ++i) {
        if (QChar::isHighSurrogate(u[i]) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
            ++i;
        else if (QChar::isSurrogate(u[i]))
            return false;
    }
    return true;
}

/// The code point that ends just before `at`.
char32_t pointBefore(QStringView s, qsizetype at) {
    const QChar last = s[at - 1];
    if (last.isLowSurrogate() && at >= 2 && s[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[at - 2], last);
    return last.unicode();
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

/// An address that is certainly a valid URL: a host of plain labels, maybe a port, and a
/// path, query and fragment of characters URLs allow as they are. Anything else is left to
/// the URL parser.
bool plainlyValid(QStringView url) {
    qsizetype i = url.startsWith(u"https://") ? 8 : 7;
    const qsizetype hostStart = i;
    qsizetype labelStart = i;
    auto labelOk = [&](qsizetype end) {
        const QStringView label = url.mid(labelStart, end - labelStart);
        return !label.isEmpty() && label.size() <= 63 && label.front() != u'-' && label.back() != u'-' &&
               !(label.size() >= 4 && label[2] == u'-' && label[3] == u'-');  // no encoded labels
    };
    for (; i < url.size(); ++i) {
        const char16_t c = url[i].unicode();
        if (c == u'.') {
            if (!labelOk(i)) return false;
            labelStart = i + 1;
        } else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                     c == u'-')) {
            break;
        }
    }
    // The last label starts with a letter: no address of numbers, which parses apart.
    if (!labelOk(i) || i - hostStart > 253 || !url[labelStart].isLetter()) return false;
    if (i < url.size() && url[i] == u':') {
        qsizetype digits = 0;
        int port = 0;
        for (++i; i < url.size() && url[i] >= u'0' && url[i] <= u'9' && digits < 6; ++i, ++digits)
            port = port * 10 + (url[i].unicode() - u'0');
        if (digits == 0 || digits > 5 || port > 65535) return false;
    }
    if (i == url.size()) return true;
    if (url[i] != u'/' && url[i] != u'?' && url[i] != u'#') return false;
    bool fragment = false;
    for (; i < url.size(); ++i) {
        const char16_t c = url[i].unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) continue;
        switch (c) {
            case u'-':
            case u'.':
            case u'_':
            case u'~':
            case u'!':
            case u'$':
            case u'&':
            case u'\'':
            case u'*':
            case u'+':
            case u',':
            case u';':
            case u'=':
            case u':':
            case u'@':
            case u'/':
            case u'?': continue;
            case u'#':
                if (fragment) return false;
                fragment = true;
                continue;
            case u'%':
                if (i + 2 < url.size() && isHexDigit(url[i + 1]) && isHexDigit(url[i + 2])) {
                    i += 2;
                    continue;
                }
                return false;
            default: return false;
        }
    }
    return true;
}

bool validAddress(QStringView url) {
    return plainlyValid(url) || QUrl(url.toString(), QUrl::StrictMode).isValid();
}

}  // namespace

QList<std::pair<qsizetype, qsizetype>> bareLinks(QStringView s) {
    QList<std::pair<qsizetype, qsizetype>> links;
    if (!wellFormed(s)) return links;
    for (qsizetype p = s.indexOf(u'h'); p >= 0; p = s.indexOf(u'h', p)) {
        qsizetype body = -1;
        if (p + 7 <= s.size() && s[p + 1] == u't' && s[p + 2] == u't' && s[p + 3] == u'p') {
            if (s.mid(p + 4).startsWith(u"://"))
                body = p + 7;
            else if (s.mid(p + 4).startsWith(u"s://"))
                body = p + 8;
        }
        // Not right after an opening parenthesis or angle bracket or a closing bracket (the
        // reader's own links), nor inside a word.
        if (body < 0 || (p > 0 && (s[p - 1] == u'(' || s[p - 1] == u'<' || s[p - 1] == u']'))) {
            ++p;
            continue;
        }
        if (p > 0) {
            const char32_t before = pointBefore(s, p);
            if (before == U'_' || QChar::isLetterOrNumber(before)) {
                ++p;
                continue;
            }
        }
        qsizetype end = body;
        while (end < s.size()) {
            const bool pair = s[end].isHighSurrogate() && end + 1 < s.size();
            if (!pair && endsAddress(s[end].unicode())) break;
            end += pair ? 2 : 1;
        }
        while (end > body && trailingPunctuation(s[end - 1])) --end;
        // At least two characters after the scheme, the last one not punctuation.
        const qsizetype last = end - 1 > body && s[end - 1].isLowSurrogate() ? end - 2 : end - 1;
        if (end <= body || last <= body) {
            ++p;
            continue;
        }
        if (validAddress(s.mid(p, end - p))) links.append({p, end});
        p = end;
    }
    return links;
}

}  // namespace quillmar::Markdown
