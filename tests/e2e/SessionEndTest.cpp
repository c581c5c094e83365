#include "Core/DefaultsStore.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "e2e/Session.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <csignal>

using namespace quillmar;
using namespace Qt::StringLiterals;

// When the session ends, the X server goes away under the application: it ends with the
// toolkit's failure status for a lost display (or 0 when the session's SIGTERM won), never with
// a crash, with its panel open or closed, and also when the session's SIGTERM
// arrives while the display is going away. Several runs: the race it must not lose is one of
// timing.
TEST(E2ESessionEnd, TheApplicationEndsCleanlyWhenTheDisplayGoesAway) {
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        e2e::Session s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        // Every other run with the panel open: more of its own connections and windows in use.
        if (run % 2 == 1) {
            EXPECT_TRUE(s.keyUntil(u"ctrl+alt+space"_s, [&] { return !s.window(u"Quillmar"_s).isEmpty(); }));
        }
        // The last runs get the session's SIGTERM at the same moment.
        if (run >= 4) ::kill(pid_t(s.appPid()), SIGTERM);
        s.endDisplay();
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }, 15000))
            << "the application outlived its display";
        const int status = s.stopApp();
        if (run >= 4)
            EXPECT_TRUE(status == 0 || status == 1) << status << '\n' << s.appLog().right(3000).toStdString();
        else
            EXPECT_EQ(status, 1) << "a lost display ended it as a success or a crash:\n"
                                 << s.appLog().right(3000).toStdString();
    }
}

namespace {

/// Every feature switched on, as the user who tries everything has it.
void everyFeatureOn(e2e::Session& s) {
    for (FeatureID f : FeatureCatalog::allFeatures()) s.setFeature(f, true);
}

/// The processes of process group `group` that still run (zombies have ended).
QStringList processesOfGroup(qint64 group) {
    QStringList found;
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit()) continue;
        const QString stat = test::readText(u"/proc/"_s + pid + u"/stat"_s);
        // pid (comm) state ppid pgrp ...: the name may hold spaces, the fields after it do not.
        const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() > 2 && fields[0] != u"Z"_s && fields[2].toLongLong() == group) found << pid;
    }
    return found;
}

}  // namespace

// The session ends with every feature on (input rewriting, focus following the pointer,
// pointer acceleration, all the watchers of the display): SIGTERM and the X server's loss come
// together and the application is gone within 5 s, cleanly, every time, and not because its
// last resort had to end a quit that hung.
TEST(E2ESessionEnd, EveryFeatureOnEndsWithinFiveSecondsWhenTheDisplayGoesAway) {
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        e2e::Session s;
        ASSERT_TRUE(s.start());
        everyFeatureOn(s);
        ASSERT_TRUE(s.startApp());
        QElapsedTimer clock;
        ::kill(pid_t(s.appPid()), SIGTERM);
        s.endDisplay();
        clock.start();
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }, 5000))
            << "still running 5 s after the session ended:\n"
            << s.appLog().right(3000).toStdString();
        const qint64 took = clock.elapsed();
        // 0 where the SIGTERM's quit won, the toolkit's 1 where the display's loss came first.
        const int status = s.stopApp();
        EXPECT_TRUE(status == 0 || status == 1) << status << '\n' << s.appLog().right(3000).toStdString();
        EXPECT_FALSE(s.appLog().contains(u"the quit took longer"_s)) << "the quit hung (" << took << " ms):\n"
                                                                     << s.appLog().right(3000).toStdString();
    }
}

// The display server hangs (stopped: it takes requests and never answers) when the session's
// SIGTERM comes: whether the main thread is already waiting on the server or only gets stuck
// on its way out, the application ends within 5 s with status 0.
TEST(E2ESessionEnd, SigtermWhileTheDisplayServerHangsEndsWithinFiveSeconds) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        e2e::Session s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        // The second run with the panel open: windows of ours to take down on the way out.
        if (run == 1) {
            ASSERT_TRUE(s.keyUntil(u"ctrl+alt+space"_s, [&] { return !s.window(u"Quillmar"_s).isEmpty(); }));
        }
        const auto server = pid_t(s.serverPid());
        ASSERT_GT(server, 0);
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        ::kill(pid_t(s.appPid()), SIGTERM);
        const bool ended = e2e::Session::waitUntil([&] { return !s.appRunning(); }, 5000);
        ::kill(server, SIGCONT);
        EXPECT_TRUE(ended) << "still running 5 s after SIGTERM:\n" << s.appLog().right(3000).toStdString();
        EXPECT_EQ(s.stopApp(), 0) << "it did not end cleanly:\n" << s.appLog().right(3000).toStdString();
    }
}

// A logout started right after the command bar was dismissed, while its fade still runs: the
// application ends with status 0, not with a crash on its way out.
TEST(E2ESessionEnd, SigtermJustAfterTheCommandBarClosesExitsCleanly) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        e2e::Session s;
        ASSERT_TRUE(s.start());
        s.setFeature(FeatureID::commandBar, true);
        ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(s.openCommandBar());
        s.key(u"Escape"_s);
        // The person's own timing: the logout comes 50 ms after the Escape.
        e2e::Session::waitUntil([] { return false; }, 50);
        EXPECT_EQ(s.stopApp(), 0) << "it did not end cleanly:\n" << s.appLog().right(3000).toStdString();
    }
}

// A quit while a tool of ours hangs (the package manager ignoring SIGTERM, with a helper of its
// own): the application ends within 5 s and nothing of the tool's process group is left.
TEST(E2ESessionEnd, QuitWhileAChildToolHangsEndsTheToolsWholeGroup) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(QDir().mkpath(s.homePath(u".linuxbrew/bin"_s)));
    const QString brew = s.homePath(u".linuxbrew/bin/brew"_s);
    test::writeText(brew,
                    u"#!/bin/sh\n"
                    "echo $$ >> \"$HOME/brew-groups\"\n"
                    "trap '' TERM\n"
                    "sleep 300 &\n"
                    "while :; do sleep 1; done\n"_s);
    ASSERT_TRUE(QFile::setPermissions(brew, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    s.setFeature(FeatureID::homebrew, true);
    ASSERT_TRUE(s.startApp());
    // Opening the package window asks brew for its lists: each call hangs.
    s.chooseInCommandBar(u"Homebrew"_s, u"Homebrew"_s, [&] { return !s.window(u"Homebrew"_s).isEmpty(); });
    const QString groupsFile = s.homePath(u"brew-groups"_s);
    ASSERT_TRUE(
        e2e::Session::waitUntil([&] { return !test::readText(groupsFile).trimmed().isEmpty(); }, 30000))
        << "brew was never asked";
    QList<qint64> groups;
    for (const QString& line : test::readText(groupsFile).split(u'\n', Qt::SkipEmptyParts))
        groups << line.trimmed().toLongLong();
    ASSERT_FALSE(processesOfGroup(groups.first()).isEmpty()) << "the hanging tool is not running";

    QElapsedTimer clock;
    clock.start();
    const int status = s.stopApp();
    const qint64 took = clock.elapsed();
    EXPECT_EQ(status, 0) << s.appLog().right(3000).toStdString();
    EXPECT_LT(took, 5000) << "the quit waited for the hanging tool";
    for (qint64 group : groups)
        EXPECT_TRUE(e2e::Session::waitUntil([&] { return processesOfGroup(group).isEmpty(); }, 2000))
            << "left running of group " << group << ": " << processesOfGroup(group).join(u' ').toStdString();
}

// A choice made in the command bar is learned and written after a short wait; when the session
// ends within that wait (the X server gone, or the session's SIGTERM or SIGHUP), the choice still
// reaches the settings file, and the file reads.
TEST(E2ESessionEnd, AChoiceJustMadeIsSavedHoweverTheSessionEnds) {
    enum class End { display, sigterm, sighup };
    for (const End end : {End::display, End::sigterm, End::sighup}) {
        SCOPED_TRACE(end == End::display ? "display gone" : end == End::sigterm ? "SIGTERM" : "SIGHUP");
        e2e::Session s;
        ASSERT_TRUE(s.start());
        const QString launched = s.homePath(u"launched"_s);
        ASSERT_TRUE(QDir().mkpath(s.homePath(u".local/share/applications"_s)));
        test::writeText(
            s.homePath(u".local/share/applications/zephyrine-probe.desktop"_s),
            u"[Desktop Entry]\nType=Application\nName=Zephyrine Probe\nExec=touch %1\n"_s.arg(launched));
        s.setFeature(FeatureID::commandBar, true);
        ASSERT_TRUE(s.startApp());
        ASSERT_TRUE(s.chooseInCommandBar(u"zephyrine"_s, u"Zephyrine Probe"_s,
                                         [&] { return QFile::exists(launched); }));
        // At once, well inside the wait before the choice is written.
        if (end == End::display)
            s.endDisplay();
        else
            ::kill(pid_t(s.appPid()), end == End::sigterm ? SIGTERM : SIGHUP);
        ASSERT_TRUE(e2e::Session::waitUntil([&] { return !s.appRunning(); }, 15000));
        s.stopApp();

        DefaultsStore saved(s.homePath(u".config/Quillmar/com.quillmar.app.plist"_s));
        const auto data = saved.data(CommandLearningStore::key);
        ASSERT_TRUE(data) << "nothing learned reached the settings file:\n"
                          << s.appLog().right(3000).toStdString();
        const auto learned = CommandLearning::decode(*data);
        ASSERT_TRUE(learned);
        EXPECT_TRUE(std::ranges::any_of(learned->entries, [](const auto& e) { return e.second.uses >= 1; }))
            << "the choice is not among what was learned";
    }
}
