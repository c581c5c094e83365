// A headless check of the coding-agent usage engine: scans the logs under a
// home folder (default: the user's) and prints the daily totals per agent and
// model as JSON, so the engine's figures can be compared with other counts.
// Not part of the application. Usage: bench_agent_usage_scan [home folder]
#include "Features/Tools/Agents/AgentEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace quillmar;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString home = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::homePath();
    QTemporaryDir scratch;  // the archive of this run only; the logs are never written
    AgentEngine engine(home, scratch.filePath(QStringLiteral("usage.bin")));
    Json days = Json::array();
    int64_t bytes = 0;
    engine.sync([&] {
        engine.agents = {AgentKinds::all.begin(), AgentKinds::all.end()};
        engine.resolveRoots();
        engine.fullScan(true);
        bytes = engine.scannedBytes;
        for (const UsageRow& row : engine.ledger.rows(engine.agents)) {
            const QString day =
                QDateTime::fromMSecsSinceEpoch(int64_t(row.day * 1000)).date().toString(Qt::ISODate);
            days.push_back(Json{{"day", day.toStdString()},
                                {"agent", AgentKinds::rawValue(row.agent)},
                                {"model", row.model},
                                {"project", row.project},
                                {"input", row.totals.tokens.input},
                                {"output", row.totals.tokens.output},
                                {"cacheRead", row.totals.tokens.cacheRead},
                                {"cacheWrite", row.totals.tokens.cacheWrite},
                                {"cacheWrite1h", row.totals.tokens.cacheWrite1h},
                                {"requests", row.totals.requests},
                                {"unpriced", row.totals.unpriced},
                                {"cost", row.totals.cost}});
        }
    });
    // Merge projects: one entry per day, agent and model.
    Json merged = Json::array();
    std::map<std::tuple<std::string, std::string, std::string>, size_t> index;
    for (const Json& d : days) {
        const auto key = std::make_tuple(d["day"].get<std::string>(), d["agent"].get<std::string>(),
                                         d["model"].get<std::string>());
        const auto it = index.find(key);
        if (it == index.end()) {
            index.emplace(key, merged.size());
            Json copy = d;
            copy.erase("project");
            merged.push_back(copy);
            continue;
        }
        Json& m = merged[it->second];
        for (const char* field :
             {"input", "output", "cacheRead", "cacheWrite", "cacheWrite1h", "requests", "unpriced"})
            m[field] = m[field].get<int64_t>() + d[field].get<int64_t>();
        m["cost"] = m["cost"].get<double>() + d["cost"].get<double>();
    }
    std::sort(merged.begin(), merged.end(), [](const Json& a, const Json& b) {
        return std::tie(a["day"], a["agent"], a["model"]) < std::tie(b["day"], b["agent"], b["model"]);
    });
    const Json out{{"home", home.toStdString()}, {"scannedBytes", bytes}, {"days", merged}};
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}
