#include "Features/CommandBar/Engine/CommandRanker.h"

#include "Features/CommandBar/Engine/FuzzyMatcher.h"

#include <QCollator>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <map>

namespace quillmar::CommandRanker {

namespace {

bool isHorizontalSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

int titleLength(const QString& text) {
    // Titles are nearly always ASCII; count clusters only when they can differ.
    for (QChar c : text)
        if (c.unicode() >= 0x300) {
            int count = 0;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            while (finder.toNextBoundary() > 0) ++count;
            return count;
        }
    return int(text.size());
}

std::vector<CommandResult> fixed(const std::vector<CommandCandidate>& list, double score, size_t cap) {
    std::vector<CommandResult> out;
    for (size_t i = 0; i < list.size() && i < cap; ++i) out.push_back({list[i], score, {}});
    return out;
}

bool localeLess(const QString& a, const QString& b) {
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b) < 0;
}

std::vector<CommandSection> emptyQuery(const Input& input,
                                       const std::vector<const CommandCandidate*>& candidates) {
    std::vector<CommandSection> sections;
    if (input.scope == CommandScope::all) {
        if (!input.selectionActions.empty())
            sections.push_back({QStringLiteral("selection"), input.selectionTitle,
                                fixed(input.selectionActions, 2.0, SIZE_MAX)});
        std::vector<CommandResult> suggested;
        QSet<QString> shown;
        for (const QString& id : input.suggestions) {
            if (suggested.size() >= 8) break;
            for (const CommandCandidate* c : candidates)
                if (c->id == id) {
                    if (!shown.contains(id)) {
                        suggested.push_back({*c, 1.0, {}});
                        shown.insert(id);
                    }
                    break;
                }
        }
        if (!suggested.empty())
            sections.push_back({QStringLiteral("recent"), QStringLiteral("Suggestions"), suggested});
        std::vector<const CommandCandidate*> running;
        for (const CommandCandidate* c : candidates)
            if (c->source == CommandSource::apps && c->isActive && !shown.contains(c->id))
                running.push_back(c);
        std::stable_sort(running.begin(), running.end(),
                         [](const CommandCandidate* a, const CommandCandidate* b) {
                             return localeLess(a->title, b->title);
                         });
        std::vector<CommandResult> open;
        for (size_t i = 0; i < running.size() && i < 10; ++i) open.push_back({*running[i], 0.5, {}});
        if (!open.empty()) sections.push_back({QStringLiteral("running"), QStringLiteral("Open apps"), open});
        return sections;
    }
    if (candidates.empty()) return sections;
    std::vector<const CommandCandidate*> list = candidates;
    if (input.scope == CommandScope::apps) {
        std::stable_sort(list.begin(), list.end(), [&](const CommandCandidate* a, const CommandCandidate* b) {
            const bool aApp = a->source == CommandSource::apps, bApp = b->source == CommandSource::apps;
            if (aApp != bApp) return aApp;
            const double wa = input.frecency.weight(a->id, input.now),
                         wb = input.frecency.weight(b->id, input.now);
            if (wa != wb) return wa > wb;
            return localeLess(a->title, b->title);
        });
    } else if (input.scope == CommandScope::actions || input.scope == CommandScope::scripts) {
        std::stable_sort(list.begin(), list.end(), [&](const CommandCandidate* a, const CommandCandidate* b) {
            return input.frecency.weight(a->id, input.now) > input.frecency.weight(b->id, input.now);
        });
    }
    static const std::map<CommandScope, const char*> titles = {
        {CommandScope::apps, "Apps"},           {CommandScope::files, "Files"},
        {CommandScope::windows, "Windows"},     {CommandScope::menus, "Menus"},
        {CommandScope::clipboard, "Clipboard"}, {CommandScope::snippets, "Snippets"},
        {CommandScope::actions, "Actions"},     {CommandScope::emoji, "Popular"},
        {CommandScope::scripts, "Scripts"}};
    CommandSection section{
        CommandScopes::rawValue(input.scope), QString::fromLatin1(titles.at(input.scope)), {}};
    for (size_t i = 0; i < list.size() && i < 300; ++i) section.results.push_back({*list[i], 0, {}});
    sections.push_back(std::move(section));
    return sections;
}

}  // namespace

QString trimmedQuery(const QString& query) {
    qsizetype start = 0, end = query.size();
    while (start < end && isHorizontalSpace(query.at(start))) ++start;
    while (end > start && isHorizontalSpace(query.at(end - 1))) --end;
    return query.mid(start, end - start);
}

std::vector<CommandSection> rank(const Input& input) {
    const QString query = trimmedQuery(input.query);
    std::vector<const CommandCandidate*> kept;
    kept.reserve(input.candidates.size());
    for (const CommandCandidate& c : input.candidates)
        if (CommandScopes::admits(input.scope, c.source)) kept.push_back(&c);
    if (query.isEmpty()) return emptyQuery(input, kept);

    const CommandMatcher::Prepared prepared = CommandMatcher::prepare(query);
    const int L = int(prepared.size());
    const double threshold = L < 3 ? kShortThreshold : kLongThreshold;
    // What was learned, looked up once per result that learns: the weights of a few hundred
    // entries instead of a search of them for each of thousands of matches.
    QHash<QString, double> learned = input.frecency.habitBonuses(query, input.now);
    for (const auto& [id, w] : input.frecency.weights(input.now).asKeyValueRange())
        if (w > 0) learned[id] += 0.2 * std::min(1.0, 0.25 * std::log2(1 + w));

    // Matches are kept as light hits and become results (copies of their candidates, with
    // the matched offsets) only once the caps have cut them down: most of a one-letter
    // query's thousands of matches are never shown.
    struct Hit {
        const CommandCandidate* candidate;
        double score;
        int length;
        bool byTitle;  ///< the title matched best, so the row highlights it
        size_t order;  ///< position in the input, the last tie-break
    };
    // Views of the ids the input holds: no string is copied for the thousands of matches.
    QSet<QStringView> seen;
    seen.reserve(qsizetype(kept.size()));
    std::map<CommandSource, std::vector<Hit>> bySource;
    for (size_t index = 0; index < kept.size(); ++index) {
        const CommandCandidate* c = kept[index];
        if (c->source == CommandSource::emoji && input.scope != CommandScope::emoji) continue;
        if (c->source == CommandSource::menus && input.scope == CommandScope::all && L < 2) continue;
        const std::optional<double> title = CommandMatcher::score(prepared, c->title);
        bool matched = title.has_value();
        bool byTitle = matched;
        double s = title.value_or(0);
        for (const QString& keyword : c->keywords) {
            const std::optional<double> m = CommandMatcher::score(prepared, keyword);
            if (!m) continue;
            const double k = kKeywordFactor * *m;
            if ((matched && k > s) || (!matched && k > 0)) {
                matched = true;
                s = k;
                byTitle = false;
            }
        }
        if (!matched || s < threshold) continue;
        const qsizetype before = seen.size();
        seen.insert(QStringView(c->id));
        if (seen.size() == before) continue;  // the id was ranked already
        double score = s * CommandSources::weight(c->source) + c->boost;
        if (c->learns) score += learned.value(c->id, 0);
        if (c->date) {
            const double days = double(c->date->msecsTo(input.now)) / 1000.0 / 86400.0;
            score += std::max(0.0, 0.08 - 0.004 * days);
        }
        bySource[c->source].push_back({c, score, titleLength(c->title), byTitle, index});
    }
    auto result = [&prepared](const Hit& hit) {
        std::vector<int> positions;
        if (hit.byTitle)
            if (auto m = CommandMatcher::match(prepared, hit.candidate->title))
                positions = std::move(m->positions);
        return CommandResult{*hit.candidate, hit.score, std::move(positions)};
    };

    std::vector<CommandSection> sections;
    const bool all = input.scope == CommandScope::all;
    if (all && !input.answers.empty())
        sections.push_back({QStringLiteral("answer"), CommandSources::sectionTitle(CommandSource::answer),
                            fixed(input.answers, 10, SIZE_MAX)});

    // Only the best of each source are shown: the top hit and the source's cap after it.
    for (auto& [source, list] : bySource) {
        const size_t shown =
            std::min(list.size(), size_t(all ? CommandSources::capInAll(source) : kScopeCap) + 1);
        std::partial_sort(list.begin(), list.begin() + std::ptrdiff_t(shown), list.end(),
                          [](const Hit& a, const Hit& b) {
                              if (a.score != b.score) return a.score > b.score;
                              if (a.length != b.length) return a.length < b.length;
                              return a.order < b.order;
                          });
        list.resize(shown);
    }

    if (all) {
        // Ties go to the source declared first.
        std::vector<Hit>* best = nullptr;
        for (auto& [source, list] : bySource)
            if (!list.empty() && (!best || list.front().score > best->front().score)) best = &list;
        if (best && best->front().score >= kTopHit) {
            sections.push_back({QStringLiteral("top"), QStringLiteral("Top hit"), {result(best->front())}});
            best->erase(best->begin());
        }
    }

    std::vector<std::pair<CommandSource, std::vector<Hit>*>> order;
    for (auto& [source, list] : bySource) order.emplace_back(source, &list);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        const double sa = a.second->empty() ? 0 : a.second->front().score;
        const double sb = b.second->empty() ? 0 : b.second->front().score;
        return sa > sb;
    });
    for (auto& [source, list] : order) {
        if (list->empty()) continue;
        const size_t cap = size_t(all ? CommandSources::capInAll(source) : kScopeCap);
        CommandSection section{CommandSources::rawValue(source), CommandSources::sectionTitle(source), {}};
        section.results.reserve(std::min(cap, list->size()));
        for (size_t i = 0; i < list->size() && i < cap; ++i) section.results.push_back(result((*list)[i]));
        sections.push_back(std::move(section));
    }
    if (all && !input.fallbacks.empty())
        sections.push_back({QStringLiteral("web"), CommandSources::sectionTitle(CommandSource::web),
                            fixed(input.fallbacks, 0, SIZE_MAX)});
    return sections;
}

}  // namespace quillmar::CommandRanker
