#pragma once

#include "Features/CommandBar/Sources/ToolCatalog.h"

#include <QSet>
#include <QStringList>
#include <vector>

namespace quillmar {

/// The quick panel's favourites as the user edits them: an ordered list of
/// tool identifiers in which identifiers of tools that are not offered now
/// (their feature is off) keep their places, so they come back later.
namespace QuickFavorites {

/// The tools of `ids` that `catalogue` offers, in the order of `ids`; the first
/// catalogue tool wins when two share an identifier.
std::vector<CommandTool> shown(const QStringList& ids, const std::vector<CommandTool>& catalogue);

/// Swaps the first `id` with the nearest identifier in the direction of `step`
/// (−1 up, +1 down) that is in `available`; unavailable ones are skipped over
/// and keep their places. Unchanged when there is none.
QStringList moved(const QStringList& ids, const QString& id, int step, const QSet<QString>& available);

/// The shown identifiers with the rows at `rows` moved before `destination`
/// (an offset into the shown list, as list views report drops), followed by
/// the stored identifiers that are not shown, in their saved order.
QStringList dragged(const QStringList& ids, const QStringList& shownIds, const QList<int>& rows,
                    int destination);

/// Without every occurrence of `id`.
QStringList removed(const QStringList& ids, const QString& id);

/// Whether `tool` passes the settings page's filter: any match in its title,
/// else in any of its keywords (no threshold, no short title).
bool candidateMatches(const CommandTool& tool, const QString& filter);

}  // namespace QuickFavorites
}  // namespace quillmar
