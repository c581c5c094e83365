#pragma once

#include "Features/Tools/Agents/AgentParsing.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quillmar {

/// Reads new and changed messages from OpenCode's database, strictly read-only:
/// nothing is ever created or changed beside the database, and the database is
/// opened only when it or its write-ahead log changed since the last read.
class OpenCodeReader {
public:
    struct Row {
        std::string id;
        std::string session;
        std::string role;
        AgentDate created = 0;
        std::optional<AgentDate> completed;
        int64_t updated = 0;
        std::string model;
        TokenCounts tokens;
        std::optional<double> cost;
        std::optional<std::string> finish;
        bool hasError = false;
        std::string directory;
        std::optional<std::string> parentSession;
        bool operator==(const Row&) const = default;
    };
    struct Result {
        std::vector<Row> rows;
        bool reset = false;
    };

    explicit OpenCodeReader(std::string path) : m_path(std::move(path)) {}

    /// New and changed rows since the last read; an empty result without
    /// opening anything when neither the database nor its log changed.
    std::optional<Result> read(AgentDate since);
    /// Reads everything again at the next `read`.
    void forget();
    static AgentEvents events(const Row& row);

    /// Asked now and then while the database is read: true stops the read at once (it fails, and
    /// the next one starts where this one began). A quit or a newer scan sets it.
    std::function<bool()> stopped;

    int64_t lastUpdated = 0;
    int64_t lastCount = -1;
    /// How often the database was actually opened.
    int64_t openings = 0;

    /// Identity, size and modification time of the database and its log.
    struct Stamp {
        uint64_t device = 0, inode = 0;
        int64_t size = -1, modified = 0;
        int64_t logSize = -1, logModified = 0;
        bool shared = false;  // the log's index file exists
        bool operator==(const Stamp&) const = default;
    };
    std::optional<Stamp> stamp() const;

private:
    std::optional<Result> query(sqlite3* db, AgentDate since);
    std::optional<int64_t> scalar(sqlite3* db, const std::string& sql) const;
    bool tableExists(sqlite3* db, const char* table) const;
    bool columnExists(sqlite3* db, const char* table, const char* column) const;

    std::string m_path;
    bool m_schemaV2 = false;
    bool m_hasParent = false;
    bool m_probed = false;
    std::optional<Stamp> m_readAt;  // the files as they were at the last complete read
};

}  // namespace quillmar
