#include "Features/Tools/Agents/AgentEngine.h"

#include "support/LogCapture.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

using namespace quillmar;
using namespace quillmar::test;

namespace {

std::string isoAt(AgentDate t) {
    return QDateTime::fromMSecsSinceEpoch(int64_t(t * 1000), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

std::string claudeReply(const std::string& id, int64_t input, AgentDate t, const char* stop = "null") {
    return R"({"type":"assistant","timestamp":")" + isoAt(t) +
           R"(","sessionId":"s1","cwd":"/w/app","message":{"id":")" + id +
           R"(","model":"claude-sonnet-4-5","stop_reason":)" + stop + R"(,"usage":{"input_tokens":)" +
           std::to_string(input) + "}}}\n";
}

void appendTo(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream out(path.toStdString(), std::ios::app | std::ios::binary);
    out << text;
}

// The engine takes its home and archive paths from the test: no shared state.
class AgentEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path() + QStringLiteral("/home");
        logs = home + QStringLiteral("/.claude/projects/app");
        QDir().mkpath(logs);
        archive = dir.path() + QStringLiteral("/cache/AgentUsage/usage.bin");
        engine = std::make_unique<AgentEngine>(home, archive);
        engine->sync([&] {
            engine->agents = {AgentKind::claude, AgentKind::codex, AgentKind::copilot};
            engine->running = true;
            engine->resolveRoots();
        });
    }
    void TearDown() override { engine.reset(); }

    void process(const QString& path) {
        engine->sync([&] { engine->process(canonical(path), AgentKind::claude, true); });
    }
    std::string canonical(const QString& path) {
        return (QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() + "/" +
                QFileInfo(path).fileName())
            .toStdString();
    }
    int64_t inputTotal() {
        int64_t total = 0;
        engine->sync([&] {
            for (const auto& [k, b] : engine->ledger.buckets()) total += b.tokens.input;
        });
        return total;
    }
    AgentEngine::FileCursor cursor(const QString& path) {
        AgentEngine::FileCursor c;
        engine->sync([&] { c = engine->cursors.at(canonical(path)); });
        return c;
    }

    QTemporaryDir dir;
    QString home, logs, archive;
    std::unique_ptr<AgentEngine> engine;
    AgentDate now = agentNow();
};

}  // namespace

TEST_F(AgentEngineTest, ReadsCompleteLinesIncrementally) {
    const QString log = logs + "/s1.jsonl";
    const std::string second = claudeReply("m2", 20, now);
    appendTo(log, claudeReply("m1", 10, now) + second.substr(0, 30));
    process(log);
    EXPECT_EQ(inputTotal(), 10);
    const auto first = cursor(log);
    EXPECT_EQ(first.offset, int64_t(claudeReply("m1", 10, now).size()));  // stays before the partial line
    appendTo(log, second.substr(30) + "{}\n" + "ab\n");
    process(log);
    EXPECT_EQ(inputTotal(), 30);
    const auto after = cursor(log);
    EXPECT_EQ(after.id, first.id);
    EXPECT_EQ(after.offset, QFileInfo(log).size());
    process(log);  // unchanged: nothing moves
    EXPECT_EQ(cursor(log), after);
    EXPECT_EQ(inputTotal(), 30);
}

TEST_F(AgentEngineTest, ReplacedTruncatedAndRewrittenFilesAreReadAgain) {
    const QString log = logs + "/s1.jsonl";
    appendTo(log, claudeReply("m1", 10, now) + claudeReply("m2", 20, now));
    process(log);
    const int32_t firstID = cursor(log).id;

    // Truncated below the cursor.
    QFile::resize(log, 0);
    appendTo(log, claudeReply("m3", 5, now));
    process(log);
    EXPECT_EQ(inputTotal(), 5);
    EXPECT_NE(cursor(log).id, firstID);

    // Replaced under the same name (new inode).
    const QString other = logs + "/other.tmp";
    appendTo(other, claudeReply("m4", 7, now) + claudeReply("m5", 1, now));
    ASSERT_EQ(::rename(other.toLocal8Bit().constData(), log.toLocal8Bit().constData()), 0);
    process(log);
    EXPECT_EQ(inputTotal(), 8);

    // Rewritten in place, same length, other bytes at its head.
    const int32_t beforeRewrite = cursor(log).id;
    std::string text = claudeReply("m6", 9, now) + claudeReply("m5", 1, now);
    ASSERT_EQ(claudeReply("m6", 9, now).size(), claudeReply("m4", 7, now).size());
    {
        std::ofstream out(log.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        out << text;
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
    ::utimensat(AT_FDCWD, log.toLocal8Bit().constData(), times, 0);
    process(log);
    EXPECT_EQ(inputTotal(), 10);
    EXPECT_NE(cursor(log).id, beforeRewrite);

    // Deleted: its usage leaves the ledger.
    QFile::remove(log);
    process(log);
    EXPECT_EQ(inputTotal(), 0);
}

TEST_F(AgentEngineTest, SkipsRunawayLinesAndOldFiles) {
    const QString log = logs + "/big.jsonl";
    appendTo(log, std::string(40 * 1024 * 1024, 'x') + "\n" + claudeReply("m1", 3, now));
    {
        test::LogCapture told;
        process(log);
        EXPECT_TRUE(told.saw(QStringLiteral("big.jsonl holds a line longer than 32 MB")))
            << "the skip is told";
    }
    EXPECT_EQ(inputTotal(), 3);

    const QString old = logs + "/old.jsonl";
    appendTo(old, claudeReply("m9", 100, now));
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 90 * 86400, 0}};
    ::utimensat(AT_FDCWD, old.toLocal8Bit().constData(), times, 0);
    process(old);
    EXPECT_EQ(inputTotal(), 3);
    engine->sync([&] { EXPECT_EQ(engine->cursors.count(canonical(old)), 0u); });
    // An empty new file gets a cursor at 0 with fingerprint 0.
    const QString empty = logs + "/empty.jsonl";
    appendTo(empty, "");
    process(empty);
    EXPECT_EQ(cursor(empty).offset, 0);
    EXPECT_EQ(cursor(empty).fingerprint, 0u);
}

TEST_F(AgentEngineTest, ArchiveRoundTripAndDamagedFiles) {
    const QString log = logs + "/s1.jsonl";
    appendTo(log, claudeReply("m1", 10, now));
    process(log);
    engine->sync([&] {
        AgentLimitReading reading;
        reading.agent = AgentKind::codex;
        reading.date = now;
        reading.windows.push_back(LimitWindow{"session", "5-hour", 40, now + 60, 300});
        engine->loggedLimits[AgentKind::codex] = reading;
        ASSERT_TRUE(engine->saveArchive());
    });
    EXPECT_EQ(QFileInfo(archive).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
    const QByteArray good = [&] {
        QFile f(archive);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // A damaged archive is kept aside and told; one of another version or build is only replaced.
    auto loadsFrom = [&](const QByteArray& bytes, bool damaged = false) {
        test::StoreNotices notices;
        const QString aside = archive + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile f(archive);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        AgentEngine fresh(home, archive);
        bool loaded = false;
        size_t entries = 0, cursors = 0;
        std::optional<AgentLimitReading> limits;
        fresh.sync([&] {
            loaded = fresh.loadArchive();
            entries = fresh.ledger.entryCount();
            cursors = fresh.cursors.size();
            if (fresh.loggedLimits.count(AgentKind::codex)) limits = fresh.loggedLimits[AgentKind::codex];
        });
        if (!loaded) {
            EXPECT_EQ(entries, 0u);
            EXPECT_FALSE(QFile::exists(archive));  // discarded
            QFile kept(aside);
            EXPECT_EQ(kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes, damaged);
            EXPECT_EQ(notices.setAside(AgentEngine::archiveStoreName).has_value(), damaged);
        } else {
            EXPECT_EQ(entries, 1u);
            EXPECT_EQ(cursors, 1u);
            EXPECT_TRUE(limits && limits->windows.size() == 1 && limits->windows[0].resetsAt);
        }
        return loaded;
    };
    EXPECT_TRUE(loadsFrom(good));
    EXPECT_TRUE(loadsFrom(good + QByteArray("trailing bytes")));
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    EXPECT_FALSE(loadsFrom(badMagic, true));
    QByteArray version2 = good;
    version2[4] = 2;
    EXPECT_FALSE(loadsFrom(version2));
    QByteArray otherBuild = good;
    otherBuild.replace("agents-3-", "agents-3-9");
    EXPECT_FALSE(loadsFrom(otherBuild));
    EXPECT_FALSE(loadsFrom(good.left(30), true));                // inside the ledger
    EXPECT_FALSE(loadsFrom(good.left(good.size() - 10), true));  // inside the extras
    QByteArray noNext = good;
    noNext.replace("\"nextFileID\"", "\"nextFileIX\"");
    EXPECT_FALSE(loadsFrom(noNext, true));

    // One far too large is not read at all: set aside whole, and told why.
    {
        test::StoreNotices notices;
        QFile::remove(archive + QStringLiteral(".unreadable"));
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good);
        f.close();
        ASSERT_TRUE(QFile::resize(archive, AgentEngine::kMaxArchiveBytes + 1));  // sparse: no disk used
        AgentEngine fresh(home, archive);
        bool loaded = true;
        fresh.sync([&] { loaded = fresh.loadArchive(); });
        EXPECT_FALSE(loaded);
        EXPECT_EQ(QFileInfo(archive + QStringLiteral(".unreadable")).size(),
                  AgentEngine::kMaxArchiveBytes + 1);
        const auto told = notices.setAside(AgentEngine::archiveStoreName);
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->reason.contains(u"larger")) << told->reason.toStdString();
        QFile::remove(archive + QStringLiteral(".unreadable"));
    }
}

TEST_F(AgentEngineTest, LiveSessionsTurnsAndSnapshots) {
    engine->sync([&] {
        auto& e = *engine;
        e.apply({AgentEvent::turnStart(AgentKind::claude, "s1", now - 120, "app", std::string("m"))}, 1,
                false, now);
        e.apply({AgentEvent::turnStart(AgentKind::claude, "s1", now - 60, "app", std::string("m"))}, 1, false,
                now);
        UsageRecord r;
        r.agent = AgentKind::claude;
        r.key = 42;
        r.date = now - 50;
        r.model = "claude-sonnet-4-5";
        r.session = "s1";
        r.tokens.input = 1000;
        e.apply({AgentEvent::usage(r), AgentEvent::usage(r)}, 1, false, now);
        auto snap = e.makeSnapshot(now);
        ASSERT_EQ(snap.live.size(), 1u);
        EXPECT_EQ(snap.live[0].state, LiveSession::State::working);
        EXPECT_EQ(snap.live[0].turnStarted, std::optional<double>(now - 120));  // the first start stays
        EXPECT_EQ(snap.live[0].turnTokens, 1000);                               // counted once
        EXPECT_EQ(snap.burn[AgentKind::claude], 2000);
        EXPECT_EQ(e.makeSnapshot(now + 600).live[0].state, LiveSession::State::waiting);

        e.apply({AgentEvent::turnEnd(AgentKind::claude, "s1", now - 10, true)}, 1, false, now);
        ASSERT_EQ(e.finished.size(), 1u);
        EXPECT_EQ(e.finished[0].tokens, 1000);
        EXPECT_NEAR(e.finished[0].duration, 110, 1e-6);
        EXPECT_EQ(e.makeSnapshot(now).live[0].state, LiveSession::State::finished);
        EXPECT_TRUE(e.makeSnapshot(now - 10 + 1800).live.empty());

        // Read as history: no notification.
        e.finished.clear();
        e.apply({AgentEvent::turnStart(AgentKind::codex, "c", now - 100, "", std::nullopt),
                 AgentEvent::turnEnd(AgentKind::codex, "c", now - 5, false)},
                2, true, now);
        EXPECT_TRUE(e.finished.empty());
        // Old usage counts in the ledger but not live.
        r.key = 43;
        r.session = "old";
        r.date = now - 7 * 3600;
        e.apply({AgentEvent::usage(r)}, 1, false, now);
        EXPECT_TRUE(e.ledger.contains(43));
        EXPECT_EQ(e.live.count("claude:old"), 0u);
        // Limits: an older reading never replaces a newer one.
        AgentLimitReading newer{AgentKind::codex, now, {}, std::string("pro")};
        AgentLimitReading older{AgentKind::codex, now - 5, {}, std::string("old")};
        e.apply({AgentEvent::limits(newer), AgentEvent::limits(older)}, 2, false, now);
        EXPECT_EQ(e.loggedLimits[AgentKind::codex].plan, std::optional<std::string>("pro"));
        // Only tracked agents appear.
        e.agents = {AgentKind::codex};
        const auto codexOnly = e.makeSnapshot(now);
        for (const auto& s : codexOnly.live) EXPECT_EQ(s.agent, AgentKind::codex);
        EXPECT_EQ(codexOnly.burn.count(AgentKind::claude), 0u);
    });
}

TEST_F(AgentEngineTest, ClaudeProcessFilesDecideWhichTurnsStop) {
    const QString sessions = home + "/.claude/sessions";
    QDir().mkpath(sessions);
    auto write = [&](const QString& name, const std::string& json) {
        QFile f(sessions + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(json));
    };
    write("mine.json",
          R"({"pid":)" + std::to_string(getpid()) + R"(,"sessionId":"alive","pidDomain":"linux"})");
    write("zero.json", R"({"pid":0,"sessionId":"zero"})");
    write("gone.json", R"({"pid":2147483000,"sessionId":"gone","pidDomain":"darwin"})");
    write("other.json", R"({"pid":1,"sessionId":"foreign","pidDomain":"windows"})");
    engine->sync([&] {
        auto& e = *engine;
        e.checkClaudeProcesses();
        ASSERT_TRUE(e.aliveClaudeSessions);
        EXPECT_EQ(*e.aliveClaudeSessions, std::set<std::string>{"alive"});
        for (const char* s : {"alive", "zero"})
            e.apply({AgentEvent::turnStart(AgentKind::claude, s, now - 120, "p", std::nullopt)}, 1, false,
                    now - 120);
        e.tidy(now);
        EXPECT_TRUE(e.live.at("claude:alive").turnStart);
        EXPECT_FALSE(e.live.at("claude:zero").turnStart);
        EXPECT_FALSE(e.live.at("claude:zero").lastCompleted);
    });
}

TEST_F(AgentEngineTest, WatchesTheLogTreeAndPublishes) {
    engine.reset();
    engine = std::make_unique<AgentEngine>(home, archive);
    std::optional<AgentSnapshot> latest;
    engine->onSnapshot = [&](AgentSnapshot s, std::vector<FinishedTurn>) { latest = std::move(s); };
    const QString log = logs + "/s1.jsonl";
    appendTo(log, claudeReply("m1", 10, now));
    engine->start({AgentKind::claude});
    auto tokens = [&] {
        int64_t total = 0;
        if (latest)
            for (const auto& row : latest->rows) total += row.totals.tokens.input;
        return total;
    };
    ASSERT_TRUE(waitUntil([&] { return tokens() == 10 && !latest->isScanning; }));
    EXPECT_TRUE(latest->installed.count(AgentKind::claude));
    // An append is seen through the change watch.
    appendTo(log, claudeReply("m2", 5, now));
    ASSERT_TRUE(waitUntil([&] { return tokens() == 15; }));
    // A new project folder, created after the watch began.
    appendTo(logs + "/../fresh/nested/s2.jsonl", claudeReply("m3", 100, now));
    ASSERT_TRUE(waitUntil([&] { return tokens() == 115; }));
    EXPECT_GT(latest->scannedBytes, 0);
    engine->flush();
    EXPECT_TRUE(QFile::exists(archive));
    engine->stop(true);
    engine->sync();
    EXPECT_FALSE(QFile::exists(archive));
}

// An agent used for the first time after the start: its log folder did not exist when the
// engine looked, and is counted once the housekeeping finds it.
TEST_F(AgentEngineTest, ALogFolderMadeAfterTheStartIsFoundAndWatched) {
    engine.reset();
    QDir(home + QStringLiteral("/.claude")).removeRecursively();
    engine = std::make_unique<AgentEngine>(home, archive);
    std::optional<AgentSnapshot> latest;
    engine->onSnapshot = [&](AgentSnapshot s, std::vector<FinishedTurn>) { latest = std::move(s); };
    auto tokens = [&] {
        int64_t total = 0;
        if (latest)
            for (const auto& row : latest->rows) total += row.totals.tokens.input;
        return total;
    };
    engine->start({AgentKind::claude});
    engine->sync();
    appendTo(logs + "/s1.jsonl", claudeReply("m1", 10, now));
    engine->sync([&] { engine->findNewRoots(); });
    ASSERT_TRUE(waitUntil([&] { return tokens() == 10; }));
    // From then on its changes are watched.
    appendTo(logs + "/s1.jsonl", claudeReply("m2", 5, now));
    ASSERT_TRUE(waitUntil([&] { return tokens() == 15; }));
    engine->stop(true);
    engine->sync();
}

// A person who asks again (the window's refresh, reading all logs again) has a folder made since
// the start counted at once, not at the next housekeeping half a minute later.
TEST_F(AgentEngineTest, AskingAgainFindsALogFolderMadeAfterTheStart) {
    const std::pair<const char*, std::function<void(AgentEngine&)>> ways[] = {
        {"look for new folders", [](AgentEngine& e) { e.lookForNewRoots(); }},
        {"read everything again", [](AgentEngine& e) { e.rescan(); }},
    };
    for (const auto& [way, ask] : ways) {
        SCOPED_TRACE(way);
        engine.reset();
        QDir(home + QStringLiteral("/.claude")).removeRecursively();
        QFile::remove(archive);
        engine = std::make_unique<AgentEngine>(home, archive);
        std::optional<AgentSnapshot> latest;
        engine->onSnapshot = [&](AgentSnapshot s, std::vector<FinishedTurn>) { latest = std::move(s); };
        auto tokens = [&] {
            int64_t total = 0;
            if (latest)
                for (const auto& row : latest->rows) total += row.totals.tokens.input;
            return total;
        };
        engine->start({AgentKind::claude});
        engine->sync();
        appendTo(logs + "/s1.jsonl", claudeReply("m1", 10, now));
        engine->sync();
        EXPECT_EQ(tokens(), 0) << "counted before anything looked for the new folder";
        ask(*engine);
        ASSERT_TRUE(waitUntil([&] { return tokens() == 10; })) << tokens();
        appendTo(logs + "/s1.jsonl", claudeReply("m2", 5, now));
        ASSERT_TRUE(waitUntil([&] { return tokens() == 15; })) << "the new folder is not watched";
        engine->stop(true);
        engine->sync();
    }
}

// The full scan reads several files at once; what it counts must not depend on
// that. The same tree, read file after file by a second engine, gives the same
// ledger, cursors, live sessions and file ids, also after a replaced file, a
// grown file and a file that vanished.
TEST_F(AgentEngineTest, ScanningSeveralFilesAtOnceCountsLikeOneAfterAnother) {
    // Streamed replies repeat a message id across files with growing counts, so
    // which copy is seen first matters to the totals.
    auto writeTree = [&](int round) {
        for (int f = 0; f < 14; ++f) {
            std::string text;
            for (int k = 0; k < 30; ++k) {
                const std::string id = "m" + std::to_string((f * 7 + k) % 23);
                text += claudeReply(id, 10 + f * 3 + k + round, now - 3600 + f * 60 + k,
                                    k % 9 == 8 ? "\"end_turn\"" : "null");
            }
            appendTo(logs + QStringLiteral("/p%1/s%2.jsonl").arg(f % 3).arg(f), text);
        }
    };
    writeTree(0);
    QTemporaryDir otherCache;
    AgentEngine serial(home, otherCache.filePath(QStringLiteral("usage.bin")));
    serial.sync([&] {
        serial.agents = engine->agents;
        serial.running = true;
        serial.resolveRoots();
    });
    auto scanBoth = [&] {
        engine->sync([&] {
            std::set<std::string> seen;
            EXPECT_TRUE(engine->scanLogFiles(true, seen));
        });
        serial.sync([&] {
            for (const auto& [agent, root] : serial.roots)
                for (const std::string& path : serial.logFiles(root, agent))
                    serial.process(path, agent, true);
        });
        engine->sync([&] {
            serial.sync([&] {
                const AgentSet all{AgentKinds::all.begin(), AgentKinds::all.end()};
                EXPECT_EQ(engine->ledger.rows(all), serial.ledger.rows(all));
                EXPECT_EQ(engine->ledger.entryCount(), serial.ledger.entryCount());
                EXPECT_EQ(engine->cursors, serial.cursors);
                EXPECT_EQ(engine->live, serial.live);
                EXPECT_EQ(engine->nextFileID, serial.nextFileID);
            });
        });
    };
    scanBoth();
    EXPECT_GT(inputTotal(), 0);
    // Replaced under the same name, grown, and gone.
    QFile::remove(logs + QStringLiteral("/p1/s4.jsonl"));
    appendTo(logs + QStringLiteral("/p1/s4.jsonl"), claudeReply("m5", 999, now - 30));
    appendTo(logs + QStringLiteral("/p2/s5.jsonl"), claudeReply("m6", 500, now - 20));
    QFile::remove(logs + QStringLiteral("/p0/s6.jsonl"));
    scanBoth();
}

namespace {

// Every entry of a folder with its size and modification time.
/// Each file's name, size, time and content (an index written through a mapping keeps
/// its time: only its bytes tell).
QStringList listing(const QString& folder) {
    QStringList out;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile file(f.filePath());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(f.fileName())
                   .arg(f.size())
                   .arg(f.lastModified().toMSecsSinceEpoch())
                   .arg(QString::fromLatin1(
                       QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    }
    return out;
}

void backdate(const QString& folder) {
    const struct timespec past[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        ::utimensat(AT_FDCWD, QFile::encodeName(f.filePath()).constData(), past, 0);
}

}  // namespace

// An OpenCode database in WAL mode, idle with its writer gone or still
// attached: read once, and the folder looks exactly as before; a new message
// is read at its change.
TEST_F(AgentEngineTest, AnIdleOpenCodeDatabaseIsReadOnceAndLeftAsItWas) {
    const QString folder = home + QStringLiteral("/.local/share/opencode");
    QDir().mkpath(folder);
    for (const bool writerAttached : {false, true}) {
        SCOPED_TRACE(writerAttached ? "writer attached" : "writer gone");
        const QString path = folder + QStringLiteral("/opencode.db");
        QFile::remove(path);
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
        const auto message = [&](const std::string& id, int input, int later = 0) {
            const std::string ms = std::to_string(int64_t(now * 1000) + later);
            return "INSERT INTO message VALUES('" + id + "','s1'," + ms + "," + ms +
                   ",'{\"role\":\"assistant\",\"modelID\":\"claude-sonnet-4-5\",\"tokens\":{\"input\":" +
                   std::to_string(input) + "}}');";
        };
        const std::string schema =
            "PRAGMA journal_mode=WAL;CREATE TABLE session(id TEXT, directory TEXT);"
            "CREATE TABLE message(id TEXT, session_id TEXT, time_created INTEGER, time_updated INTEGER, "
            "data TEXT);INSERT INTO session VALUES('s1','/w/app');" +
            message("a1", 7);
        ASSERT_EQ(sqlite3_exec(writer, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        if (!writerAttached) {
            sqlite3_close(writer);
            writer = nullptr;
            ASSERT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        } else {
            ASSERT_TRUE(QFile::exists(path + QStringLiteral("-shm")));
        }
        backdate(folder);
        const QStringList before = listing(folder);

        engine.reset();
        engine = std::make_unique<AgentEngine>(home, archive);
        std::optional<AgentSnapshot> latest;
        engine->onSnapshot = [&](AgentSnapshot s, std::vector<FinishedTurn>) { latest = std::move(s); };
        engine->start({AgentKind::claude, AgentKind::opencode});
        auto tokens = [&](AgentKind agent) {
            int64_t total = 0;
            if (latest)
                for (const auto& row : latest->rows)
                    if (row.agent == agent) total += row.totals.tokens.input;
            return total;
        };
        ASSERT_TRUE(waitUntil([&] { return tokens(AgentKind::opencode) == 7; }));
        // Whatever the read itself stirred in the folder has been through the
        // watch by the time a later log append is counted.
        const QString log = logs + QStringLiteral("/s%1.jsonl").arg(writerAttached);
        appendTo(log, claudeReply("m1", 10, now));
        ASSERT_TRUE(waitUntil([&] { return tokens(AgentKind::claude) == 10; }));
        appendTo(log, claudeReply("m2", 5, now));
        ASSERT_TRUE(waitUntil([&] { return tokens(AgentKind::claude) == 15; }));
        int64_t openings = 0;
        engine->sync([&] { openings = engine->openCodeOpenings(); });
        EXPECT_EQ(openings, 1);
        EXPECT_EQ(listing(folder), before);

        if (writer) {
            ASSERT_EQ(sqlite3_exec(writer, message("a2", 3, 1000).c_str(), nullptr, nullptr, nullptr),
                      SQLITE_OK);
            ASSERT_TRUE(waitUntil([&] { return tokens(AgentKind::opencode) == 10; }));
            sqlite3_close(writer);
        }
        engine->stop(true);
        engine->sync();
        QFile::remove(log);
    }
}

TEST_F(AgentEngineTest, FoldersOfUntypedDirectoryEntriesAreFound) {
    QDir().mkpath(logs + QStringLiteral("/sub"));
    appendTo(logs + QStringLiteral("/file.jsonl"), "{}\n");
    QFile::link(logs + QStringLiteral("/sub"), logs + QStringLiteral("/link"));
    const struct {
        const char* name;
        unsigned char type;
        bool folder;
    } cases[] = {
        {"sub", DT_UNKNOWN, true}, {"file.jsonl", DT_UNKNOWN, false}, {"link", DT_UNKNOWN, false},
        {"sub", DT_DIR, true},     {"link", DT_LNK, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentEngine::isFolderEntry((logs + "/" + c.name).toStdString(), c.type), c.folder)
            << c.name << " " << int(c.type);
}
