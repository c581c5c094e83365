#include "Features/Clipboard/LinkPreviews.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace quillmar {
namespace LinkFetcher {

// The page's own words, apart from the fetching so that outside pages can be
// exercised on their own.
std::pair<std::optional<QString>, std::optional<QUrl>> parse(const QByteArray& html, const QUrl& base) {
    const QString page = QString::fromUtf8(html);
    std::optional<QString> title;
    static const QRegularExpression og(
        QStringLiteral(R"(<meta[^>]+property\s*=\s*["']og:title["'][^>]*content\s*=\s*["']([^"']*)["'])"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(
        QStringLiteral(R"(<title[^>]*>(.*?)</title>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (auto m = og.match(page); m.hasMatch())
        title = QTextDocumentFragment::fromHtml(m.captured(1)).toPlainText();
    else if (auto t = tag.match(page); t.hasMatch())
        title = QTextDocumentFragment::fromHtml(t.captured(1)).toPlainText();
    std::optional<QUrl> icon;
    static const QRegularExpression link(QStringLiteral(R"(<link\b[^>]*>)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rel(QStringLiteral(R"(rel\s*=\s*["']([^"']*)["'])"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral(R"(href\s*=\s*["']([^"']*)["'])"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = link.globalMatch(page); it.hasNext();) {
        const QString element = it.next().captured(0);
        const QString relation = rel.match(element).captured(1).toLower();
        if (!relation.split(QLatin1Char(' ')).contains(QStringLiteral("icon")) &&
            relation != QLatin1String("apple-touch-icon"))
            continue;
        const QString target = href.match(element).captured(1);
        if (!target.isEmpty()) {
            icon = base.resolved(QUrl(target));
            break;
        }
    }
    return {title, icon};
}

}  // namespace LinkFetcher
}  // namespace quillmar
