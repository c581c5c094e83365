#include "Platform/Audio/SoundServerWatch.h"

#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

using Platform::SoundServerWatch;

QProcessEnvironment environment(std::initializer_list<std::pair<QString, QString>> values) {
    QProcessEnvironment env;
    for (const auto& [key, value] : values) env.insert(key, value);
    return env;
}

// The socket is looked for where libpulse connects: the server named (its local sockets only), else
// the runtime folder the session's server uses.
TEST(SoundServerWatch, LooksForTheSocketWhereTheClientLibraryConnects) {
    struct Case {
        QProcessEnvironment env;
        QStringList paths;
    };
    const std::vector<Case> cases{
        {environment({{u"XDG_RUNTIME_DIR"_s, u"/run/user/7"_s}}), {u"/run/user/7/pulse/native"_s}},
        {environment({{u"XDG_RUNTIME_DIR"_s, u"/run/user/7"_s}, {u"PULSE_RUNTIME_PATH"_s, u"/tmp/p"_s}}),
         {u"/tmp/p/native"_s}},
        {environment(
             {{u"XDG_RUNTIME_DIR"_s, u"/run/user/7"_s}, {u"PULSE_SERVER"_s, u"unix:/tmp/s/native"_s}}),
         {u"/tmp/s/native"_s}},
        {environment({{u"PULSE_SERVER"_s, u"{abc}unix:/a/native tcp:host:4713 /b/sock"_s}}),
         {u"/a/native"_s, u"/b/sock"_s}},
        // A server on the network has no socket here to watch: only the retries reach it.
        {environment({{u"XDG_RUNTIME_DIR"_s, u"/run/user/7"_s}, {u"PULSE_SERVER"_s, u"tcp:host"_s}}), {}},
        {environment({}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundServerWatch::socketPaths(c.env), c.paths)
            << c.env.toStringList().join(u' ').toStdString();
}

// A server that starts later is tried as soon as its socket appears, also in a folder that did not
// exist yet; retries without a socket wait longer each time; once it answered the watch stops.
TEST(SoundServerWatch, TriesAsSoonAsTheSocketAppearsAndStopsOnceJoined) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    std::atomic<int> attempts = 0;
    std::atomic<bool> answers = false;
    SoundServerWatch watch([&] { return ++attempts, answers.load(); },
                           environment({{u"XDG_RUNTIME_DIR"_s, runtime.path()}}));
    QSignalSpy joined(&watch, &SoundServerWatch::joined);
    // The first retry comes after a second, then each waits twice as long.
    ASSERT_TRUE(test::waitUntil([&] { return attempts >= 1; }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return watch.retryMs() == 2 * SoundServerWatch::kFirstRetryMs; }));
    const int before = attempts;
    ASSERT_TRUE(QDir(runtime.path()).mkdir(u"pulse"_s));
    answers = true;
    QFile socket(runtime.filePath(u"pulse/native"_s));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    // Well before the next retry would be due (two seconds).
    EXPECT_TRUE(test::waitUntil([&] { return joined.count() == 1; }, 1500))
        << "the new socket was not tried at once";
    EXPECT_GT(attempts, before);
    EXPECT_FALSE(watch.isWaiting());
}

}  // namespace
}  // namespace quillmar
