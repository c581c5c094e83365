#include "Features/AppUpdates/Shared/DuplicateFinder.h"

#include <QFile>

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {
namespace {

/// The first piece: most files of one size that differ, differ here already.
constexpr qint64 kHead = 4096;
constexpr qint64 kPiece = 1 << 20;
/// What the pieces of one run of files may hold at once; many files of one
/// size are read in smaller pieces.
constexpr qint64 kPiecesBudget = 64 << 20;
/// Files of one size kept open at once; the others are opened for each piece.
constexpr int kKeptOpen = 256;

bool cancelled(const CancelFlag* cancel) { return cancel && cancel->isCancelled(); }

/// One file of a size, read piece by piece in order.
class Reader {
public:
    Reader(const QString& path, bool keepOpen) : m_path(QFile::encodeName(path)), m_keepOpen(keepOpen) {}
    ~Reader() { close(); }
    Reader(Reader&& other) noexcept
        : m_path(std::move(other.m_path)),
          m_keepOpen(other.m_keepOpen),
          m_fd(std::exchange(other.m_fd, -1)) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    Reader& operator=(Reader&&) = delete;

    /// Reads exactly `size` bytes at `offset`; false on an error or an early end.
    bool read(char* buffer, qint64 offset, qint64 size) { return readAt(buffer, offset, size) == size; }
    /// Whether nothing follows `length` (the file did not grow while it was read).
    bool endsAt(qint64 length) {
        char byte = 0;
        return readAt(&byte, length, 1) == 0;
    }
    void close() {
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    }

private:
    /// The number of bytes read at `offset`, at most `size`; -1 on an error.
    qint64 readAt(char* buffer, qint64 offset, qint64 size) {
        const int fd = open();
        if (fd < 0) return -1;
        qint64 got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, buffer + got, size_t(size - got), off_t(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) got = -1;
            if (n <= 0) break;
            got += n;
        }
        if (!m_keepOpen) ::close(fd);
        return got;
    }
    int open() {
        if (m_fd >= 0) return m_fd;
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return -1;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (m_keepOpen) m_fd = fd;
        return fd;
    }

    QByteArray m_path;
    bool m_keepOpen;
    int m_fd = -1;
};

/// Piece buffers, handed back after each split: reading into memory already
/// touched costs no page faults, where a fresh buffer for every piece spent
/// more time in the kernel than the reading itself.
class Buffers {
public:
    struct Buffer {
        std::unique_ptr<char[]> data;
        qint64 capacity = 0;
    };
    /// A buffer of at least `length` bytes; a new one holds `capacity`, so that
    /// it serves the following pieces too.
    Buffer take(qint64 length, qint64 capacity) {
        for (size_t i = m_spare.size(); i-- > 0;)
            if (m_spare[i].capacity >= length) {
                Buffer b = std::move(m_spare[i]);
                m_spare.erase(m_spare.begin() + qsizetype(i));
                return b;
            }
        capacity = std::max(length, capacity);
        return {std::make_unique_for_overwrite<char[]>(size_t(capacity)), capacity};
    }
    void give(Buffer buffer) {
        if (buffer.data && m_spare.size() < kKeptSpare) m_spare.push_back(std::move(buffer));
    }

private:
    static constexpr size_t kKeptSpare = 16;
    std::vector<Buffer> m_spare;
};

/// Reads the piece at `offset` of every file of `run` and appends the runs of
/// two or more files whose pieces are equal to `next`, in the order of their
/// first file. A file left alone, or that cannot be read, is closed.
bool split(const std::vector<int>& run, qint64 offset, qint64 length, qint64 piece,
           std::vector<Reader>& readers, Buffers& buffers, std::vector<std::vector<int>>& next,
           const CancelFlag* cancel) {
    struct Part {
        quint64 hash;
        Buffers::Buffer bytes;
        std::vector<int> members;
    };
    std::vector<Part> parts;
    Buffers::Buffer bytes = buffers.take(length, piece);
    bool going = true;
    for (int member : run) {
        if (cancelled(cancel)) {
            going = false;
            break;
        }
        if (!bytes.data) bytes = buffers.take(length, piece);
        if (!readers[size_t(member)].read(bytes.data.get(), offset, length)) {
            readers[size_t(member)].close();
            continue;
        }
        const quint64 hash = XXH3_64bits(bytes.data.get(), size_t(length));
        const auto same = std::find_if(parts.begin(), parts.end(), [&](const Part& p) {
            return p.hash == hash && std::memcmp(p.bytes.data.get(), bytes.data.get(), size_t(length)) == 0;
        });
        if (same != parts.end())
            same->members.push_back(member);
        else
            parts.push_back({hash, std::move(bytes), {member}});
    }
    buffers.give(std::move(bytes));
    for (Part& part : parts) {
        buffers.give(std::move(part.bytes));
        if (part.members.size() >= 2)
            next.push_back(std::move(part.members));
        else
            readers[size_t(part.members.front())].close();
    }
    return going;
}

}  // namespace

std::vector<std::vector<int>> DuplicateFinder::groups(const std::vector<Candidate>& files,
                                                      const CancelFlag* cancel) {
    // A file is one file whatever its number of names: of the names of one inode only
    // the first takes part, so that a hard link is never a copy of itself.
    std::map<qint64, std::vector<int>> bySize;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (int i = 0; i < int(files.size()); ++i) {
        const Candidate& f = files[size_t(i)];
        if (f.size <= 0) continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(f.path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
        bySize[f.size].push_back(i);
    }

    std::vector<std::vector<int>> result;
    Buffers buffers;
    for (const auto& [size, members] : bySize) {
        if (members.size() < 2) continue;
        std::vector<Reader> readers;
        readers.reserve(members.size());
        for (size_t m = 0; m < members.size(); ++m)
            readers.emplace_back(files[size_t(members[m])].path, m < size_t(kKeptOpen));
        const qint64 piece =
            std::clamp(kPiecesBudget / qint64(members.size()) / kHead * kHead, kHead, kPiece);

        std::vector<std::vector<int>> runs(1);
        for (size_t m = 0; m < members.size(); ++m) runs.front().push_back(int(m));
        for (qint64 offset = 0; offset < size && !runs.empty();) {
            const qint64 length = std::min(offset == 0 ? kHead : piece, size - offset);
            std::vector<std::vector<int>> next;
            for (const auto& run : runs)
                if (!split(run, offset, length, piece, readers, buffers, next, cancel)) return result;
            runs = std::move(next);
            offset += length;
        }
        for (const auto& run : runs) {
            std::vector<int> group;
            for (int m : run)
                if (readers[size_t(m)].endsAt(size)) group.push_back(members[size_t(m)]);
            if (group.size() >= 2) result.push_back(std::move(group));
        }
    }
    std::sort(result.begin(), result.end(),
              [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return result;
}

}  // namespace quillmar
