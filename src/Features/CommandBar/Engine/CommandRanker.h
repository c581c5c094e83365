#pragma once

#include "Features/CommandBar/Engine/CandidateIndex.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Shared/CommandTypes.h"

#include <memory>

namespace quillmar {

/// Turns one ranking request into the sections the command bar shows. Pure: the
/// same input gives the same sections; safe on any thread.
namespace CommandRanker {

struct Input {
    QString query;
    CommandScope scope = CommandScope::all;
    std::vector<CommandCandidate> candidates;
    /// Candidates prepared once for many keystrokes; they come before `candidates`, which are
    /// read afresh (those that change with every keystroke, such as found files).
    std::shared_ptr<const CandidateIndex> index;
    std::vector<CommandCandidate> answers;
    std::vector<CommandCandidate> fallbacks;
    CommandLearning frecency;
    QDateTime now;
    QStringList suggestions;
    std::vector<CommandCandidate> selectionActions;
    QString selectionTitle;
};

inline constexpr double kKeywordFactor = 0.86;
inline constexpr double kShortThreshold = 0.42;
inline constexpr double kLongThreshold = 0.3;
inline constexpr double kTopHit = 0.62;
inline constexpr int kScopeCap = 120;

std::vector<CommandSection> rank(const Input& input);
/// Trims spaces and tabs (not line breaks) from both ends.
QString trimmedQuery(const QString& query);

}  // namespace CommandRanker
}  // namespace quillmar
