// Reading the coding assistants' logs: a synthetic log tree of a chosen size in
// the four tools' formats (QUILLMAR_AGENT_LOG_MB, default 1024), then
//  - the raw read rate of the same files (`cat` to /dev/null),
//  - a cold full scan (fresh engine, warm page cache) in MB/s,
//  - an incremental pass after 1 MB was appended to one log (read from its
//    cursor, snapshot built), as the change watch runs it.
#include "Features/Tools/Agents/AgentEngine.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>

using namespace quillmar;

namespace {

struct Tree {
    QTemporaryDir dir;
    std::vector<std::string> files;
    int64_t bytes = 0;
    std::string appendTarget;
};

std::string iso(double t) {
    return QDateTime::fromMSecsSinceEpoch(int64_t(t * 1000), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

// Filler that looks like tool output: long, with escaped quotes and braces in strings.
std::string filler(std::mt19937& rng, size_t n) {
    static const char* words[] = {"const",  "auto",  "\\\"path\\\"", "{",   "}",
                                  "return", "value", "\\n",          "for", "if"};
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 10];
        s += ' ';
    }
    return s;
}

std::string claudeLines(std::mt19937& rng, double t, int& seq) {
    const std::string id = "msg_" + std::to_string(++seq);
    std::string out =
        R"({"parentUuid":"p","isSidechain":false,"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":")" +
        filler(rng, 1500 + rng() % 3000) + R"("}]},"timestamp":")" + iso(t) +
        R"(","cwd":"/home/u/src/app","sessionId":"s)" + std::to_string(seq % 7) + "\"}\n";
    out += R"({"type":"assistant","message":{"id":")" + id +
           R"(","model":"claude-sonnet-4-5-20250929","content":[{"type":"text","text":")" + filler(rng, 400) +
           R"("}],"stop_reason":null,"usage":{"input_tokens":)" + std::to_string(rng() % 5000) +
           R"(,"cache_creation_input_tokens":)" + std::to_string(rng() % 2000) +
           R"(,"cache_read_input_tokens":)" + std::to_string(rng() % 90000) + R"(,"output_tokens":)" +
           std::to_string(rng() % 900) + R"(}},"requestId":"req_)" + std::to_string(seq) +
           R"(","timestamp":")" + iso(t + 1) + R"(","cwd":"/home/u/src/app","sessionId":"s)" +
           std::to_string(seq % 7) + "\"}\n";
    return out;
}

std::string codexLines(std::mt19937& rng, double t, int64_t& total) {
    const int64_t step = 1000 + rng() % 9000;
    total += step;
    std::string out = R"({"timestamp":")" + iso(t) +
                      R"(","type":"response_item","payload":{"type":"message","content":")" +
                      filler(rng, 2000) + "\"}}\n";
    out +=
        R"({"timestamp":")" + iso(t) +
        R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":)" +
        std::to_string(total) + R"(},"last_token_usage":{"input_tokens":)" + std::to_string(step) +
        R"(,"cached_input_tokens":)" + std::to_string(step / 2) +
        R"(,"output_tokens":300}},"rate_limits":{"primary":{"used_percent":12.0,"window_minutes":300,"resets_at":1900000000}}}})"
        "\n";
    return out;
}

std::string copilotLines(std::mt19937& rng, double t, int& seq) {
    std::string out = R"({"type":"assistant.message","timestamp":")" + iso(t) + R"(","id":"e)" +
                      std::to_string(++seq) + R"(","data":{"model":"gpt-5","content":")" + filler(rng, 2500) +
                      "\"}}\n";
    const int shutdown = ++seq;
    out += R"({"type":"session.shutdown","timestamp":")" + iso(t) + R"(","id":"e)" +
           std::to_string(shutdown) + R"(","data":{"modelMetrics":{"gpt-5":{"usage":{"inputTokens":)" +
           std::to_string(shutdown * 100) + R"(,"outputTokens":)" + std::to_string(shutdown * 10) + "}}}}}\n";
    return out;
}

Tree& tree() {
    static Tree* t = [] {
        auto* tree = new Tree;
        const int64_t target =
            int64_t(qEnvironmentVariableIntValue("QUILLMAR_AGENT_LOG_MB") ?: 1024) * 1024 * 1024;
        const std::string home = tree->dir.path().toStdString();
        std::mt19937 rng(7);
        const double now = agentNow();
        const int64_t perFile = 4 * 1024 * 1024;
        int file = 0, seq = 0;
        while (tree->bytes < target) {
            const int kind = file % 10;  // 6 Claude, 3 Codex, 1 Copilot
            std::string path;
            if (kind < 6)
                path = home + "/.claude/projects/-home-u-src-p" + std::to_string(file % 40) + "/" +
                       std::to_string(file) + ".jsonl";
            else if (kind < 9)
                path = home + "/.codex/sessions/2026/01/0" + std::to_string(1 + file % 9) + "/rollout-" +
                       std::to_string(file) + ".jsonl";
            else
                path = home + "/.copilot/session-state/s" + std::to_string(file) + "/events.jsonl";
            QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
            std::ofstream out(path, std::ios::binary);
            int64_t written = 0, codexTotal = 0;
            double t = now - 20 * 86400 + file * 60.0;
            if (kind >= 6 && kind < 9) {
                const std::string meta = R"({"timestamp":")" + iso(t) +
                                         R"(","type":"session_meta","payload":{"id":"x)" +
                                         std::to_string(file) +
                                         R"(","cwd":"/home/u/src/tool"}})"
                                         "\n";
                out << meta;
                written += int64_t(meta.size());
            }
            while (written < perFile) {
                const std::string chunk = kind < 6   ? claudeLines(rng, t, seq)
                                          : kind < 9 ? codexLines(rng, t, codexTotal)
                                                     : copilotLines(rng, t, seq);
                out << chunk;
                written += int64_t(chunk.size());
                t += 2;
            }
            tree->bytes += written;
            tree->files.push_back(path);
            if (kind == 0) tree->appendTarget = path;
            ++file;
        }
        // A small OpenCode database beside the logs.
        const std::string db = home + "/.local/share/opencode/opencode.db";
        QDir().mkpath(QString::fromStdString(home + "/.local/share/opencode"));
        sqlite3* handle = nullptr;
        sqlite3_open(db.c_str(), &handle);
        std::string sql =
            "CREATE TABLE session(id TEXT, directory TEXT, parent_id TEXT);"
            "CREATE TABLE message(id TEXT, session_id TEXT, time_created INTEGER, time_updated INTEGER, data "
            "TEXT);"
            "INSERT INTO session VALUES('s','/home/u/src/web',NULL);BEGIN;";
        for (int i = 0; i < 5000; ++i) {
            const int64_t ms = int64_t((now - 86400 + i) * 1000);
            sql +=
                "INSERT INTO message VALUES('m" + std::to_string(i) + "','s'," + std::to_string(ms) + "," +
                std::to_string(ms) +
                R"(,'{"role":"assistant","modelID":"claude-sonnet-4-5","tokens":{"input":100,"output":20,"cache":{"read":900,"write":0}}}');)";
        }
        sql += "COMMIT;";
        sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        std::fprintf(stderr, "generated %zu log files, %.0f MB\n", tree->files.size(),
                     double(tree->bytes) / 1048576.0);
        return tree;
    }();
    return *t;
}

void BM_RawReadCat(benchmark::State& state) {
    Tree& t = tree();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < t.files.size(); i += 200) {
            QStringList args;
            for (size_t k = i; k < std::min(t.files.size(), i + 200); ++k)
                args << QString::fromStdString(t.files[k]);
            QProcess cat;
            cat.setStandardOutputFile(QProcess::nullDevice());
            cat.start(QStringLiteral("/bin/cat"), args);
            cat.waitForFinished(-1);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * t.bytes);
}
BENCHMARK(BM_RawReadCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColdFullScan(benchmark::State& state) {
    Tree& t = tree();
    int64_t usage = 0;
    double saveSeconds = 0, writeSeconds = 0, databaseSeconds = 0;
    for (auto _ : state) {
        QTemporaryDir cache;
        AgentEngine engine(t.dir.path(), cache.filePath(QStringLiteral("usage.bin")));
        double seconds = 0;
        engine.sync([&] {
            engine.agents = {AgentKinds::all.begin(), AgentKinds::all.end()};
            engine.resolveRoots();
            // The reading part of a full scan: list every root, read every log.
            QElapsedTimer timer;
            timer.start();
            std::set<std::string> seen;
            engine.scanLogFiles(true, seen);
            seconds = double(timer.nsecsElapsed()) / 1e9;
            usage = int64_t(engine.ledger.entryCount());
            // The rest of the scan, reported apart: the database, the archive's
            // state taken on the scan's path, and its write (which waits for the disk).
            timer.restart();
            engine.readOpenCodeDatabase(true);
            databaseSeconds = double(timer.nsecsElapsed()) / 1e9;
            timer.restart();
            engine.saveArchiveInBackground();
            saveSeconds = double(timer.nsecsElapsed()) / 1e9;
            timer.restart();
            engine.waitForArchiveWrites();
            writeSeconds = double(timer.nsecsElapsed()) / 1e9;
        });
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * t.bytes);
    state.counters["records"] = double(usage);
    state.counters["database_ms"] = databaseSeconds * 1000;
    state.counters["archive_save_ms"] = saveSeconds * 1000;
    state.counters["archive_write_ms"] = writeSeconds * 1000;
}
BENCHMARK(BM_ColdFullScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IncrementalRescanAfter1MB(benchmark::State& state) {
    Tree& t = tree();
    QTemporaryDir cache;
    AgentEngine engine(t.dir.path(), cache.filePath(QStringLiteral("usage.bin")));
    engine.sync([&] {
        engine.agents = {AgentKinds::all.begin(), AgentKinds::all.end()};
        engine.resolveRoots();
        engine.fullScan(true);
        // The scan's archive write runs on its own thread; let it finish first.
        engine.waitForArchiveWrites();
    });
    std::mt19937 rng(11);
    int seq = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream out(t.appendTarget, std::ios::app | std::ios::binary);
            int64_t written = 0;
            while (written < 1024 * 1024) {
                const std::string chunk = claudeLines(rng, agentNow(), seq);
                out << chunk;
                written += int64_t(chunk.size());
            }
        }
        state.ResumeTiming();
        double seconds = 0;
        engine.sync([&] {
            // What the change watch does for the appended log: read it from its
            // cursor, then build the snapshot it publishes.
            QElapsedTimer timer;
            timer.start();
            engine.process(t.appendTarget, AgentKind::claude, false);
            benchmark::DoNotOptimize(engine.makeSnapshot(agentNow()));
            seconds = double(timer.nsecsElapsed()) / 1e9;
        });
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_IncrementalRescanAfter1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
