#include "Features/CommandBar/Engine/CommandRanker.h"

#include "Features/CommandBar/Engine/FuzzyMatcher.h"

#include <QCollator>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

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

/// A candidate that matched well enough, and how well.
struct Scored {
    double score = 0;
    size_t index = 0;  ///< place in the input
    size_t hash = 0;   ///< of the id
    int length = 0;
    CommandSource source = CommandSource::apps;  ///< so that the merge reads no candidate again
    bool byTitle = false;
};

/// A match before it becomes a result.
struct Hit {
    const CommandCandidate* candidate;
    double score;
    int length;
    bool byTitle;  ///< the title matched best, so the row highlights it
    size_t order;  ///< position in the input, the last tie-break
};

/// Whether `a` ranks above `b`: no two hits tie, as their places in the input differ.
bool ranksAbove(const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.length != b.length) return a.length < b.length;
    return a.order < b.order;
}

constexpr size_t kSourceCount = size_t(CommandSource::web) + 1;

/// The best `limit` hits offered, kept as a heap whose top is the worst of them: most of
/// thousands of hits are turned away by one comparison, and none is stored.
struct TopHits {
    size_t limit = 0;
    std::vector<Hit> heap;
    void offer(const Hit& hit) {
        if (heap.size() < limit) {
            heap.push_back(hit);
            std::push_heap(heap.begin(), heap.end(), ranksAbove);
        } else if (limit > 0 && ranksAbove(hit, heap.front())) {
            std::pop_heap(heap.begin(), heap.end(), ranksAbove);
            heap.back() = hit;
            std::push_heap(heap.begin(), heap.end(), ranksAbove);
        }
    }
    /// Best first.
    std::vector<Hit> best() {
        std::sort_heap(heap.begin(), heap.end(), ranksAbove);
        return std::move(heap);
    }
};

/// The ids met so far, by the hashes taken while scoring: a flat table of places in the
/// input, whose strings are compared only when two hashes agree.
class FirstIds {
public:
    explicit FirstIds(size_t count) : m_slots(std::bit_ceil(std::max<size_t>(16, count * 2)), kEmpty) {}
    /// False when an earlier candidate had the same id.
    template <typename IdAt>
    bool insert(size_t hash, size_t index, const IdAt& idAt) {
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            Slot& at = m_slots[slot];
            if (at.index == kEmpty.index) {
                at = {hash, index};
                return true;
            }
            if (at.hash == hash && idAt(at.index) == idAt(index)) return false;
        }
    }

private:
    struct Slot {
        size_t hash;
        size_t index;
    };
    static constexpr Slot kEmpty{0, SIZE_MAX};
    std::vector<Slot> m_slots;
};

/// Runs `work` over [0, count) in slices. A long list (a keystroke over tens of thousands
/// of candidates) is cut into many slices that the calling thread and a few threads of the
/// ranker's own take one by one, so a helper that starts late on a busy machine only takes
/// fewer; a short one is read right here. Returns once every slice is done.
void inSlices(size_t count, const std::function<void(size_t, size_t)>& work) {
    // Below some ten thousand the list takes about a millisecond here, less than waking a
    // helper may cost on a busy machine.
    constexpr size_t kSlicedFrom = 16384, kSliceAtLeast = 2048, kSlicesAtMost = 16;
    static const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    const size_t slices = std::min(kSlicesAtMost, count / kSliceAtLeast);
    if (threads == 1 || count < kSlicedFrom) {
        work(0, count);
        return;
    }
    // Its threads end after a few idle seconds: nothing of them stays awake between searches.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(threads - 1);
        p->setExpiryTimeout(5000);
        return p;
    }();
    // Shared with the helpers: one that starts after every slice was taken finds none left and
    // touches nothing of this call's.
    struct Slices {
        std::atomic<size_t> next{0}, done{0};
        size_t slices = 0, size = 0, count = 0;
        const std::function<void(size_t, size_t)>* work = nullptr;
        void drain() {
            for (size_t k; (k = next.fetch_add(1)) < slices;) {
                (*work)(k * size, std::min(count, (k + 1) * size));
                if (done.fetch_add(1) + 1 == slices) done.notify_all();
            }
        }
    };
    auto shared = std::make_shared<Slices>();
    shared->slices = slices;
    shared->size = (count + slices - 1) / slices;
    shared->count = count;
    shared->work = &work;
    for (int t = 1; t < threads; ++t) pool->start([shared] { shared->drain(); });
    shared->drain();
    for (size_t d; (d = shared->done.load()) != slices;) shared->done.wait(d);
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
    // The prepared list first, then the plain one, prepared for this ranking alone. A place
    // counts through both.
    const CandidateIndex plain(CandidateIndex::Borrowed{}, input.candidates);
    std::vector<const CandidateIndex*> parts{&plain};
    if (input.index) parts.insert(parts.begin(), input.index.get());
    const size_t firstPlain = input.index ? input.index->size() : 0;
    auto candidateAt = [&](size_t place) -> const CommandCandidate& {
        return place < firstPlain ? input.index->candidates()[place] : input.candidates[place - firstPlain];
    };

    const QString query = trimmedQuery(input.query);
    if (query.isEmpty()) {
        std::vector<const CommandCandidate*> kept;
        for (const CandidateIndex* part : parts)
            for (const CommandCandidate& c : part->candidates())
                if (CommandScopes::admits(input.scope, c.source)) kept.push_back(&c);
        return emptyQuery(input, kept);
    }

    const CommandMatcher::Prepared prepared = CommandMatcher::prepare(query);
    const std::uint64_t letters = CandidateIndex::lettersOf(prepared);
    const int L = int(prepared.size());
    const double threshold = L < 3 ? kShortThreshold : kLongThreshold;
    // What was learned, looked up once per result that learns: the weights of a few hundred
    // entries instead of a search of them for each of thousands of matches.
    QHash<QString, double> learned = input.frecency.habitBonuses(query, input.now);
    for (const auto& [id, w] : input.frecency.weights(input.now).asKeyValueRange())
        if (w > 0) learned[id] += 0.2 * std::min(1.0, 0.25 * std::log2(1 + w));
    // A prepared list finds them by place, so that no match reads its id.
    std::vector<std::pair<size_t, double>> learnedAt;
    if (input.index && input.index->isPrepared()) {
        for (const auto& [id, w] : learned.asKeyValueRange())
            for (size_t place : input.index->placesOf(id)) learnedAt.emplace_back(place, w);
        std::sort(learnedAt.begin(), learnedAt.end());
    }
    auto learnedBonus = [&](size_t place) {
        if (place >= firstPlain || !input.index->isPrepared()) return learned.value(candidateAt(place).id, 0);
        auto it = std::lower_bound(learnedAt.begin(), learnedAt.end(), std::make_pair(place, -HUGE_VAL));
        return it != learnedAt.end() && it->first == place ? it->second : 0.0;
    };
    const bool nowValid = input.now.isValid();
    const qint64 nowMs = nowValid ? input.now.toMSecsSinceEpoch() : 0;

    // Each candidate is scored on its own (the matcher and the lookups only read), so long
    // lists are scored in slices side by side; which id came first is then settled in order.
    const bool menusShown = !(input.scope == CommandScope::all && L < 2);
    const bool emojiShown = input.scope == CommandScope::emoji;
    std::mutex scoredLock;
    std::vector<std::pair<size_t, std::vector<Scored>>> scored;  // by the slice's first place
    for (size_t base = 0; const CandidateIndex* index : parts) {
        const std::vector<CommandCandidate>& candidates = index->candidates();
        inSlices(index->size(), [&](size_t from, size_t to) {
            std::vector<Scored> here;
            for (size_t at = from; at < to; ++at) {
                CandidateIndex::Entry e = index->entry(at);
                if (!CommandScopes::admits(input.scope, e.source)) continue;
                if (e.source == CommandSource::emoji && !emojiShown) continue;
                if (e.source == CommandSource::menus && !menusShown) continue;
                const std::optional<double> title = index->scoreTitle(prepared, letters, at);
                bool matched = title.has_value();
                bool byTitle = matched;
                double s = title.value_or(0);
                for (std::uint32_t k = 0; k < e.keywordCount; ++k) {
                    const std::optional<double> m = index->scoreKeyword(prepared, letters, at, k);
                    if (!m) continue;
                    const double kw = kKeywordFactor * *m;
                    if ((matched && kw > s) || (!matched && kw > 0)) {
                        matched = true;
                        s = kw;
                        byTitle = false;
                    }
                }
                if (!matched || s < threshold) continue;
                if (!index->isPrepared()) e = CandidateIndex::describe(candidates[at]);
                double score = s * CommandSources::weight(e.source) + e.boost;
                if (e.learns) score += learnedBonus(base + at);
                if (e.hasDate) {
                    const qint64 ms = e.dateValid && nowValid ? nowMs - e.dateMs : 0;
                    const double days = double(ms) / 1000.0 / 86400.0;
                    score += std::max(0.0, 0.08 - 0.004 * days);
                }
                const int length = e.title.ascii ? e.titleSize : titleLength(candidates[at].title);
                here.push_back({score, base + at, e.idHash, length, e.source, byTitle});
            }
            if (here.empty()) return;
            const std::lock_guard lock(scoredLock);
            scored.emplace_back(base + from, std::move(here));
        });
        base += index->size();
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t matchedCount = 0;
    for (const auto& part : scored) matchedCount += part.second.size();

    // Only the best of each source are shown: the top hit and the source's cap after it. They
    // are kept as light hits while the list is read, and become results (copies of their
    // candidates, with the matched offsets) only at the end.
    const bool all = input.scope == CommandScope::all;
    std::array<TopHits, kSourceCount> tops;
    for (CommandSource source : CommandSources::allCases())
        tops[size_t(source)].limit = size_t(all ? CommandSources::capInAll(source) : kScopeCap) + 1;
    // Sized for the matches alone: a table for every candidate would not stay in the cache.
    FirstIds firstIds(matchedCount);
    auto idAt = [&](size_t place) -> const QString& { return candidateAt(place).id; };
    for (const auto& part : scored)
        for (const Scored& s : part.second) {
            if (!firstIds.insert(s.hash, s.index, idAt)) continue;  // the id was ranked already
            tops[size_t(s.source)].offer({&candidateAt(s.index), s.score, s.length, s.byTitle, s.index});
        }
    std::map<CommandSource, std::vector<Hit>> bySource;
    for (CommandSource source : CommandSources::allCases())
        if (auto list = tops[size_t(source)].best(); !list.empty()) bySource[source] = std::move(list);

    auto result = [&prepared](const Hit& hit) {
        std::vector<int> positions;
        if (hit.byTitle)
            if (auto m = CommandMatcher::match(prepared, hit.candidate->title))
                positions = std::move(m->positions);
        return CommandResult{*hit.candidate, hit.score, std::move(positions)};
    };

    std::vector<CommandSection> sections;
    if (all && !input.answers.empty())
        sections.push_back({QStringLiteral("answer"), CommandSources::sectionTitle(CommandSource::answer),
                            fixed(input.answers, 10, SIZE_MAX)});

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
