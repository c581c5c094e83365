#include "Features/Tools/Agents/AgentLedger.h"

#include "Features/Tools/Agents/AgentPricing.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <tuple>

namespace quillmar {

std::optional<std::string> BinaryReader::readString() {
    auto blob = readBlob();
    if (!blob) return std::nullopt;
    return QString::fromUtf8(*blob).toStdString();
}

std::optional<QByteArray> BinaryReader::readBlob() {
    const size_t start = m_position;
    const auto count = read<uint32_t>();
    if (!count) return std::nullopt;
    if (size_t(m_data.size()) - m_position < *count) {
        m_position = start;
        return std::nullopt;
    }
    QByteArray bytes = m_data.mid(qsizetype(m_position), qsizetype(*count));
    m_position += *count;
    return bytes;
}

int32_t AgentLedger::hourOf(AgentDate date) {
    const double h = std::floor(date / 3600.0);
    if (!(h >= double(INT32_MIN))) return INT32_MIN;
    if (h > double(INT32_MAX)) return INT32_MAX;
    return int32_t(h);
}

int32_t AgentLedger::intern(const std::string& name) {
    if (const auto it = m_stringIndex.find(name); it != m_stringIndex.end()) return it->second;
    const int32_t id = int32_t(m_strings.size());
    m_strings.push_back(name);
    m_stringIndex.emplace(name, id);
    return id;
}

AgentLedger::Entry AgentLedger::makeEntry(const UsageRecord& record, int32_t file) {
    Entry e;
    e.agent = record.agent;
    e.hour = hourOf(record.date);
    e.model = intern(record.model);
    e.project = intern(record.project);
    e.tokens = record.tokens;
    const auto c = AgentPricing::cost(record);
    e.cost = c.value_or(0);
    e.priced = c.has_value();
    e.holders = {file};
    return e;
}

void AgentLedger::insert(const Entry& entry, uint64_t key) {
    m_entries[key] = entry;
    UsageTotals& bucket = m_buckets[BucketKey{entry.agent, entry.hour, entry.model, entry.project}];
    bucket.tokens += entry.tokens;
    bucket.cost += entry.cost;
    bucket.requests += 1;
    if (!entry.priced) bucket.unpriced += 1;
}

void AgentLedger::subtract(const Entry& entry) {
    const auto it = m_buckets.find(BucketKey{entry.agent, entry.hour, entry.model, entry.project});
    if (it == m_buckets.end()) return;
    UsageTotals& b = it->second;
    if (b.requests <= 1) {
        m_buckets.erase(it);
        return;
    }
    b.tokens.input -= entry.tokens.input;
    b.tokens.output -= entry.tokens.output;
    b.tokens.cacheRead -= entry.tokens.cacheRead;
    b.tokens.cacheWrite -= entry.tokens.cacheWrite;
    b.tokens.cacheWrite1h -= entry.tokens.cacheWrite1h;
    b.cost -= entry.cost;
    b.requests -= 1;
    if (!entry.priced) b.unpriced -= 1;
}

bool AgentLedger::add(const UsageRecord& record, int32_t file, Growth* growth) {
    if (const auto it = m_entries.find(record.key); it != m_entries.end()) {
        Entry& existing = it->second;
        if (record.tokens.total() > existing.tokens.total()) {
            // A streamed reply logs its key again with the final output count:
            // the fuller record replaces the partial one in its bucket.
            Entry grown = makeEntry(record, file);
            grown.holders = existing.holders;
            if (growth)
                *growth = Growth{grown.tokens.total() - existing.tokens.total(), grown.cost - existing.cost};
            subtract(existing);
            insert(grown, record.key);
        }
        Entry& current = m_entries[record.key];
        if (std::find(current.holders.begin(), current.holders.end(), file) == current.holders.end()) {
            current.holders.push_back(file);
            m_fileKeys[file].push_back(record.key);
        }
        return false;
    }
    insert(makeEntry(record, file), record.key);
    m_fileKeys[file].push_back(record.key);
    return true;
}

void AgentLedger::update(const UsageRecord& record, int32_t file) {
    if (const auto it = m_entries.find(record.key); it != m_entries.end()) {
        subtract(it->second);
        m_entries.erase(it);
    } else {
        m_fileKeys[file].push_back(record.key);
    }
    insert(makeEntry(record, file), record.key);
}

void AgentLedger::takeBack(int32_t file) {
    const auto list = m_fileKeys.find(file);
    if (list == m_fileKeys.end()) return;
    const std::vector<uint64_t> keys = std::move(list->second);
    m_fileKeys.erase(list);
    for (uint64_t key : keys) {
        const auto it = m_entries.find(key);
        if (it == m_entries.end()) continue;
        auto& holders = it->second.holders;
        holders.erase(std::remove(holders.begin(), holders.end(), file), holders.end());
        if (holders.empty()) {
            subtract(it->second);
            m_entries.erase(it);
        }
    }
}

void AgentLedger::prune(AgentDate before) {
    const int32_t cutoff = hourOf(before);
    std::set<uint64_t> removed;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.hour < cutoff) {
            subtract(it->second);
            removed.insert(it->first);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    if (removed.empty()) return;
    for (auto it = m_fileKeys.begin(); it != m_fileKeys.end();) {
        auto& keys = it->second;
        keys.erase(std::remove_if(keys.begin(), keys.end(), [&](uint64_t k) { return removed.count(k) > 0; }),
                   keys.end());
        it = keys.empty() ? m_fileKeys.erase(it) : std::next(it);
    }
}

void AgentLedger::removeAll() {
    m_strings.clear();
    m_stringIndex.clear();
    m_entries.clear();
    m_buckets.clear();
    m_fileKeys.clear();
}

std::vector<UsageRow> AgentLedger::rows(const AgentSet& agents) const {
    std::vector<UsageRow> out;
    if (agents.empty()) return out;
    std::unordered_map<int32_t, AgentDate> dayOfHour;
    std::map<std::tuple<AgentDate, int, int32_t, int32_t>, size_t> index;
    auto name = [&](int32_t id) {
        return id >= 0 && size_t(id) < m_strings.size() ? m_strings[size_t(id)] : std::string();
    };
    for (const auto& [key, totals] : m_buckets) {
        if (!agents.count(key.agent)) continue;
        auto day = dayOfHour.find(key.hour);
        if (day == dayOfHour.end())
            day = dayOfHour.emplace(key.hour, agentStartOfDay(double(key.hour) * 3600.0)).first;
        const auto group = std::make_tuple(day->second, int(key.agent), key.model, key.project);
        const auto found = index.find(group);
        if (found == index.end()) {
            index.emplace(group, out.size());
            out.push_back(UsageRow{day->second, key.agent, name(key.model), name(key.project), totals});
        } else {
            out[found->second].totals += totals;
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const UsageRow& a, const UsageRow& b) { return a.day < b.day; });
    return out;
}

std::vector<HourPoint> AgentLedger::hours(AgentDate since, const AgentSet& agents) const {
    std::vector<HourPoint> out;
    if (agents.empty()) return out;
    const int32_t first = hourOf(since);
    std::map<std::pair<int32_t, int>, size_t> index;
    for (const auto& [key, totals] : m_buckets) {
        if (key.hour < first || !agents.count(key.agent)) continue;
        const auto group = std::make_pair(key.hour, int(key.agent));
        auto found = index.find(group);
        if (found == index.end()) {
            found = index.emplace(group, out.size()).first;
            out.push_back(HourPoint{double(key.hour) * 3600.0, key.agent, 0, 0});
        }
        out[found->second].tokens += totals.tokens.total();
        out[found->second].cost += totals.cost;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const HourPoint& a, const HourPoint& b) { return a.hour < b.hour; });
    return out;
}

void AgentLedger::encode(BinaryWriter& out, const std::set<int32_t>& excluding) const {
    // One walk to count, one to write; no copies of the holder lists.
    auto kept = [&](int32_t holder) { return !excluding.count(holder); };
    size_t keptEntries = 0;
    for (const auto& [key, e] : m_entries)
        if (std::any_of(e.holders.begin(), e.holders.end(), kept)) ++keptEntries;
    out.reserve(keptEntries * 80);
    out.write(uint32_t(m_strings.size()));
    for (const std::string& s : m_strings) out.write(s);
    out.write(uint32_t(keptEntries));
    for (const auto& [key, e] : m_entries) {
        const size_t holders = size_t(std::count_if(e.holders.begin(), e.holders.end(), kept));
        if (holders == 0) continue;
        out.write(key);
        out.write(uint8_t(AgentKinds::index(e.agent)));
        out.write(e.hour);
        out.write(e.model);
        out.write(e.project);
        out.write(e.tokens.input);
        out.write(e.tokens.output);
        out.write(e.tokens.cacheRead);
        out.write(e.tokens.cacheWrite);
        out.write(e.tokens.cacheWrite1h);
        out.write(e.cost);
        out.write(uint8_t(e.priced ? 1 : 0));
        const size_t count = std::min<size_t>(holders, 255);
        out.write(uint8_t(count));
        size_t written = 0;
        for (int32_t h : e.holders) {
            if (written == count) break;
            if (!kept(h)) continue;
            out.write(h);
            ++written;
        }
    }
}

bool AgentLedger::decode(BinaryReader& in) {
    removeAll();
    const auto stringCount = in.read<uint32_t>();
    if (!stringCount || *stringCount >= 5000000u) return false;
    for (uint32_t i = 0; i < *stringCount; ++i) {
        const auto s = in.readString();
        if (!s) return false;
        if (!m_stringIndex.count(*s)) intern(*s);
    }
    const auto entryCount = in.read<uint32_t>();
    if (!entryCount || *entryCount >= 50000000u) return false;
    const size_t strings = m_strings.size();
    for (uint32_t i = 0; i < *entryCount; ++i) {
        const auto key = in.read<uint64_t>();
        const auto agent = in.read<uint8_t>();
        const auto hour = in.read<int32_t>();
        const auto model = in.read<int32_t>();
        const auto project = in.read<int32_t>();
        const auto input = in.read<int64_t>();
        const auto output = in.read<int64_t>();
        const auto cacheRead = in.read<int64_t>();
        const auto cacheWrite = in.read<int64_t>();
        const auto cacheWrite1h = in.read<int64_t>();
        const auto cost = in.read<double>();
        const auto priced = in.read<uint8_t>();
        const auto holderCount = in.read<uint8_t>();
        if (!key || !agent || !hour || !model || !project || !input || !output || !cacheRead || !cacheWrite ||
            !cacheWrite1h || !cost || !priced || !holderCount)
            return false;
        Entry e;
        for (uint8_t h = 0; h < *holderCount; ++h) {
            const auto holder = in.read<int32_t>();
            if (!holder) return false;
            e.holders.push_back(*holder);
        }
        if (*agent >= 4 || *model < 0 || size_t(*model) >= strings || *project < 0 ||
            size_t(*project) >= strings)
            return false;
        // Counts the reader could never have produced mean a damaged archive,
        // which is rebuilt from the logs rather than summed into nonsense.
        constexpr int64_t kMaxCount = 1'000'000'000'000;
        for (int64_t count : {*input, *output, *cacheRead, *cacheWrite, *cacheWrite1h})
            if (count < 0 || count > kMaxCount) return false;
        if (!std::isfinite(*cost) || *cost < 0) return false;
        e.agent = AgentKinds::all[*agent];
        e.hour = *hour;
        e.model = *model;
        e.project = *project;
        e.tokens = TokenCounts{*input, *output, *cacheRead, *cacheWrite, *cacheWrite1h};
        e.cost = *cost;
        e.priced = *priced == 1;
        // A damaged file may repeat a key: it must not count twice.
        if (const auto dup = m_entries.find(*key); dup != m_entries.end()) subtract(dup->second);
        insert(e, *key);
        for (int32_t holder : e.holders) m_fileKeys[holder].push_back(*key);
    }
    return true;
}

}  // namespace quillmar
