#include "Features/Files/Shelf/ShelfItem.h"

#include "Features/Clipboard/ClipAnalysis.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextBoundaryFinder>

#include <cmath>

namespace quillmar {

namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

/// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0) return text;
        ++seen;
    }
    return text.left(finder.position());
}

}  // namespace

QString ShelfItem::displayName() const {
    switch (kind) {
        case Kind::file:
            if (name && !name->isEmpty()) return *name;
            if (path) {
                const QString fileName = QFileInfo(*path).fileName();
                if (!fileName.isEmpty()) return fileName;
                return *path;
            }
            return QStringLiteral("File");
        case Kind::text: {
            const QString all = text.value_or(QString());
            // Only the first non-empty line is looked at, so a huge text costs little.
            qsizetype start = 0;
            while (start < all.size() && isLineBreak(all[start])) ++start;
            qsizetype end = start;
            while (end < all.size() && !isLineBreak(all[end])) ++end;
            while (start < end && isBlank(all[start])) ++start;
            while (end > start && isBlank(all[end - 1])) --end;
            if (start == end) return QStringLiteral("Text");
            return firstCharacters(all.mid(start, end - start), 80);
        }
        case Kind::link:
            if (name && !name->isEmpty()) return *name;
            if (text)
                if (std::optional<QString> d = ClipAnalysis::domain(*text)) return *d;
            return QStringLiteral("Link");
    }
    return {};
}

bool ShelfItem::isImageFile() const {
    if (kind != Kind::file || !path) return false;
    const QString ext = FileNaming::extension(QFileInfo(*path).fileName()).toLower();
    if (ext.isEmpty()) return false;
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QLatin1String("image/"));
}

namespace FileNaming {

QString pastedImageName(const QDateTime& at, const QTimeZone& timeZone) {
    // The C locale and the Gregorian calendar whatever the user's settings.
    return QStringLiteral("Image ") +
           at.toTimeZone(timeZone).toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) +
           QStringLiteral(".png");
}

bool isSafe(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))) return false;
    for (QChar c : name)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

QString extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0) return {};
    return name.mid(dot + 1);
}

QString candidate(const QString& name, int attempt) {
    if (attempt < 2) return name;
    const QString ext = extension(name);
    if (ext.isEmpty()) return name + QLatin1Char(' ') + QString::number(attempt);
    return name.left(name.size() - ext.size() - 1) + QLatin1Char(' ') + QString::number(attempt) +
           QLatin1Char('.') + ext;
}

}  // namespace FileNaming

bool ShakeDetector::add(double x, double now) {
    samples.emplace_back(x, now);
    std::erase_if(samples, [&](const auto& s) { return now - s.second > window; });
    if (samples.size() < 5 || now - lastFired < cooldown) return false;
    double anchor = samples.front().first;
    int direction = 0;
    int reversals = 0;
    double travel = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double sx = samples[i].first;
        const double d = std::abs(sx - anchor);
        if (d < jitter) continue;
        travel += d;
        const int dir = sx > anchor ? 1 : -1;
        if (direction != 0 && dir != direction) ++reversals;
        direction = dir;
        anchor = sx;
    }
    if (reversals >= minimumReversals && travel > minimumTravel) {
        lastFired = now;
        samples.clear();
        return true;
    }
    return false;
}

namespace ShelfPlacement {

namespace {

bool touches(const std::vector<Screen>& screens, const QRectF& frame, double x) {
    for (const Screen& s : screens) {
        if (s.frame == frame) continue;
        if (x >= s.frame.left() && x <= s.frame.right() && s.frame.top() < frame.bottom() &&
            s.frame.bottom() > frame.top())
            return true;
    }
    return false;
}

}  // namespace

std::optional<Edge> edge(QPointF p, const std::vector<Screen>& screens, double distance) {
    const Screen* screen = nullptr;
    for (const Screen& s : screens) {
        const QRectF grown = s.frame.adjusted(-1, -1, 1, 1);
        if (p.x() >= grown.left() && p.x() < grown.right() && p.y() >= grown.top() &&
            p.y() < grown.bottom()) {
            screen = &s;
            break;
        }
    }
    if (!screen) return std::nullopt;
    const QRectF& f = screen->frame;
    const QRectF& v = screen->visibleFrame;
    if (p.x() - f.left() <= distance && p.x() - f.left() > v.left() - f.left() &&
        !touches(screens, f, f.left() - 2))
        return Edge::left;
    if (f.right() - p.x() <= distance && f.right() - p.x() > f.right() - v.right() &&
        !touches(screens, f, f.right() + 2))
        return Edge::right;
    return std::nullopt;
}

}  // namespace ShelfPlacement

}  // namespace quillmar
