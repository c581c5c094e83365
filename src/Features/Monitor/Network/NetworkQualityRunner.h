#pragma once

#include "Features/Monitor/Network/SpeedTest.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quillmar {

/// One run of the measuring program: started in a pseudo-terminal on a thread
/// of its own, its live lines parsed as progress, its JSON summary read from a
/// private file when it ends, and stopped by a watchdog when it runs too long.
/// Held by shared pointer: a running thread keeps its own reference.
class NetworkQualityRunner : public std::enable_shared_from_this<NetworkQualityRunner> {
public:
    struct Options {
        QString tool;    ///< the measuring program
        QString server;  ///< handed to the program as QUILLMAR_SPEEDTEST_SERVER
        int watchdogMs = 45'000;
    };

    explicit NetworkQualityRunner(Options options);

    /// Runs on a new detached thread, which holds the runner until it ends; both
    /// handlers are called on that thread, `completion` exactly once.
    void run(std::function<void(NetworkQualityParser::Progress)> progress,
             std::function<void(SpeedTest::Outcome)> completion);
    /// Marks the run cancelled and stops the program.
    void cancel();
    /// Returns once the thread of `run` has delivered its outcome (at once when
    /// none was started).
    void wait();

    /// The run itself, on the calling thread.
    SpeedTest::Outcome execute(const std::function<void(NetworkQualityParser::Progress)>& progress);

private:
    Options m_options;
    std::mutex m_lock;
    pid_t m_process = 0;
    bool m_cancelled = false;
    bool m_running = false;
    std::condition_variable m_ended;
};

}  // namespace quillmar
