#include "Platform/Administrator/Administrator.h"
#include "support/StandInPrompt.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {
namespace {

using Answer = test::StandInPrompt::Answer;
using Administrator::Outcome;

// How each way a run as administrator can end reads, against a stand-in prompt first on
// the search path: the prompt's own endings apart from the command's.
TEST(AdministratorTest, EachWayARunEndsIsToldApart) {
    test::StandInPrompt prompt;
    struct Case {
        const char* what;
        Answer answer;
        QStringList command;
        Outcome outcome;
        int exitCode;
        QString message;
        double timeout = 30;
    };
    const QStringList kill{u"/bin/kill"_s, u"-TERM"_s, u"4711"_s};
    const Case cases[] = {
        {"given", Answer::succeed, kill, Outcome::done, 0, {}},
        {"dismissed", Answer::dismiss, kill, Outcome::dismissed, -1, u"The password prompt was dismissed"_s},
        {"refused", Answer::refuse, kill, Outcome::notAuthorised, -1, u"Administrator rights were refused"_s},
        {"no agent", Answer::noAgent, kill, Outcome::unavailable, -1,
         u"Nothing here can ask for the administrator's password"_s},
        {"no prompt", Answer::absent, kill, Outcome::unavailable, -1,
         u"This computer has no administrator prompt (pkexec)"_s},
        {"command fails", Answer::fail, kill, Outcome::failed, 1, u"kill: Operation not permitted"_s},
        {"command can't run",
         Answer::cannotRun,
         {u"/no/such/tool"_s},
         Outcome::failed,
         127,
         u"Cannot run program /no/such/tool: No such file or directory"_s},
        // The command's own 127 and other codes are the command's, not a refusal.
        {"command's own 127",
         Answer::run,
         {u"/bin/sh"_s, u"-c"_s, u"echo 'not here' >&2; exit 127"_s},
         Outcome::failed,
         127,
         u"not here"_s},
        {"command's silent code",
         Answer::run,
         {u"/bin/sh"_s, u"-c"_s, u"exit 3"_s},
         Outcome::failed,
         3,
         u"It stopped with code 3"_s},
        {"command ran", Answer::run, {u"/bin/sh"_s, u"-c"_s, u"exit 0"_s}, Outcome::done, 0, {}},
        {"unanswered",
         Answer::run,
         {u"/bin/sleep"_s, u"30"_s},
         Outcome::failed,
         -1,
         u"The password wasn't given in time, or the command didn't finish"_s,
         2},
    };
    for (const Case& c : cases) {
        prompt.answer(c.answer);
        const Administrator::Result r = Administrator::run(c.command.first(), c.command.mid(1), c.timeout);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // The prompt is handed the command as it is, or not run at all when absent.
        EXPECT_EQ(prompt.asked(), c.answer == Answer::absent ? QStringList{} : c.command) << c.what;
    }
}

// Arguments reach the command one by one, never through a shell; the asynchronous run
// reads its ending the same way.
TEST(AdministratorTest, ArgumentsPassUntouchedAndTheFutureReadsTheSame) {
    test::StandInPrompt prompt(Answer::succeed);
    const QStringList arguments{u"install"_s, u"-y"_s, u"/home/u/tool $(x) \"1\"; rm -rf ~.deb"_s, u"-rf"_s};
    auto future = Administrator::start(u"/usr/bin/apt-get"_s, arguments);
    future.waitForFinished();
    EXPECT_EQ(future.result().outcome, Outcome::done);
    EXPECT_EQ(prompt.asked(), QStringList{u"/usr/bin/apt-get"_s} + arguments);

    prompt.answer(Answer::dismiss);
    future = Administrator::start(u"/usr/bin/apt-get"_s, arguments);
    future.waitForFinished();
    EXPECT_EQ(future.result().outcome, Outcome::dismissed);

    prompt.answer(Answer::absent);
    EXPECT_TRUE(Administrator::promptTool().isEmpty());
    EXPECT_EQ(Administrator::start(u"/usr/bin/apt-get"_s, arguments).result().outcome, Outcome::unavailable);
}

}  // namespace
}  // namespace quillmar::Platform
