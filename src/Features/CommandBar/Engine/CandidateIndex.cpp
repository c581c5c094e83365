#include "Features/CommandBar/Engine/CandidateIndex.h"

#include <algorithm>

namespace quillmar {

namespace {

// Folded ASCII characters share 64 classes; two that share one only make the test weaker.
std::uint64_t letterBit(std::uint32_t folded) { return std::uint64_t(1) << (folded & 63); }

std::uint32_t foldedAscii(std::uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

CandidateIndex::CandidateIndex(std::vector<CommandCandidate> candidates)
    : m_owned(std::move(candidates)), m_list(&m_owned), m_prepared(true) {
    std::size_t bytes = 0;
    for (const CommandCandidate& c : m_owned)
        bytes += std::size_t(std::min<qsizetype>(c.title.size(), CommandMatcher::kTextLimit));
    m_bytes.reserve(bytes);
    m_entries.reserve(m_owned.size());
    m_byHash.reserve(m_owned.size());
    for (std::size_t i = 0; i < m_owned.size(); ++i) {
        const CommandCandidate& c = m_owned[i];
        Entry e = describe(c);
        e.title = prepare(c.title);
        e.firstKeyword = std::uint32_t(m_keywords.size());
        e.keywordCount = std::uint32_t(c.keywords.size());
        for (const QString& keyword : c.keywords) m_keywords.push_back(prepare(keyword));
        m_entries.push_back(e);
        m_byHash.emplace_back(e.idHash, i);
    }
    std::sort(m_byHash.begin(), m_byHash.end());
}

CandidateIndex::CandidateIndex(Borrowed, const std::vector<CommandCandidate>& candidates)
    : m_list(&candidates) {}

CandidateIndex::Entry CandidateIndex::describe(const CommandCandidate& c) {
    Entry e;
    e.keywordCount = std::uint32_t(c.keywords.size());
    e.idHash = qHash(QStringView(c.id));
    e.source = c.source;
    e.learns = c.learns;
    e.boost = c.boost;
    e.titleSize = int(c.title.size());
    e.hasDate = c.date.has_value();
    e.dateValid = c.date && c.date->isValid();
    if (e.dateValid) e.dateMs = c.date->toMSecsSinceEpoch();
    return e;
}

CandidateIndex::Text CandidateIndex::prepare(const QString& text) {
    Text t;
    if (!CommandMatcher::isPlainAscii(text)) return t;
    t.ascii = true;
    t.offset = std::uint32_t(m_bytes.size());
    t.size = std::uint16_t(std::min<qsizetype>(text.size(), CommandMatcher::kTextLimit));
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    for (int i = 0; i < t.size; ++i) {
        m_bytes.push_back(std::uint8_t(units[i]));
        t.letters |= letterBit(foldedAscii(units[i]));
    }
    return t;
}

std::uint64_t CandidateIndex::lettersOf(const CommandMatcher::Prepared& prepared) {
    std::uint64_t letters = 0;
    // A character beyond ASCII matches no ASCII text; the matcher itself says so.
    for (CommandMatcher::FoldedChar key : prepared)
        if (key < 0x80) letters |= letterBit(std::uint32_t(key));
    return letters;
}

std::vector<std::size_t> CandidateIndex::placesOf(const QString& id) const {
    const std::size_t hash = qHash(QStringView(id));
    std::vector<std::size_t> places;
    auto it = std::lower_bound(m_byHash.begin(), m_byHash.end(), std::make_pair(hash, std::size_t(0)));
    for (; it != m_byHash.end() && it->first == hash; ++it)
        if ((*m_list)[it->second].id == id) places.push_back(it->second);
    return places;
}

}  // namespace quillmar
