#pragma once

#include "Features/AppUpdates/Shared/AppsFiles.h"

#include <QString>
#include <vector>

namespace quillmar {

/// Finds byte-identical files. Only files that share a size with another are
/// opened. The files of one size are read side by side, once each, piece by
/// piece (a small first piece, then large ones); after every piece they split
/// into runs of equal bytes (a fast hash of the piece finds the run, a byte
/// comparison confirms it), and a file alone in its run is read no further.
/// A hash collision therefore never makes two different files a group.
namespace DuplicateFinder {
struct Candidate {
    QString path;
    qint64 size = 0;  ///< the length in bytes
};
/// Groups of two or more identical files, as indexes into `files` in input
/// order; groups ordered by their first index. Files are told apart by inode:
/// of several names of one file (hard links) only the first in input order can
/// join a group, so the names of one file never make a group. Empty files,
/// symbolic links, unreadable files and files whose length differs from `size`
/// never join a group. A raised flag ends the search with the groups found so far.
std::vector<std::vector<int>> groups(const std::vector<Candidate>& files, const CancelFlag* cancel = nullptr);
}  // namespace DuplicateFinder

}  // namespace quillmar
