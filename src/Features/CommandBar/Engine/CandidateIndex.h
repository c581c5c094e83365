#pragma once

#include "Features/CommandBar/Engine/FuzzyMatcher.h"
#include "Features/CommandBar/Shared/CommandTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar {

/// A candidate list prepared once for the keystrokes that rank it. A keystroke over tens of
/// thousands of candidates spent most of its time fetching scattered titles: here the titles
/// and keywords that are plain ASCII lie side by side as bytes, each with the set of the
/// characters it holds (so a text that lacks one of the query's is passed over unread), beside
/// what the ranking reads of every candidate. Never changed once built, so rankings on several
/// threads may share it; a changed list needs an index of its own.
class CandidateIndex {
public:
    explicit CandidateIndex(std::vector<CommandCandidate> candidates);
    /// A list that outlives it, for a single ranking: read as it is, with nothing prepared.
    struct Borrowed {};
    CandidateIndex(Borrowed, const std::vector<CommandCandidate>& candidates);
    CandidateIndex(const CandidateIndex&) = delete;
    CandidateIndex& operator=(const CandidateIndex&) = delete;

    /// A title or a keyword.
    struct Text {
        std::uint64_t letters = 0;  ///< the characters it holds, one bit per class (ASCII texts)
        std::uint32_t offset = 0;   ///< of its first kTextLimit bytes in the index's buffer
        std::uint16_t size = 0;
        bool ascii = false;  ///< else it is matched from the candidate's own string
    };
    struct Entry {
        Text title;
        std::uint32_t firstKeyword = 0;
        std::uint32_t keywordCount = 0;
        std::size_t idHash = 0;  ///< qHash of the id
        qint64 dateMs = 0;       ///< since the epoch, when the date is valid
        double boost = 0;
        int titleSize = 0;  ///< in code units
        CommandSource source = CommandSource::apps;
        bool learns = false;
        bool hasDate = false;
        bool dateValid = false;
    };

    const std::vector<CommandCandidate>& candidates() const { return *m_list; }
    /// What the ranking reads of every candidate. Of a list read as it is, only the source and
    /// the keywords' count, the rest by `describe` once the candidate matched.
    Entry entry(std::size_t index) const {
        if (m_prepared) return m_entries[index];
        Entry e;
        e.source = (*m_list)[index].source;
        e.keywordCount = std::uint32_t((*m_list)[index].keywords.size());
        return e;
    }
    /// Whether the texts are prepared and placesOf answers.
    bool isPrepared() const { return m_prepared; }
    /// All of an entry but its texts.
    static Entry describe(const CommandCandidate& c);
    std::size_t size() const { return m_list->size(); }

    /// The classes of the query's characters that an ASCII text must hold to match.
    static std::uint64_t lettersOf(const CommandMatcher::Prepared& prepared);
    /// The candidate's title score, as CommandMatcher::score gives it.
    std::optional<double> scoreTitle(const CommandMatcher::Prepared& prepared, std::uint64_t letters,
                                     std::size_t index) const {
        const CommandCandidate& c = (*m_list)[index];
        if (!m_prepared) return CommandMatcher::score(prepared, c.title);
        return scoreText(prepared, letters, m_entries[index].title,
                         [&c]() -> const QString& { return c.title; });
    }
    /// The score of the candidate's `k`th keyword.
    std::optional<double> scoreKeyword(const CommandMatcher::Prepared& prepared, std::uint64_t letters,
                                       std::size_t index, std::uint32_t k) const {
        const CommandCandidate& c = (*m_list)[index];
        if (!m_prepared) return CommandMatcher::score(prepared, c.keywords.at(k));
        return scoreText(prepared, letters, m_keywords[m_entries[index].firstKeyword + k],
                         [&c, k]() -> const QString& { return c.keywords.at(k); });
    }
    /// The places of the candidates with this id, in order.
    std::vector<std::size_t> placesOf(const QString& id) const;

private:
    Text prepare(const QString& text);
    /// Only a text beyond ASCII is read from the candidate itself (`original`).
    template <typename Original>
    std::optional<double> scoreText(const CommandMatcher::Prepared& prepared, std::uint64_t letters,
                                    const Text& text, const Original& original) const {
        if (!text.ascii) return CommandMatcher::score(prepared, original());
        if (letters & ~text.letters) return std::nullopt;
        return CommandMatcher::scoreAscii(prepared, m_bytes.data() + text.offset, text.size);
    }

    std::vector<CommandCandidate> m_owned;
    const std::vector<CommandCandidate>* m_list;
    bool m_prepared = false;
    std::vector<Entry> m_entries;
    std::vector<Text> m_keywords;
    std::vector<std::uint8_t> m_bytes;
    /// (id hash, place), sorted: the learned weights find their candidates here.
    std::vector<std::pair<std::size_t, std::size_t>> m_byHash;
};

}  // namespace quillmar
