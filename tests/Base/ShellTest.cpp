#include "Base/Shell.h"
#include "Platform/Scripting/HostScripting.h"
#include "Platform/Scripting/SimScripting.h"
#include "support/QuillmarTest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/wait.h>
#include <cerrno>
#include <csignal>

using namespace quillmar;

namespace {

const QString kSh = QStringLiteral("/bin/sh");

Shell::Result sh(const QString& script, double timeout = 5.0) {
    return Shell::runBlocking(kSh, {QStringLiteral("-c"), script}, std::nullopt, timeout);
}

// Gone, or dead and waiting for whoever adopted it to collect it.
bool processGone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

// The pids a test script printed first, one word each.
QList<pid_t> pidsIn(const QString& output) {
    QList<pid_t> pids;
    for (const QString& word : output.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        pids.append(pid_t(word.toInt()));
    return pids;
}

void expectReaped(pid_t child) {
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), -1) << "the runner left its child unreaped";
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace

class ShellTest : public test::QuillmarTest {};

TEST_F(ShellTest, LargeStandardErrorBeforeAnyOutputCompletes) {
    // Far more than a pipe holds: the run must drain stderr while stdout is still empty.
    const auto result = sh(QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' e >&2; echo done"));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, QStringLiteral("done\n"));
    EXPECT_EQ(result.error.size(), 1000000);
    EXPECT_FALSE(result.truncated);
}

TEST_F(ShellTest, StatusAndUndecodableOutputComeBackAsTheyAre) {
    const auto result = sh(QStringLiteral("printf '\\377ok'; printf ' warn ' >&2; exit 3"));
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.output, QString(QChar::ReplacementCharacter) + QStringLiteral("ok"));
    EXPECT_EQ(result.error, QStringLiteral(" warn "));  // not trimmed
}

TEST_F(ShellTest, RunEndingBeforeItsTimeOutIsNeverSignalled) {
    const auto result = sh(QStringLiteral("trap 'echo TERM; exit 7' TERM; sleep 0.1; echo done"), 0.6);
    EXPECT_EQ(result.output, QStringLiteral("done\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
}

TEST_F(ShellTest, EnvironmentEntriesWinAndTheRestIsInherited) {
    const QByteArray oldLang = qgetenv("LANG");
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("QUILLMAR_SHELL_PROBE", "kept");
    const auto result =
        Shell::runBlocking(QStringLiteral("/usr/bin/env"), {},
                           Shell::Environment{{QStringLiteral("LANG"), QStringLiteral("C")}}, 5);
    const auto inherited = Shell::runBlocking(QStringLiteral("/usr/bin/env"), {}, std::nullopt, 5);
    qunsetenv("QUILLMAR_SHELL_PROBE");
    oldLang.isNull() ? qunsetenv("LANG") : qputenv("LANG", oldLang);

    const QStringList lines = result.output.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("LANG=C")));
    EXPECT_FALSE(lines.contains(QStringLiteral("LANG=de_DE.UTF-8")));
    EXPECT_TRUE(lines.contains(QStringLiteral("QUILLMAR_SHELL_PROBE=kept")));
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("PATH="); }));
    EXPECT_TRUE(inherited.output.split(u'\n').contains(QStringLiteral("LANG=de_DE.UTF-8")));
}

TEST_F(ShellTest, UnstartableExecutablesFailWithAReason) {
    QFile plain(root() + QStringLiteral("/not-executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho hi\n");
    plain.close();
    for (const QString& path : {root() + QStringLiteral("/missing"), root(), plain.fileName(), QString()}) {
        const auto result = Shell::runBlocking(path, {QStringLiteral("x")}, std::nullopt, 1);
        EXPECT_EQ(result.status, -1) << path.toStdString();
        EXPECT_TRUE(result.output.isEmpty());
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_FALSE(result.succeeded());
    }
}

TEST_F(ShellTest, TimeOutKillsAGroupThatIgnoresTerm) {
    QElapsedTimer clock;
    clock.start();
    const auto result = sh(QStringLiteral("trap '' TERM; sleep 30 & echo $$ $!; wait; echo survived"), 0.3);
    const double elapsed = clock.elapsed() / 1000.0;

    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_FALSE(result.output.contains(QStringLiteral("survived")));
    EXPECT_GE(elapsed, 0.3 + Shell::kTerminationGrace - 0.05);
    EXPECT_LT(elapsed, 0.3 + Shell::kTerminationGrace + 1.5);
    const auto pids = pidsIn(result.output);
    ASSERT_EQ(pids.size(), 2);
    expectReaped(pids[0]);
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pids[1]); }, 2000)) << "the grandchild survived";
}

TEST_F(ShellTest, TimeOutEndsAGrandchildHoldingTheOutput) {
    QElapsedTimer clock;
    clock.start();
    const auto result = sh(QStringLiteral("sleep 30 & echo $$ $!; wait"), 0.3);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, SIGTERM);
    EXPECT_LT(clock.elapsed() / 1000.0, 0.3 + Shell::kTerminationGrace + 1.5);
    const auto pids = pidsIn(result.output);
    ASSERT_EQ(pids.size(), 2);
    expectReaped(pids[0]);
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pids[1]); }, 2000));
}

TEST_F(ShellTest, AnEscapedHolderOfTheOutputDoesNotHangTheRun) {
    // The grandchild makes its own session, out of reach of the group signals,
    // and keeps the output pipe open.
    QElapsedTimer clock;
    clock.start();
    const auto result = sh(QStringLiteral("setsid sleep 30 & echo $!; wait"), 0.3);
    EXPECT_TRUE(result.timedOut);
    EXPECT_LT(clock.elapsed() / 1000.0, 0.3 + Shell::kTerminationGrace + 1.5);
    const auto pids = pidsIn(result.output);
    ASSERT_EQ(pids.size(), 1);
    ::kill(pids[0], SIGKILL);
}

TEST_F(ShellTest, KeptLeftoversOfALauncherAreNotSignalled) {
    QElapsedTimer clock;
    clock.start();
    const auto result = Shell::runBlocking(kSh, {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!")},
                                           std::nullopt, 10, Shell::Leftovers::Keep);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(clock.elapsed() / 1000.0, Shell::kTerminationGrace + 1.5);  // not the whole time-out
    const auto pids = pidsIn(result.output);
    ASSERT_EQ(pids.size(), 1);
    EXPECT_FALSE(processGone(pids[0]));
    ::kill(pids[0], SIGKILL);
}

TEST_F(ShellTest, OutputBeyondTheCapIsDrainedAndDropped) {
    const auto result =
        // A generous limit: pushing 19 MB through an unoptimised build on a busy machine takes seconds.
        sh(QStringLiteral("head -c %1 /dev/zero; echo end >&2").arg(Shell::kOutputCap + 3000000), 120);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.output.size(), Shell::kOutputCap);
    EXPECT_EQ(result.error, QStringLiteral("end\n"));
}

TEST_F(ShellTest, AsynchronousRunContinuesOnTheMainThread) {
    QObject context;
    std::optional<Shell::Result> got;
    bool onMain = false;
    Shell::run(QStringLiteral("/bin/echo"), {QStringLiteral("a b"), QStringLiteral("$HOME;")}, std::nullopt,
               5)
        .then(&context, [&](const Shell::Result& result) {
            onMain = QThread::currentThread() == context.thread();
            got = result;
        });
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(got->output, QStringLiteral("a b $HOME;\n"));  // arguments reach the tool untouched
}

TEST_F(ShellTest, HostScriptingWithoutAnInterpreterFailsAtOnce) {
    Platform::HostScripting scripting(root() + QStringLiteral("/no-interpreter"));
    EXPECT_FALSE(scripting.isAvailable());
    auto future = scripting.runScript(QStringLiteral("return 1"), {}, 5);
    ASSERT_TRUE(future.isFinished());
    EXPECT_FALSE(future.result().ok);
    EXPECT_EQ(future.result().reason, QStringLiteral("Scripting is not available on this system."));
    if (!QFile::exists(QString::fromLatin1(Platform::HostScripting::kInterpreter))) {
        EXPECT_FALSE(Platform::HostScripting().isAvailable());
    }
}

TEST_F(ShellTest, HostScriptingHandsSourceAndArgumentsToTheInterpreter) {
    const QString interpreter = root() + QStringLiteral("/interpreter");
    const QString record = root() + QStringLiteral("/argv");
    QFile file(interpreter);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                              "[ \"$3\" = fail ] && { echo 'execution error: nope' >&2; exit 1; }\nexit 0\n")
                   .arg(record)
                   .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Platform::HostScripting scripting(interpreter);
    ASSERT_TRUE(scripting.isAvailable());
    auto future = scripting.runScript(QStringLiteral("on run argv\nend run"),
                                      {QStringLiteral("a'b"), QStringLiteral("c")}, 5);
    ASSERT_TRUE(test::waitUntil([&] { return future.isFinished(); }));
    EXPECT_TRUE(future.result().ok);
    QFile argv(record);
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(argv.readAll()), QStringLiteral("-e\non run argv\nend run\na'b\nc\n"));

    future = scripting.runScript(QStringLiteral("x"), {QStringLiteral("fail")}, 5);
    ASSERT_TRUE(test::waitUntil([&] { return future.isFinished(); }));
    EXPECT_FALSE(future.result().ok);
    EXPECT_EQ(future.result().reason, QStringLiteral("execution error: nope"));
}

namespace {
std::optional<QStringList> talk(const QString& script, const QStringList& input, double timeout,
                                const Shell::LineHandler& handle = {}) {
    return Shell::runLines(kSh, {QStringLiteral("-c"), script},
                           {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}, input, timeout,
                           handle);
}
}  // namespace

TEST_F(ShellTest, LineConversationsEndAsTheirOutputSays) {
    struct Case {
        const char* name;
        QString script;
        QStringList expected;
    };
    const Case cases[] = {
        {"exits at once", QStringLiteral("exit 0"), {}},
        {"unterminated last line is dropped", QStringLiteral("printf 'a\\nb'"), {QStringLiteral("a")}},
        {"carriage return stays", QStringLiteral("printf 'x\\r\\n'"), {QStringLiteral("x\r")}},
        {"overlong line is skipped",
         QStringLiteral("head -c 256000 /dev/zero | tr '\\0' a; printf '\\nok\\n'"),
         {QStringLiteral("ok")}},
        {"environment is exactly the given one",
         QStringLiteral("echo \"${HOME-unset}:$PATH\""),
         {QStringLiteral("unset:/usr/bin:/bin")}},
        {"input arrives as lines", QStringLiteral("read a; read b; echo \"$b-$a\""), {QStringLiteral("2-1")}},
    };
    for (const Case& c : cases) {
        const auto lines = talk(c.script, {QStringLiteral("1"), QStringLiteral("2")}, 10);
        ASSERT_TRUE(lines) << c.name;
        EXPECT_EQ(*lines, c.expected) << c.name;
    }
}

TEST_F(ShellTest, LineHandlerEndsTheRunAfterItsChunkAndCanReply) {
    // The child answers the reply it is sent, then would wait for ever.
    QStringList seen;
    QElapsedTimer clock;
    clock.start();
    const auto lines =
        talk(QStringLiteral("echo first; read r; printf \"got-$r\\nstop\\nafter\\n\"; exec sleep 30"), {}, 20,
             [&](const QString& line, const Shell::LineSend& send) {
                 seen << line;
                 if (line == QStringLiteral("first")) send(QStringLiteral("hi"));
                 return line == QStringLiteral("stop");
             });
    ASSERT_TRUE(lines);
    const QStringList expected{QStringLiteral("first"), QStringLiteral("got-hi"), QStringLiteral("stop"),
                               QStringLiteral("after")};
    EXPECT_EQ(*lines, expected);
    EXPECT_EQ(seen, expected);
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(ShellTest, SilentLineChildIsEndedWithItsGroupAtTheTimeOut) {
    QElapsedTimer clock;
    clock.start();
    const auto lines =
        talk(QStringLiteral("echo $$; sleep 30 & echo $!; trap '' TERM; while :; do sleep 1; done"), {}, 0.5);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2);
    EXPECT_LT(clock.elapsed(), 5000);
    for (const QString& pid : *lines)
        EXPECT_TRUE(test::waitUntil([&] { return processGone(pid_t(pid.toInt())); }, 2000))
            << pid.toStdString();
}

TEST_F(ShellTest, LineRunOfAMissingExecutableIsAbsent) {
    EXPECT_FALSE(Shell::runLines(QStringLiteral("/nonexistent/tool"), {}, {}, {}, 1, {}));
    EXPECT_FALSE(Shell::runLines(QStringLiteral("/etc/hostname"), {}, {}, {}, 1, {}));
}

TEST_F(ShellTest, BothRunnersEndWhatAnExitedToolLeftHoldingItsOutput) {
    struct Case {
        const char* name;
        QString script;
        double atLeast;  // seconds the run must have given the leftover
    };
    const Case cases[] = {
        {"leftover that goes on SIGTERM", QStringLiteral("sleep 30 & echo $!"), 0},
        // The tool exits only once its leftover ignores SIGTERM.
        {"leftover that ignores SIGTERM",
         QStringLiteral("f=$(mktemp); (trap '' TERM; echo >\"$f\"; exec sleep 30) & "
                        "while [ ! -s \"$f\" ]; do :; done; rm -f \"$f\"; echo $!"),
         Shell::kTerminationGrace - 0.05},
    };
    for (const Case& c : cases) {
        for (const bool lineRunner : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lineRunner ? ", line runner" : ", blocking runner"));
            QElapsedTimer clock;
            clock.start();
            QList<pid_t> pids;
            if (lineRunner) {
                const auto lines = talk(c.script, {}, 20);
                ASSERT_TRUE(lines);
                pids = pidsIn(lines->join(u' '));
            } else {
                const auto result = sh(c.script, 20);
                EXPECT_FALSE(result.timedOut);
                EXPECT_EQ(result.status, 0);
                pids = pidsIn(result.output);
            }
            const double elapsed = clock.elapsed() / 1000.0;
            EXPECT_GE(elapsed, c.atLeast);
            EXPECT_LT(elapsed, Shell::kTerminationGrace + 2.0);  // far from the time-out
            ASSERT_EQ(pids.size(), 1);
            EXPECT_TRUE(test::waitUntil([&] { return processGone(pids[0]); }, 2000))
                << "the leftover survived";
        }
    }
}

TEST_F(ShellTest, AQuotedLineIsReadBackByTheShellAsExactlyItsWords) {
    // The names a file manager can put on the clipboard, as they would reach a prompt.
    const QStringList words = {QStringLiteral("/home/a/plain-name_1.txt"),
                               QStringLiteral("/home/a/with space.txt"),
                               QStringLiteral("/home/a/quote'single\".txt"),
                               QStringLiteral("/home/a/dollar $HOME `id` $(id).txt"),
                               QStringLiteral("/home/a/new\nline; touch /tmp/x.txt"),
                               QStringLiteral("/home/a/-dash *glob? ~tilde \\back"),
                               QString(QChar(0x200F)) + QStringLiteral("rtl.txt"),
                               QString()};
    const QString line = Shell::quotedLine(words);
    EXPECT_TRUE(line.startsWith(QStringLiteral("/home/a/plain-name_1.txt '/home/a/with space.txt'")));
    const auto result = sh(QStringLiteral("printf '[%s]' ") + line);
    EXPECT_EQ(result.status, 0) << result.error.toStdString();
    QString expected;
    for (const QString& w : words) expected += u'[' + w + u']';
    EXPECT_EQ(result.output, expected) << line.toStdString();
    EXPECT_EQ(Shell::quotedLine({}), QString());
}
