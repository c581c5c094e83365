#pragma once

#include "Features/Tools/Agents/AgentParsing.h"

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quillmar {

/// Reads new and changed messages from OpenCode's database, strictly read-only.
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

    std::optional<Result> read(AgentDate since);
    static AgentEvents events(const Row& row);

    int64_t lastUpdated = 0;
    int64_t lastCount = -1;

private:
    std::optional<int64_t> scalar(sqlite3* db, const std::string& sql) const;
    bool tableExists(sqlite3* db, const char* table) const;
    bool columnExists(sqlite3* db, const char* table, const char* column) const;

    std::string m_path;
    bool m_schemaV2 = false;
    bool m_hasParent = false;
    bool m_probed = false;
};

}  // namespace quillmar
