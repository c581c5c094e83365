// The maintenance tools' file walks beside the command-line tools people use for
// the same job, on one generated tree (2 GB by default; QUILLMAR_BENCH_TREE_MB
// sets another size): the duplicate finder beside jdupes -r and fdupes -r, and
// the cleaner's measure beside du and gdu. Every tool runs as a process of its
// own, three times, with the tree in the page cache; the table gives the median
// wall time, the peak memory and whether the answer matches.
#include "Features/AppUpdates/Shared/AppsFiles.h"
#include "Features/AppUpdates/Shared/DuplicateFinder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>

extern char** environ;

using namespace quillmar;

namespace {

using Groups = std::set<std::set<std::string>>;

/// Files of 256 KB to 8 MB: a fifth copied once to three times elsewhere, some
/// of the same size differing only in their last byte.
void makeTree(const QString& root, qint64 budget) {
    std::mt19937_64 random(47);
    qint64 written = 0;
    int n = 0;
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        written += bytes.size();
    };
    while (written < budget) {
        const qint64 size = 256 * 1024 + qint64(random() % (8 * 1024 * 1024 - 256 * 1024));
        QByteArray bytes(size, Qt::Uninitialized);
        auto* words = reinterpret_cast<uint64_t*>(bytes.data());
        for (qint64 i = 0; i < size / 8; ++i) words[i] = random();
        const QString base = root + QStringLiteral("/d%1/f%2.bin").arg(n % 37).arg(n);
        write(base, bytes);
        if (n % 5 == 0)
            for (int copy = 1; copy <= 1 + n % 3; ++copy)
                write(root + QStringLiteral("/copies%1/f%2-%3.bin").arg(copy).arg(n).arg(copy), bytes);
        if (n % 7 == 0) {
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x55);
            write(root + QStringLiteral("/near/f%1.bin").arg(n), bytes);
        }
        ++n;
    }
}

struct Run {
    double seconds = 0;
    long peakKB = 0;
    std::string out;
    /// For our own runs: the time of the work itself, without loading the program.
    double workSeconds = 0;
};

/// Runs the program, its standard output captured, timed and with its peak
/// memory. GNU time reads the peak: a spawned child would carry this
/// process's own peak across its exec.
Run run(std::vector<std::string> argv) {
    static const std::string peakFile = QDir::tempPath().toStdString() + "/quillmar-bench-peak";
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return {};
    }
    ::close(pipefd[1]);
    Run r;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipefd[0], buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, size_t(got));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (FILE* f = std::fopen(peakFile.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &r.peakKB) != 1) r.peakKB = 0;
        std::fclose(f);
    }
    if (r.out.rfind("# ", 0) == 0) {
        const size_t end = r.out.find('\n');
        r.workSeconds = std::strtod(r.out.c_str() + 2, nullptr);
        r.out.erase(0, end + 1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

/// The median of three runs (the output of the last).
Run median(const std::vector<std::string>& argv) {
    std::vector<Run> runs{run(argv), run(argv), run(argv)};
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[1];
}

/// Groups as jdupes and fdupes print them: paths one a line, a blank line after each group.
Groups parseGroups(const std::string& out) {
    Groups groups;
    std::set<std::string> current;
    size_t from = 0;
    while (from <= out.size()) {
        const size_t end = std::min(out.find('\n', from), out.size());
        const std::string line = out.substr(from, end - from);
        if (line.empty()) {
            if (!current.empty()) groups.insert(current);
            current.clear();
        } else {
            current.insert(line);
        }
        from = end + 1;
    }
    if (!current.empty()) groups.insert(current);
    return groups;
}

int finder(const QString& root) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<DuplicateFinder::Candidate> candidates;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isSymLink()) candidates.push_back({info.absoluteFilePath(), info.size()});
    }
    const auto groups = DuplicateFinder::groups(candidates);
    std::printf("# %.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (const auto& group : groups) {
        for (int i : group) std::printf("%s\n", qPrintable(candidates[size_t(i)].path));
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--finder") return finder(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--measure") {
        const auto start = std::chrono::steady_clock::now();
        const qint64 bytes = DiskUsage::size(QString::fromLocal8Bit(argv[2]));
        std::printf("# %.3f\n%lld\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    static_cast<long long>(bytes));
        return 0;
    }
    const qint64 mb = qEnvironmentVariableIntValue("QUILLMAR_BENCH_TREE_MB") > 0
                          ? qEnvironmentVariableIntValue("QUILLMAR_BENCH_TREE_MB")
                          : 2048;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillmar-bench-XXXXXX"));
    const std::string root = dir.path().toStdString();
    makeTree(dir.path(), mb * 1000 * 1000);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    // Warm the page cache so every tool reads the same memory.
    run({"du", "-s", root});
    run({"fdupes", "-r", "-q", root});

    std::printf("Tree: %lld MB of generated files\n\n", static_cast<long long>(mb));
    std::printf(
        "| duplicate finder | median time (s) | of it, the search (s) | peak memory (MB) | groups | same "
        "groups as "
        "ours |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const Run ours = median({self, "--finder", root});
    const Groups ourGroups = parseGroups(ours.out);
    const auto row = [&](const char* name, const Run& r, const Groups& g) {
        std::printf("| %s | %.2f | %s | %.1f | %zu | %s |\n", name, r.seconds,
                    r.workSeconds > 0 ? QByteArray::number(r.workSeconds, 'f', 2).constData() : "",
                    double(r.peakKB) / 1024, g.size(), g == ourGroups ? "yes" : "no");
    };
    row("Quillmar (size, then each size read once side by side)", ours, ourGroups);
    const Run jdupes = median({"jdupes", "-r", "-q", root});
    row("jdupes -r", jdupes, parseGroups(jdupes.out));
    const Run fdupes = median({"fdupes", "-r", "-q", root});
    row("fdupes -r", fdupes, parseGroups(fdupes.out));

    std::printf("\n| measure | median time (s) | peak memory (MB) | bytes |\n|---|---|---|---|\n");
    const Run measured = median({self, "--measure", root});
    const auto firstNumber = [](const std::string& out) { return std::strtoll(out.c_str(), nullptr, 10); };
    std::printf("| Quillmar (allocated, hard links once; the walk itself %.2f s) | %.2f | %.1f | %lld |\n",
                measured.workSeconds, measured.seconds, double(measured.peakKB) / 1024,
                firstNumber(measured.out));
    const Run du = median({"du", "-s", "-B1", root});
    std::printf("| du -s -B1 | %.2f | %.1f | %lld |\n", du.seconds, double(du.peakKB) / 1024,
                firstNumber(du.out));
    const Run duApparent = median({"du", "-sb", root});
    std::printf("| du -sb (apparent lengths) | %.2f | %.1f | %lld |\n", duApparent.seconds,
                double(duApparent.peakKB) / 1024, firstNumber(duApparent.out));
    const Run gdu = median({"gdu", "-n", "-p", "-s", "--no-prefix", root});
    std::printf("| gdu -nps --no-prefix | %.2f | %.1f | %lld |\n", gdu.seconds, double(gdu.peakKB) / 1024,
                firstNumber(gdu.out));
    return 0;
}
