#include "Features/WindowLayout/SwitcherLogic.h"

#include <QCollator>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace quillmar {

QString SwitcherItem::id() const {
    return windowID ? u"w"_s + QString::number(*windowID) : u"a"_s + QString::number(pid);
}

namespace SwitcherLogic {
namespace {

/// The group holding flat index i: the last one starting at or before it, else the first.
int groupOf(int i, const std::vector<int>& starts) {
    int g = 0;
    for (size_t k = 0; k < starts.size(); ++k)
        if (starts[k] <= i) g = int(k);
    return g;
}

bool inside(QPointF p, QRectF r) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

}  // namespace

QString fold(const QString& text) {
    // Compatibility decomposition turns wide forms narrow and splits accents off.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

std::vector<SwitcherGroup> groups(const std::vector<AppSnapshot>& apps,
                                  const std::vector<WindowEntry>& windows,
                                  const std::vector<int32_t>& recency, const Options& options) {
    std::map<int32_t, std::vector<const WindowEntry*>> byPid;
    for (const WindowEntry& w : windows) byPid[w.pid].push_back(&w);

    struct Triple {
        SwitcherGroup group;
        int64_t rank;
        int64_t firstOrder;
    };
    std::vector<Triple> triples;
    for (const AppSnapshot& app : apps) {
        if (app.isHidden && !options.hiddenApps) continue;
        std::vector<const WindowEntry*> list = byPid[app.pid];
        if (!options.minimized) std::erase_if(list, [](const WindowEntry* w) { return w->isMinimized; });
        if (options.display)
            std::erase_if(list,
                          [&](const WindowEntry* w) { return !inside(w->frame.center(), *options.display); });
        auto cls = [](const WindowEntry* w) { return w->isMinimized ? 2 : w->isOnOtherSpace ? 1 : 0; };
        std::stable_sort(list.begin(), list.end(), [&](const WindowEntry* a, const WindowEntry* b) {
            if (cls(a) != cls(b)) return cls(a) < cls(b);
            return a->order < b->order;
        });
        SwitcherGroup group{app.pid, app.name, app.isHidden, {}};
        for (const WindowEntry* w : list) {
            SwitcherItem item;
            item.windowID = w->id;
            item.pid = app.pid;
            item.appName = app.name;
            item.title = w->title;
            item.isMinimized = w->isMinimized;
            item.isOnOtherSpace = w->isOnOtherSpace;
            item.isAppHidden = app.isHidden;
            item.aspect =
                w->frame.height() <= 0 ? 1.6 : std::clamp(w->frame.width() / w->frame.height(), 0.5, 3.0);
            group.items.push_back(std::move(item));
        }
        const bool hasWindow = !group.items.empty();
        if (!hasWindow) {
            // A program known only by its windows has nothing to bring forward without them.
            if (!options.windowlessApps || !app.namesProcess()) continue;
            SwitcherItem placeholder;
            placeholder.pid = app.pid;
            placeholder.appName = app.name;
            placeholder.isAppHidden = app.isHidden;
            group.items.push_back(std::move(placeholder));
        }
        const int64_t firstOrder = hasWindow ? list.front()->order : std::numeric_limits<int64_t>::max();
        int64_t rank;
        if (app.isActive) {
            rank = -1;
        } else if (auto it = std::find(recency.begin(), recency.end(), app.pid); it != recency.end()) {
            rank = it - recency.begin();
        } else {
            rank = hasWindow ? 1000000 : 2000000;
        }
        triples.push_back({std::move(group), rank, firstOrder});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(triples.begin(), triples.end(), [&](const Triple& a, const Triple& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.firstOrder != b.firstOrder) return a.firstOrder < b.firstOrder;
        return collator.compare(a.group.appName, b.group.appName) < 0;
    });
    std::vector<SwitcherGroup> out;
    out.reserve(triples.size());
    for (Triple& t : triples) out.push_back(std::move(t.group));
    return limited(std::move(out), options.limit);
}

std::vector<SwitcherGroup> limited(std::vector<SwitcherGroup> groups, int limit) {
    size_t total = 0;
    for (const SwitcherGroup& g : groups) total += g.items.size();
    if (total <= size_t(std::max(limit, 0))) return groups;
    if (groups.size() > size_t(std::max(limit, 0))) groups.resize(size_t(std::max(limit, 0)));
    std::vector<std::vector<SwitcherItem>> extras;
    for (SwitcherGroup& g : groups) {
        extras.emplace_back(g.items.begin() + 1, g.items.end());
        g.items.resize(1);
    }
    int64_t budget = int64_t(limit) - int64_t(groups.size());
    for (size_t k = 0; k < groups.size() && budget > 0; ++k) {
        const int64_t take = std::min<int64_t>(budget, int64_t(extras[k].size()));
        groups[k].items.insert(groups[k].items.end(), extras[k].begin(), extras[k].begin() + take);
        budget -= take;
    }
    return groups;
}

std::vector<SwitcherGroup> merged(const std::vector<SwitcherGroup>& shown,
                                  const std::vector<SwitcherGroup>& fresh, int limit) {
    auto sameID = [](const SwitcherItem& item) {
        return [id = item.id()](const SwitcherItem& other) { return other.id() == id; };
    };
    std::vector<SwitcherGroup> out;
    std::set<int32_t> placed;
    for (const SwitcherGroup& old : shown) {
        const auto now = std::find_if(fresh.begin(), fresh.end(),
                                      [&](const SwitcherGroup& g) { return g.pid == old.pid; });
        if (now == fresh.end() || !placed.insert(old.pid).second) continue;
        SwitcherGroup group = *now;
        group.items.clear();
        for (const SwitcherItem& item : old.items)
            if (auto it = std::find_if(now->items.begin(), now->items.end(), sameID(item));
                it != now->items.end())
                group.items.push_back(*it);
        for (const SwitcherItem& item : now->items)
            if (std::none_of(old.items.begin(), old.items.end(), sameID(item))) group.items.push_back(item);
        out.push_back(std::move(group));
    }
    for (const SwitcherGroup& g : fresh)
        if (placed.insert(g.pid).second) out.push_back(g);
    return limited(std::move(out), limit);
}

std::vector<SwitcherGroup> filtered(const std::vector<SwitcherGroup>& groups, const QString& query) {
    if (query.trimmed().isEmpty()) return groups;
    const QStringList words = fold(query).split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    std::vector<SwitcherGroup> out;
    for (const SwitcherGroup& g : groups) {
        SwitcherGroup kept = g;
        kept.items.clear();
        for (const SwitcherItem& item : g.items) {
            const QString text = fold(item.title + u" "_s + item.appName);
            if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); }))
                kept.items.push_back(item);
        }
        if (!kept.items.empty()) out.push_back(std::move(kept));
    }
    return out;
}

std::vector<SwitcherItem> flatten(const std::vector<SwitcherGroup>& groups) {
    std::vector<SwitcherItem> out;
    for (const SwitcherGroup& g : groups) out.insert(out.end(), g.items.begin(), g.items.end());
    return out;
}

std::vector<int> groupStarts(const std::vector<SwitcherGroup>& groups) {
    std::vector<int> starts;
    int sum = 0;
    for (const SwitcherGroup& g : groups) {
        starts.push_back(sum);
        sum += int(g.items.size());
    }
    return starts;
}

int jumpGroup(int from, const std::vector<SwitcherGroup>& groups, bool forward) {
    if (groups.empty()) return 0;
    const std::vector<int> starts = groupStarts(groups);
    const int g = groupOf(from, starts);
    const int last = int(starts.size()) - 1;
    return starts[size_t(forward ? std::min(g + 1, last) : std::max(g - 1, 0))];
}

int nextInGroup(int from, const std::vector<SwitcherGroup>& groups) {
    if (groups.empty()) return from;
    const std::vector<int> starts = groupStarts(groups);
    const int g = groupOf(from, starts);
    const int s = starts[size_t(g)];
    const int n = std::max(int(groups[size_t(g)].items.size()), 1);
    return s + (((from - s + 1) % n) + n) % n;
}

int initialSelection(const std::vector<SwitcherGroup>& groups, std::optional<int32_t> activePID, bool reverse,
                     std::optional<int32_t> ownPID) {
    const int n = int(flatten(groups).size());
    if (n == 0) return 0;
    if (reverse) return n - 1;
    if (activePID && ownPID && *activePID == *ownPID) activePID = groups.front().pid;
    if (groups.empty() || !activePID || groups.front().pid != *activePID) return 0;
    if (groups.size() == 1) return n >= 2 ? 1 : 0;
    return int(groups.front().items.size());
}

}  // namespace SwitcherLogic

}  // namespace quillmar
