#pragma once

#include "Features/Tools/Agents/AgentModel.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmar {

/// Little-endian, unpadded byte writer of the usage archive.
class BinaryWriter {
public:
    template <typename T>
    void write(T value) {
        static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_data.append(reinterpret_cast<const char*>(bytes), sizeof(T));
    }
    void write(const std::string& text) { writeBlob(text.data(), text.size()); }
    void writeBlob(const char* data, size_t size) {
        write(uint32_t(size));
        m_data.append(data, qsizetype(size));
    }
    /// Room for `bytes` more, so a large archive grows its buffer once.
    void reserve(size_t bytes) { m_data.reserve(m_data.size() + qsizetype(bytes)); }
    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
};

/// Reads what `BinaryWriter` wrote; a short read gives none and does not advance.
class BinaryReader {
public:
    explicit BinaryReader(QByteArray data) : m_data(std::move(data)) {}
    template <typename T>
    std::optional<T> read() {
        if (size_t(m_data.size()) - m_position < sizeof(T)) return std::nullopt;
        T value;
        std::memcpy(&value, m_data.constData() + m_position, sizeof(T));
        m_position += sizeof(T);
        return value;
    }
    std::optional<std::string> readString();
    std::optional<QByteArray> readBlob();
    size_t position() const { return m_position; }

private:
    QByteArray m_data;
    size_t m_position = 0;
};

/// Counted usage: one entry per record key, hourly buckets per agent, model and
/// project, and which log files hold each record.
class AgentLedger {
public:
    struct Entry {
        AgentKind agent = AgentKind::claude;
        int32_t hour = 0;
        int32_t model = 0;
        int32_t project = 0;
        TokenCounts tokens;
        double cost = 0;
        bool priced = false;
        std::vector<int32_t> holders;
        bool operator==(const Entry&) const = default;
    };
    struct BucketKey {
        AgentKind agent;
        int32_t hour;
        int32_t model;
        int32_t project;
        bool operator==(const BucketKey&) const = default;
    };
    struct BucketHash {
        size_t operator()(const BucketKey& k) const {
            uint64_t h = (uint64_t(uint32_t(k.hour)) << 8) ^ uint64_t(k.agent);
            h = h * 0x9E3779B97F4A7C15ULL ^ (uint64_t(uint32_t(k.model)) << 32 | uint32_t(k.project));
            return size_t(h * 0xBF58476D1CE4E5B9ULL);
        }
    };
    /// What a repeated key changed when it came back with more tokens.
    struct Growth {
        int64_t tokens = 0;
        double cost = 0;
    };

    static int32_t hourOf(AgentDate date);
    int32_t intern(const std::string& name);
    /// Counts a record once; true only when its key was new. A key that comes
    /// back with a larger token total (a streamed reply being completed) keeps
    /// the larger record; `growth` then says by how much it grew.
    bool add(const UsageRecord& record, int32_t file, Growth* growth = nullptr);
    void update(const UsageRecord& record, int32_t file);
    void takeBack(int32_t file);
    void prune(AgentDate before);
    void removeAll();
    std::vector<UsageRow> rows(const AgentSet& agents) const;
    std::vector<HourPoint> hours(AgentDate since, const AgentSet& agents) const;
    void encode(BinaryWriter& out, const std::set<int32_t>& excluding) const;
    bool decode(BinaryReader& in);

    bool contains(uint64_t key) const { return m_entries.count(key) > 0; }
    const Entry* entry(uint64_t key) const {
        const auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : &it->second;
    }
    size_t entryCount() const { return m_entries.size(); }
    size_t bucketCount() const { return m_buckets.size(); }
    const std::vector<std::string>& strings() const { return m_strings; }
    const std::unordered_map<BucketKey, UsageTotals, BucketHash>& buckets() const { return m_buckets; }

private:
    Entry makeEntry(const UsageRecord& record, int32_t file);
    void insert(const Entry& entry, uint64_t key);
    void subtract(const Entry& entry);

    std::vector<std::string> m_strings;
    std::unordered_map<std::string, int32_t> m_stringIndex;
    std::unordered_map<uint64_t, Entry> m_entries;
    std::unordered_map<BucketKey, UsageTotals, BucketHash> m_buckets;
    std::unordered_map<int32_t, std::vector<uint64_t>> m_fileKeys;
};

}  // namespace quillmar
