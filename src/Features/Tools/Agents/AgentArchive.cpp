#include "Features/Tools/Agents/AgentEngine.h"

#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Base/MonotonicClock.h"
#include "Core/StoreNotice.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cmath>

// The usage archive: the ledger in binary, then the cursors, live sessions,
// recent requests and logged limits as one JSON document. A cache: anything
// that does not read back cleanly is deleted and rebuilt from the logs.

namespace quillmar {

namespace {

constexpr uint32_t kMagic = 0x514C4155;
constexpr uint32_t kVersion = 3;

double toArchiveDate(AgentDate d) { return d - kReferenceEpoch; }
AgentDate fromArchiveDate(const Json& j) { return j.get<double>() + kReferenceEpoch; }

AgentKind agentFromJson(const Json& j) {
    const auto k = AgentKinds::fromRaw(j.get<std::string>());
    if (!k) throw Json::other_error::create(501, "unknown agent", &j);
    return *k;
}

Json cursorJson(const AgentEngine::FileCursor& c) {
    return Json{{"id", c.id},
                {"agent", AgentKinds::rawValue(c.agent)},
                {"inode", c.inode},
                {"offset", c.offset},
                {"fingerprint", c.fingerprint},
                {"size", c.size},
                {"mtime", c.mtime},
                {"state", Json(c.state)}};
}

AgentEngine::FileCursor cursorFrom(const Json& j) {
    AgentEngine::FileCursor c;
    c.id = j.at("id").get<int32_t>();
    c.agent = agentFromJson(j.at("agent"));
    c.inode = j.at("inode").get<uint64_t>();
    c.offset = j.at("offset").get<int64_t>();
    c.fingerprint = j.at("fingerprint").get<uint64_t>();
    c.size = j.at("size").get<int64_t>();
    c.mtime = j.at("mtime").get<double>();
    c.state = j.at("state").get<ParserState>();
    return c;
}

Json liveJson(const AgentEngine::LiveState& s) {
    Json j{{"agent", AgentKinds::rawValue(s.agent)},
           {"session", s.session},
           {"project", s.project},
           {"model", s.model},
           {"lastActivity", toArchiveDate(s.lastActivity)},
           {"turnTokens", s.turnTokens},
           {"turnCost", s.turnCost},
           {"lastCompleted", s.lastCompleted}};
    if (s.turnStart) j["turnStart"] = toArchiveDate(*s.turnStart);
    if (s.lastEnd) j["lastEnd"] = toArchiveDate(*s.lastEnd);
    return j;
}

AgentEngine::LiveState liveFrom(const Json& j) {
    AgentEngine::LiveState s;
    s.agent = agentFromJson(j.at("agent"));
    s.session = j.at("session").get<std::string>();
    s.project = j.at("project").get<std::string>();
    s.model = j.at("model").get<std::string>();
    if (j.contains("turnStart")) s.turnStart = fromArchiveDate(j.at("turnStart"));
    s.lastActivity = fromArchiveDate(j.at("lastActivity"));
    s.turnTokens = j.at("turnTokens").get<int64_t>();
    s.turnCost = j.at("turnCost").get<double>();
    if (j.contains("lastEnd")) s.lastEnd = fromArchiveDate(j.at("lastEnd"));
    s.lastCompleted = j.at("lastCompleted").get<bool>();
    return s;
}

bool allNumbersFinite(const Json& j) {
    if (j.is_number_float()) return std::isfinite(j.get<double>());
    if (j.is_structured())
        for (const auto& v : j)
            if (!allNumbersFinite(v)) return false;
    return true;
}

}  // namespace

bool AgentEngine::loadArchive() {
    m_archiveWriter->drain();
    QFile file(m_archivePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const bool tooLarge = file.size() > kMaxArchiveBytes;
    BinaryReader in(tooLarge ? QByteArray() : file.readAll());
    file.close();
    // An archive of another version or build is counted again from the logs;
    // a damaged one is kept aside first, since logs may be gone by now.
    auto discard = [&](bool damaged = true) {
        ledger.removeAll();
        if (!damaged) {
            QFile::remove(m_archivePath);
            return false;
        }
        QString aside = m_archivePath + QStringLiteral(".unreadable");
        for (int n = 2; QFile::exists(aside); ++n)
            aside = m_archivePath + QStringLiteral(".unreadable") + QString::number(n);
        if (!QFile::rename(m_archivePath, aside)) {
            QFile::remove(m_archivePath);
            aside.clear();
        }
        StoreNotice::setAside(
            archiveStoreName, m_archivePath,
            tooLarge ? QStringLiteral("it is far larger than an archive can be")
                     : QStringLiteral("it is damaged"),
            QStringLiteral("Usage is counted again from the assistants' logs; days whose logs "
                           "are gone are missing."),
            aside.isEmpty() ? QStringLiteral("nowhere (it couldn't be moved)") : aside);
        return false;
    };
    if (tooLarge) return discard();
    const auto magic = in.read<uint32_t>();
    const auto version = in.read<uint32_t>();
    if (magic != kMagic) return discard();
    if (version != kVersion) return discard(false);
    const auto tag = in.readString();
    if (!tag) return discard();
    if (*tag != buildTag()) return discard(false);
    if (!ledger.decode(in)) return discard();
    const auto extras = in.readBlob();
    if (!extras) return discard();
    const auto json = parseJson(*extras);
    if (!json || !json->is_object()) return discard();
    std::map<std::string, FileCursor> loadedCursors;
    std::map<std::string, LiveState> loadedLive;
    std::vector<Recent> loadedRecent;
    std::map<AgentKind, AgentLimitReading> loadedLimits;
    int32_t loadedNext = 1;
    try {
        const Json& c = json->at("cursors");
        if (!c.is_object()) return discard();
        for (const auto& [path, value] : c.items()) loadedCursors[path] = cursorFrom(value);
        loadedNext = json->at("nextFileID").get<int32_t>();
        const Json& l = json->at("live");
        if (!l.is_object()) return discard();
        for (const auto& [key, value] : l.items()) loadedLive[key] = liveFrom(value);
        const Json& r = json->at("recent");
        if (!r.is_array()) return discard();
        for (const Json& value : r)
            loadedRecent.push_back(Recent{agentFromJson(value.at("agent")), fromArchiveDate(value.at("date")),
                                          value.at("tokens").get<int64_t>()});
        const Json& limits = json->at("limits");
        if (!limits.is_object()) return discard();
        for (const auto& [name, value] : limits.items()) {
            AgentLimitReading reading;
            reading.date = fromArchiveDate(value.at("date"));
            const Json& windows = value.at("windows");
            if (!windows.is_array()) return discard();
            for (const Json& w : windows) reading.windows.push_back(w.get<LimitWindow>());
            if (value.contains("plan")) reading.plan = value.at("plan").get<std::string>();
            const auto agent = AgentKinds::fromRaw(name);
            if (!agent) continue;
            reading.agent = *agent;
            loadedLimits[*agent] = std::move(reading);
        }
    } catch (const Json::exception&) {
        return discard();
    }
    cursors = std::move(loadedCursors);
    nextFileID = loadedNext;
    live = std::move(loadedLive);
    recent = std::move(loadedRecent);
    loggedLimits = std::move(loadedLimits);
    return true;
}

std::optional<QByteArray> AgentEngine::archiveBytes() const {
    BinaryWriter out;
    out.write(kMagic);
    out.write(kVersion);
    out.write(buildTag());
    ledger.encode(out, {-1});
    Json extras = Json::object();
    Json c = Json::object();
    for (const auto& [path, cursor] : cursors) c[path] = cursorJson(cursor);
    extras["cursors"] = c;
    extras["nextFileID"] = nextFileID;
    Json l = Json::object();
    for (const auto& [key, state] : live)
        if (state.agent != AgentKind::opencode) l[key] = liveJson(state);
    extras["live"] = l;
    Json r = Json::array();
    for (const Recent& entry : recent)
        r.push_back(Json{{"agent", AgentKinds::rawValue(entry.agent)},
                         {"date", toArchiveDate(entry.date)},
                         {"tokens", entry.tokens}});
    extras["recent"] = r;
    Json limits = Json::object();
    for (const auto& [agent, reading] : loggedLimits) {
        Json value{{"date", toArchiveDate(reading.date)}, {"windows", reading.windows}};
        if (reading.plan) value["plan"] = *reading.plan;
        limits[AgentKinds::rawValue(agent)] = value;
    }
    extras["limits"] = limits;
    // A number that is not finite cannot be written as JSON.
    if (!allNumbersFinite(extras)) return std::nullopt;
    const std::string text = extras.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.writeBlob(text.data(), text.size());
    return out.data();
}

bool AgentEngine::saveArchive() {
    const std::optional<QByteArray> bytes = archiveBytes();
    if (!bytes) return false;  // `unsaved` stays set
    // A save from the background must not land after this one.
    m_archiveWriter->drain();
    // Written through a temporary file and a rename (mode 0600 in a 0700
    // folder), so a reader never sees half an archive.
    QString error;
    if (!AtomicFile::write(m_archivePath, *bytes, &error)) {
        // Nothing new reached the disk: `unsaved` stays set; the next try waits
        // for the housekeeping interval.
        lastSave = processUptime();
        StoreNotice::cannotWrite(archiveStoreName, m_archivePath, error);
        return false;
    }
    lastSave = processUptime();
    unsaved = false;
    StoreNotice::written(archiveStoreName);
    return true;
}

void AgentEngine::saveArchiveInBackground() {
    noteBackgroundSaveFailure();
    const std::optional<QByteArray> bytes = archiveBytes();
    if (!bytes) return;
    // The state is taken here, on the engine's thread; the disk write (and its
    // wait for the disk) happens on the writer's own thread. A write that fails
    // sets `unsaved` again at the engine's next look.
    lastSave = processUptime();
    unsaved = false;
    std::shared_ptr<std::atomic<bool>> failed = m_archiveWriteFailed;
    m_archiveWriter->async([path = m_archivePath, bytes = *bytes, failed] {
        QString error;
        if (AtomicFile::write(path, bytes, &error)) {
            StoreNotice::written(archiveStoreName);
            return;
        }
        failed->store(true);
        StoreNotice::cannotWrite(archiveStoreName, path, error);
    });
}

void AgentEngine::noteBackgroundSaveFailure() {
    if (m_archiveWriteFailed->exchange(false)) unsaved = true;
}

void AgentEngine::removeArchive() {
    m_archiveWriter->drain();
    m_archiveWriteFailed->store(false);
    ::unlink(m_archivePath.toLocal8Bit().constData());
}

}  // namespace quillmar
