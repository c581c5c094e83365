#include "Features/Tools/Agents/OpenCodeReader.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace quillmar {

namespace {

// Table and column names come from this closed list only; every value from
// outside travels as a bound parameter.
struct Layout {
    const char* messages;
    const char* sessions;
    const char* role;
};
constexpr Layout kOlder{"message", "session", "json_extract(m.data, '$.role')"};
constexpr Layout kNewer{"session_message", "session_v2", "m.type"};

std::string columnText(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    if (!t) return {};
    return std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, col)));
}

std::optional<std::string> optionalText(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return std::nullopt;
    return columnText(st, col);
}

double columnNumber(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return 0;
    return sqlite3_column_double(st, col);
}

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A file: URI for SQLite, which gives '?', '#' and '%' in a path their URI meaning.
std::string fileUri(const std::string& path, const char* query) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?" + query;
}

bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    return bool(out.flush());
}

// A copy of the database and its log in a private folder, removed again when done.
struct PrivateCopy {
    std::string folder;
    std::string database;
    ~PrivateCopy() {
        if (folder.empty()) return;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((database + suffix).c_str());
        ::rmdir(folder.c_str());
    }
};

// File times are only as fine as the kernel's clock tick: a read this close
// behind the last write cannot tell it apart from a write that follows.
constexpr int64_t kSettleNanoseconds = 100'000'000;

}  // namespace

std::optional<OpenCodeReader::Stamp> OpenCodeReader::stamp() const {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) return std::nullopt;
    Stamp s;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    s.modified = nanoseconds(st.st_mtim);
    if (::stat((m_path + "-wal").c_str(), &st) == 0) {
        s.logSize = int64_t(st.st_size);
        s.logModified = nanoseconds(st.st_mtim);
    }
    return s;
}

void OpenCodeReader::forget() {
    lastUpdated = 0;
    lastCount = -1;
    m_readAt.reset();
}

std::optional<OpenCodeReader::Result> OpenCodeReader::read(AgentDate since) {
    const auto before = stamp();
    if (!before) return std::nullopt;
    if (m_readAt == before) return Result{};

    // Opened so that nothing of the assistant's changes: without a log, as a
    // file that does not change under the read; with a log, through a private
    // copy taken while neither file changed (a reader of a log writes its read
    // marks into the index beside it, or creates one).
    std::string uri;
    PrivateCopy copy;
    if (before->logSize < 0) {
        uri = fileUri(m_path, "immutable=1");
    } else {
        std::string folder =
            (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/opencode-read-XXXXXX";
        if (!::mkdtemp(folder.data())) return std::nullopt;
        copy.folder = folder;
        copy.database = folder + "/opencode.db";
        bool consistent = false;
        for (int attempt = 0; attempt < 3 && !consistent; ++attempt)
            consistent = copyFile(m_path, copy.database) &&
                         copyFile(m_path + "-wal", copy.database + "-wal") && stamp() == before;
        if (!consistent) return std::nullopt;
        uri = fileUri(copy.database, "mode=rw");
    }

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db,
                        (copy.folder.empty() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                            SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    ++openings;
    sqlite3_busy_timeout(db, 2000);
    const int64_t previousUpdated = lastUpdated;
    const int64_t previousCount = lastCount;
    auto result = query(db, since);
    sqlite3_close(db);

    const bool still = stamp() == before;
    if (result && !still && before->logSize < 0) {
        // Without locks, a read that overlapped a write may be torn: it goes
        // again at the change's own event.
        lastUpdated = previousUpdated;
        lastCount = previousCount;
        result.reset();
    }
    // The files as read are remembered only when they held still and had settled.
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const bool settled =
        nanoseconds(clock) - std::max(before->modified, before->logModified) > kSettleNanoseconds;
    if (result && still && settled)
        m_readAt = before;
    else
        m_readAt.reset();
    return result;
}

std::optional<int64_t> OpenCodeReader::scalar(sqlite3* db, const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::nullopt;
    }
    std::optional<int64_t> value;
    if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
}

bool OpenCodeReader::tableExists(sqlite3* db, const char* table) const {
    const auto n = scalar(
        db, std::string("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='") + table + "'");
    return n && *n > 0;
}

bool OpenCodeReader::columnExists(sqlite3* db, const char* table, const char* column) const {
    const auto n = scalar(db, std::string("SELECT count(*) FROM pragma_table_info('") + table +
                                  "') WHERE name='" + column + "'");
    return n && *n > 0;
}

std::optional<OpenCodeReader::Result> OpenCodeReader::query(sqlite3* db, AgentDate since) {
    if (!m_probed) {
        m_schemaV2 = tableExists(db, "session_v2");
        m_hasParent = columnExists(db, m_schemaV2 ? kNewer.sessions : kOlder.sessions, "parent_id");
        m_probed = true;
    }
    const Layout& layout = m_schemaV2 ? kNewer : kOlder;
    if (!tableExists(db, layout.messages)) return std::nullopt;
    const int64_t previousUpdated = lastUpdated;
    const int64_t previousCount = lastCount;
    Result result;
    const int64_t count = scalar(db, std::string("SELECT count(*) FROM ") + layout.messages).value_or(0);
    if (lastCount >= 0 && count < lastCount) {
        result.reset = true;
        lastUpdated = 0;
    }
    lastCount = count;
    const std::string sql =
        std::string("SELECT m.id, m.session_id, ") + layout.role +
        ", m.time_created, m.time_updated,\n"
        "       coalesce(json_extract(m.data, '$.modelID'), json_extract(m.data, '$.model_id'), "
        "json_extract(m.data, '$.model')),\n"
        "       json_extract(m.data, '$.tokens.input'), json_extract(m.data, '$.tokens.output'),\n"
        "       json_extract(m.data, '$.tokens.reasoning'), json_extract(m.data, '$.tokens.cache.read'),\n"
        "       json_extract(m.data, '$.tokens.cache.write'), json_extract(m.data, '$.cost'),\n"
        "       json_extract(m.data, '$.finish'), json_extract(m.data, '$.time.completed'),\n"
        "       json_type(m.data, '$.error'), coalesce(json_extract(m.data, '$.path.cwd'), s.directory), " +
        (m_hasParent ? "s.parent_id" : "NULL") + "\nFROM " + layout.messages + " m LEFT JOIN " +
        layout.sessions +
        " s ON s.id = m.session_id\nWHERE m.time_updated > ?1 AND m.time_created >= ?2\nORDER BY "
        "m.time_updated";
    sqlite3_stmt* st = nullptr;
    // A failed read leaves the position where it was, to be read again.
    auto failed = [&]() -> std::optional<Result> {
        sqlite3_finalize(st);
        lastUpdated = previousUpdated;
        lastCount = previousCount;
        return std::nullopt;
    };
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return failed();
    // Every few thousand steps of the database's engine: reading a large database stops with the
    // quit (the step then fails, and so does the read).
    if (stopped)
        sqlite3_progress_handler(
            db, 4000, [](void* reader) { return static_cast<OpenCodeReader*>(reader)->stopped() ? 1 : 0; },
            this);
    sqlite3_bind_int64(st, 1, lastUpdated);
    const double sinceMs = std::floor(since * 1000.0);
    sqlite3_bind_int64(st, 2, std::isfinite(sinceMs) ? int64_t(std::clamp(sinceMs, -9.0e18, 9.0e18)) : 0);
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        row.id = columnText(st, 0);
        row.session = columnText(st, 1);
        row.role = columnText(st, 2);
        row.created = double(sqlite3_column_int64(st, 3)) / 1000.0;
        row.updated = sqlite3_column_int64(st, 4);
        lastUpdated = std::max(lastUpdated, row.updated);
        row.model = columnText(st, 5);
        row.tokens.input = TokenCounts::clean(columnNumber(st, 6));
        row.tokens.output = TokenCounts::clean(columnNumber(st, 7) + columnNumber(st, 8));
        row.tokens.cacheRead = TokenCounts::clean(columnNumber(st, 9));
        row.tokens.cacheWrite = TokenCounts::clean(columnNumber(st, 10));
        if (sqlite3_column_type(st, 11) != SQLITE_NULL) row.cost = sqlite3_column_double(st, 11);
        row.finish = optionalText(st, 12);
        if (sqlite3_column_type(st, 13) != SQLITE_NULL)
            row.completed = sqlite3_column_double(st, 13) / 1000.0;
        row.hasError = sqlite3_column_type(st, 14) != SQLITE_NULL;
        row.directory = columnText(st, 15);
        row.parentSession = optionalText(st, 16);
        result.rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE) return failed();
    sqlite3_finalize(st);
    return result;
}

AgentEvents OpenCodeReader::events(const Row& row) {
    AgentEvents out;
    const std::string project = AgentParsing::projectName(row.directory);
    const bool subagent = row.parentSession.has_value();
    const std::string session = row.parentSession.value_or(row.session);
    if (row.role == "user") {
        if (subagent)
            out.push_back(
                AgentEvent::activity(AgentKind::opencode, session, row.created, std::nullopt, std::nullopt));
        else
            out.push_back(
                AgentEvent::turnStart(AgentKind::opencode, session, row.created, project, std::nullopt));
        return out;
    }
    if (row.role != "assistant") return out;
    if (row.tokens.total() > 0) {
        UsageRecord r;
        r.agent = AgentKind::opencode;
        r.key = StableHash::of({"opencode", row.id});
        r.date = row.created;
        r.model = row.model;
        r.project = project;
        r.session = session;
        r.tokens = row.tokens;
        r.recordedCost = row.cost;
        out.push_back(AgentEvent::usage(std::move(r)));
    }
    const AgentDate when = row.completed.value_or(row.created);
    if (!subagent && row.finish && *row.finish != "tool-calls" && *row.finish != "unknown" && row.completed) {
        out.push_back(AgentEvent::turnEnd(AgentKind::opencode, session, when, !row.hasError));
    } else if (subagent) {
        out.push_back(AgentEvent::activity(AgentKind::opencode, session, when, std::nullopt, std::nullopt));
    } else {
        out.push_back(AgentEvent::activity(AgentKind::opencode, session, when, project, row.model));
    }
    return out;
}

}  // namespace quillmar
