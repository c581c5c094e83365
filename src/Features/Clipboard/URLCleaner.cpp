#include "Features/Clipboard/URLCleaner.h"

#include <QUrl>

#include <algorithm>

namespace quillmar::URLCleaner {

bool isSingleLink(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

}  // namespace quillmar::URLCleaner
