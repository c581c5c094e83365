#pragma once

#include <QString>
#include <functional>

namespace quillmar::Platform {

/// Puts a new file or folder in the place of an old one and sends the old one to the Trash,
/// so that the old one is never lost: it is either where it was or in the Trash.
namespace FileReplacement {

/// Moves an item to the Trash recorded as lying at `restoresTo` (where putting it back
/// restores it); false, with `error` set when it can say why, when the item stays.
using Recycle = std::function<bool(const QString& path, const QString& restoresTo, QString* error)>;

enum class Outcome {
    replaced,      ///< `target` holds the new item, the old one is in the Trash
    notExchanged,  ///< nothing moved
    declined,      ///< the new item didn't take over: the old one is back at `target`
    trashRefused,  ///< the Trash refused the old one: it is back at `target`
    stranded,      ///< the old one couldn't be put back: it lies at `replacement`, the new one at `target`
};

struct Result {
    Outcome outcome = Outcome::notExchanged;
    int errorNumber = 0;  ///< errno of the failed exchange (notExchanged and stranded)
    QString error;        ///< why, in a few words; empty when replaced
    bool ok() const { return outcome == Outcome::replaced; }
    /// Whether the new item is back at `replacement`, for the caller to discard.
    bool newItemReturned() const { return outcome == Outcome::declined || outcome == Outcome::trashRefused; }
};

/// Replaces `target` with `replacement` (both on one file system). The two change places in
/// one step, so that `target` never names nothing; then `takeOver`, when given, says whether
/// the new item works where it now is; then the old one, now at `replacement`, goes to the
/// Trash recorded under `target`. When `takeOver` says no or the Trash refuses, the two
/// change places again. Blocking file operations only: fine off the main thread when
/// `recycle` and `takeOver` are.
Result replace(const QString& replacement, const QString& target, const Recycle& recycle,
               const std::function<bool()>& takeOver = {});

}  // namespace FileReplacement
}  // namespace quillmar::Platform
