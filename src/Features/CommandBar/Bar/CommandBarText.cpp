#include "Features/CommandBar/Bar/CommandBarText.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace CommandBarText {

int graphemeCount(const QString& text) {
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) ++n;
    return n;
}

QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= 0) return text;
        end = next;
    }
    return text.left(end);
}

QStringList lines(const QString& text) {
    static const QRegularExpression breaks(u"[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    return text.split(breaks, Qt::SkipEmptyParts);
}

}  // namespace CommandBarText

}  // namespace quillmar
