#include "Features/CommandBar/QuickPanel/QuickFavorites.h"

#include "Features/CommandBar/Engine/FuzzyMatcher.h"

#include <QHash>
#include <algorithm>

namespace quillmar {

std::vector<CommandTool> QuickFavorites::shown(const QStringList& ids,
                                               const std::vector<CommandTool>& catalogue) {
    QHash<QString, const CommandTool*> index;
    for (const CommandTool& tool : catalogue)
        if (!index.contains(tool.id)) index.insert(tool.id, &tool);
    std::vector<CommandTool> out;
    for (const QString& id : ids)
        if (const CommandTool* tool = index.value(id)) out.push_back(*tool);
    return out;
}

QStringList QuickFavorites::moved(const QStringList& ids, const QString& id, int step,
                                  const QSet<QString>& available) {
    const int p = int(ids.indexOf(id));
    if (p < 0 || step == 0) return ids;
    const int direction = step > 0 ? 1 : -1;
    for (int q = p + step; q >= 0 && q < ids.size(); q += direction) {
        if (!available.contains(ids.at(q))) continue;
        QStringList out = ids;
        out.swapItemsAt(p, q);
        return out;
    }
    return ids;
}

QStringList QuickFavorites::dragged(const QStringList& ids, const QStringList& shownIds,
                                    const QList<int>& rows, int destination) {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QStringList moving, staying;
    int insertAt = std::clamp(destination, 0, int(shownIds.size()));
    for (int i = 0; i < shownIds.size(); ++i) {
        if (sorted.contains(i)) {
            moving.append(shownIds.at(i));
            if (i < destination) --insertAt;
        } else {
            staying.append(shownIds.at(i));
        }
    }
    insertAt = std::clamp(insertAt, 0, int(staying.size()));
    QStringList out = staying.mid(0, insertAt) + moving + staying.mid(insertAt);
    for (const QString& id : ids)
        if (!shownIds.contains(id)) out.append(id);
    return out;
}

QStringList QuickFavorites::removed(const QStringList& ids, const QString& id) {
    QStringList out = ids;
    out.removeAll(id);
    return out;
}

bool QuickFavorites::candidateMatches(const CommandTool& tool, const QString& filter) {
    if (filter.isEmpty()) return true;
    const CommandMatcher::Prepared prepared = CommandMatcher::prepare(filter);
    if (CommandMatcher::match(prepared, tool.title)) return true;
    return std::any_of(tool.keywords.begin(), tool.keywords.end(),
                       [&](const QString& k) { return CommandMatcher::match(prepared, k).has_value(); });
}

}  // namespace quillmar
