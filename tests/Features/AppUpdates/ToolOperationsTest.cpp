#include "Core/HUD.h"
#include "Design/Meter.h"
#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppUpdates.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/AppUpdates/Shared/OperationBar.h"
#include "Features/AppUpdates/Shared/ToolOperations.h"
#include "Features/AppUpdates/Updates/AppUpdatesView.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/TerminalEmulator.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace quillmar {
namespace {

using Operation = ToolOperations::Operation;
using State = Operation::State;

Operation op(quint64 id, State state, std::optional<QDateTime> finishedAt = std::nullopt) {
    Operation o;
    o.id = id;
    o.state = state;
    o.phase = QStringLiteral("Step");
    o.finishedAt = finishedAt;
    return o;
}

Operation shell(const QString& title, const QString& script) {
    Operation o;
    o.title = title;
    o.tool = QStringLiteral("Tool");
    o.program = QStringLiteral("/bin/sh");
    o.arguments = {QStringLiteral("-c"), script};
    return o;
}

using ToolOperationsTest = test::QuillmarTest;

TEST_F(ToolOperationsTest, WhichOperationTheWindowShows) {
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* what;
        std::vector<Operation> ops;
        std::optional<quint64> shown;
    } cases[] = {
        {"nothing queued", {}, std::nullopt},
        {"the running one before a later queued one",
         {op(1, State::succeeded, now), op(2, State::running), op(3, State::queued)},
         2},
        {"the last one while it waits", {op(1, State::cancelled, now), op(2, State::queued)}, 2},
        {"the last one ended nine minutes ago", {op(1, State::failed, now.addSecs(-540))}, 1},
        {"not after ten minutes", {op(1, State::succeeded, now.addSecs(-601))}, std::nullopt},
        {"not without an end time", {op(1, State::failed)}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(OperationBarText::chosen(c.ops, now), c.shown) << c.what;

    // The waiting pill counts the queued ones; a queued shown one is not "waiting" behind itself.
    const std::vector<Operation> oneQueued{op(1, State::queued)};
    EXPECT_FALSE(OperationBarText::waitingTitle(oneQueued, oneQueued[0]));
    const std::vector<Operation> twoQueued{op(1, State::queued), op(2, State::queued)};
    EXPECT_EQ(OperationBarText::waitingTitle(twoQueued, twoQueued[1]), u"2 waiting");
    const std::vector<Operation> runningAndOne{op(1, State::running), op(2, State::queued)};
    EXPECT_EQ(OperationBarText::waitingTitle(runningAndOne, runningAndOne[0]), u"1 waiting");

    Operation running = op(1, State::running);
    EXPECT_EQ(OperationBarText::statusText(running), u"Step") << "no progress: the step alone";
    running.progress = 0.5;
    EXPECT_EQ(OperationBarText::statusText(running), u"Step · 50%");
    Operation failed = op(1, State::failed, now);
    EXPECT_EQ(OperationBarText::statusText(failed), u"Step") << "no summary: the step";
    failed.summary = QStringLiteral("Fetching\nerror: no space left\n\n  \n");
    EXPECT_EQ(OperationBarText::statusText(failed), u"error: no space left");
}

TEST_F(ToolOperationsTest, RunsOneAtATimeCancelsAndReportsEachEndOnce) {
    ToolOperations ops;
    QStringList ended;
    const auto record = [&](const QString& name) {
        return [&ended, name](bool ok, const QString&) {
            ended << name + (ok ? QStringLiteral("+") : QStringLiteral("-"));
        };
    };
    const quint64 a =
        ops.enqueue(shell(QStringLiteral("A"), QStringLiteral("echo 'Downloading 12%'; echo "
                                                              "'Downloading [####   ] 50%'; exec sleep 30")),
                    record(QStringLiteral("A")));
    const quint64 b = ops.enqueue(shell(QStringLiteral("B"), QStringLiteral("echo installed; exit 0")),
                                  record(QStringLiteral("B")));
    const quint64 c =
        ops.enqueue(shell(QStringLiteral("C"), QStringLiteral("exit 0")), record(QStringLiteral("C")));
    ASSERT_TRUE(test::waitUntil([&] { return ops.find(a)->progress == 0.5; }));
    EXPECT_EQ(ops.find(a)->state, State::running);
    EXPECT_EQ(ops.find(a)->phase, u"Downloading") << "the progress bar is not part of the step";
    EXPECT_EQ(ops.find(b)->state, State::queued) << "one at a time";
    EXPECT_EQ(ops.waiting(), 2);

    ops.cancel(c);  // a queued one ends at once
    EXPECT_EQ(ops.find(c)->state, State::cancelled);
    EXPECT_EQ(ended, QStringList{QStringLiteral("C-")});

    ops.cancel(a);
    EXPECT_EQ(ops.find(a)->phase, u"Stopping…");
    ASSERT_TRUE(test::waitUntil([&] { return ops.find(b)->hasEnded(); }, 10000));
    EXPECT_EQ(ops.find(a)->state, State::cancelled);
    EXPECT_EQ(ops.find(b)->state, State::succeeded);
    EXPECT_EQ(ops.find(b)->summary, u"installed");
    EXPECT_EQ(ended, (QStringList{QStringLiteral("C-"), QStringLiteral("A-"), QStringLiteral("B+")}));
    ops.cancel(b);  // ended ones stay as they are
    EXPECT_EQ(ops.find(b)->state, State::succeeded);

    const quint64 missing = ops.enqueue([] {
        Operation o;
        o.title = QStringLiteral("Missing");
        o.program = QStringLiteral("/nonexistent/tool");
        return o;
    }());
    ASSERT_TRUE(test::waitUntil([&] { return ops.find(missing)->hasEnded(); }));
    EXPECT_EQ(ops.find(missing)->state, State::failed);
    EXPECT_EQ(ops.find(missing)->summary, u"Couldn't start tool.");

    ops.clearFinished();
    EXPECT_TRUE(ops.operations().empty());
}

TEST_F(ToolOperationsTest, TheTerminalRunsTheCommandAsArgumentsUnderItsBanner) {
    EXPECT_TRUE(ToolOperations::wantsTerminal(QStringLiteral("error: Deploy not allowed for user")));
    EXPECT_TRUE(ToolOperations::wantsTerminal(QStringLiteral("[sudo] password for ann:")));
    EXPECT_FALSE(ToolOperations::wantsTerminal(QStringLiteral("error: No remote refs found")));

    const QStringList command =
        ToolOperations::terminalCommand(QStringLiteral("Update $(rm -rf ~)"), QStringLiteral("/usr/bin/tool"),
                                        {QStringLiteral("a b"), QStringLiteral(";x")});
    ASSERT_FALSE(command.isEmpty()) << "xterm is installed with the build's packages";
    // Run the script the terminal would run, without the terminal: the banner is printed, never run.
    const int script = int(command.indexOf(QStringLiteral("-c"))) + 1;
    ASSERT_GT(script, 0);
    QStringList args = command.mid(script - 1);
    args[args.indexOf(QStringLiteral("/usr/bin/tool"))] = QStringLiteral("printf");
    args.insert(args.indexOf(QStringLiteral("printf")) + 1, QStringLiteral("[%s]"));
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), args);
    sh.write("\n");
    sh.closeWriteChannel();
    ASSERT_TRUE(sh.waitForFinished(test::scaled(5000)));
    const QString out = QString::fromUtf8(sh.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(u"Update $(rm -rf ~)\n\n[a b][;x]")) << out.toStdString();
}

// The terminal is the desktop's: the user's choice, then an installed terminal application,
// xterm only when nothing else is there; with none at all, the hand-off says so.
TEST_F(ToolOperationsTest, TheTerminalIsTheDesktopsChoiceBeforeXterm) {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin")), share = dir.filePath(QStringLiteral("share"));
    const QString config = dir.filePath(QStringLiteral("config"));
    QDir().mkpath(bin);
    QDir().mkpath(share + QStringLiteral("/applications"));
    QDir().mkpath(config);
    const auto program = [&](const QString& name) {
        const QString path = bin + u'/' + name;
        test::writeText(path, QStringLiteral("#!/bin/sh\nexit 0\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const auto terminalEntry = [&](const QString& name, const QString& extra = {}) {
        test::writeText(share + QStringLiteral("/applications/") + name + QStringLiteral(".desktop"),
                        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %F\n"
                                       "Categories=System;TerminalEmulator;\n%3")
                            .arg(name, program(name), extra));
    };
    QMap<QByteArray, QByteArray> saved;
    for (const char* name : {"PATH", "TERMINAL", "XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"})
        saved.insert(name, qgetenv(name));
    const auto restore = qScopeGuard([&] {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) qputenv(it.key().constData(), it.value());
    });
    qputenv("PATH", bin.toLocal8Bit());  // no x-terminal-emulator, no gsettings, no xterm
    qunsetenv("TERMINAL");
    qputenv("XDG_DATA_DIRS", share.toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("home-share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("etc")).toLocal8Bit());
    qputenv("XDG_CURRENT_DESKTOP", "Example");
    // GNOME's setting, read by a stand-in that counts how often it is asked and has no answer.
    const QString asked = dir.filePath(QStringLiteral("gsettings-runs"));
    test::writeText(bin + QStringLiteral("/gsettings"),
                    QStringLiteral("#!/bin/sh\necho run >> '%1'\nexit 1\n").arg(asked));
    QFile::setPermissions(bin + QStringLiteral("/gsettings"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto settingRuns = [&] { return test::readText(asked).count(QStringLiteral("run")); };

    EXPECT_FALSE(Platform::TerminalEmulator::preferred());
    EXPECT_TRUE(
        ToolOperations::terminalCommand(QStringLiteral("b"), QStringLiteral("/bin/true"), {}).isEmpty());
    EXPECT_EQ(settingRuns(), 1) << "the choice is kept, not worked out on every call";
    ToolOperations ops;
    ToolOperations::Operation request;
    request.title = QStringLiteral("Update");
    request.program = QStringLiteral("/bin/false");
    const quint64 id = ops.enqueue(request);
    ASSERT_TRUE(test::waitUntil([&] { return ops.find(id)->hasEnded(); }, 10000));
    EXPECT_FALSE(ops.continueInTerminal(id));
    EXPECT_EQ(HUD::shared().message(), u"No terminal to continue in");
    EXPECT_EQ(HUD::shared().detail(), Platform::TerminalEmulator::missingText());

    terminalEntry(QStringLiteral("xterm"));
    terminalEntry(QStringLiteral("zterm"), QStringLiteral("X-TerminalArgExec=--\n"));
    EXPECT_FALSE(Platform::TerminalEmulator::preferred()) << "kept until the entries are scanned again";
    Platform::DesktopEntries().entries();  // the next scan of installed applications
    auto chosen = Platform::TerminalEmulator::preferred();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(settingRuns(), 2);
    EXPECT_EQ(chosen->program, bin + QStringLiteral("/zterm")) << "any other terminal comes before xterm";
    EXPECT_EQ(Platform::TerminalEmulator::command(*chosen, {QStringLiteral("tool"), QStringLiteral("a b")}),
              (QStringList{bin + QStringLiteral("/zterm"), QStringLiteral("--"), QStringLiteral("tool"),
                           QStringLiteral("a b")}));
    // The user's own list of the desktop's terminal standard comes first.
    test::writeText(config + QStringLiteral("/example-xdg-terminals.list"),
                    QStringLiteral("# mine\nxterm.desktop\n"));
    Platform::DesktopEntries().entries();
    chosen = Platform::TerminalEmulator::preferred();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->program, bin + QStringLiteral("/xterm"));
    EXPECT_EQ(chosen->execArguments, QStringList{QStringLiteral("-e")});
    qputenv("TERMINAL", "zterm");
    EXPECT_EQ(Platform::TerminalEmulator::preferred()->program, bin + QStringLiteral("/zterm"));
}

TEST_F(ToolOperationsTest, AFailedFlatpakUpdateShowsItsOutputAndOffersTheTerminal) {
    QTemporaryDir bin;
    const QString fake = bin.filePath(QStringLiteral("flatpak"));
    test::writeText(fake,
                    QStringLiteral("#!/bin/sh\n"
                                   "echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                   "echo 'Updating org.example.Flat 40%'\n"
                                   "echo 'error: Flatpak system operation Deploy not allowed for user' >&2\n"
                                   "exit 1\n"));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);

    AppUpdates service;
    AppUpdatesView view(service);
    AppUpdate flat;
    flat.id = QStringLiteral("org.example.Flat");
    flat.name = QStringLiteral("Flat");
    flat.source = UpdateSource::appStore;
    flat.installedVersion = QStringLiteral("1");
    flat.availableVersion = QStringLiteral("2");
    flat.installation = QStringLiteral("user");
    service.perform(flat);
    EXPECT_TRUE(service.installing().contains(flat.id));
    ASSERT_TRUE(test::waitUntil([&] { return service.installing().isEmpty(); }, 10000));
    qputenv("PATH", path);

    EXPECT_EQ(test::readText(bin.filePath(QStringLiteral("args"))).trimmed(),
              u"update -y --noninteractive --user org.example.Flat");
    EXPECT_TRUE(service.installErrors().value(flat.id).contains(u"not allowed for user"));
    OperationBar* bar = view.operationBar();
    ASSERT_TRUE(bar);
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_GE(bar->mapTo(&view, QPoint(0, bar->height())).y(), view.height() - 24)
        << "the bar sits at the pane's bottom, under the list";
    EXPECT_EQ(bar->titleLabel()->text(), u"Flatpak couldn't finish: Update Flat");
    EXPECT_EQ(bar->statusSymbol(), u"exclamationmark.triangle.fill");
    EXPECT_EQ(bar->statusLabel()->text(), u"error: Flatpak system operation Deploy not allowed for user");
    EXPECT_FALSE(bar->cancelButton()->isVisibleTo(bar));
    EXPECT_TRUE(bar->dismissButton()->isVisibleTo(bar));
    EXPECT_TRUE(bar->terminalButton()->isVisibleTo(bar)) << "it wanted a password";
    EXPECT_TRUE(bar->terminalButton()->toolTip().startsWith(u"Flatpak needs your administrator password"));

    // The failure's output unfolds by itself, smaller than unfolded by hand; the toggle says
    // what a press does to the output as it shows: it folds it, and unfolds it larger.
    EXPECT_TRUE(bar->console()->isVisibleTo(bar));
    EXPECT_EQ(bar->console()->maximumTextHeight(), 110);
    EXPECT_TRUE(bar->console()->shownText().contains(u"Updating org.example.Flat"));
    EXPECT_EQ(bar->outputToggle()->text(), u"Hide output");
    bar->outputToggle()->click();
    EXPECT_FALSE(bar->console()->isVisibleTo(bar));
    EXPECT_EQ(bar->outputToggle()->text(), u"Show output");
    bar->outputToggle()->click();
    EXPECT_TRUE(bar->console()->isVisibleTo(bar));
    EXPECT_EQ(bar->outputToggle()->text(), u"Hide output");
    EXPECT_EQ(bar->console()->maximumTextHeight(), 200);

    // Beside an inspector the bar is narrow: the buttons take a line of their own and stay
    // whole, and the title wraps instead of shrinking to an ellipsis.
    view.resize(view.minimumSize());
    bar->setFixedWidth(214 + bar->contentsMargins().left() + bar->contentsMargins().right());
    QCoreApplication::processEvents();
    for (QPushButton* button : {bar->outputToggle(), bar->terminalButton()})
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    EXPECT_FALSE(bar->titleLabel()->isCut()) << bar->titleLabel()->width();
    EXPECT_FALSE(bar->statusLabel()->text().isEmpty());
    EXPECT_FALSE(bar->terminalButton()->geometry().intersects(bar->titleLabel()->geometry()));

    bar->dismissButton()->click();
    EXPECT_TRUE(ToolOperations::shared().operations().empty());
    EXPECT_FALSE(view.operationBar());
}

TEST_F(ToolOperationsTest, TheBarFollowsARunFromQueuedToCancelled) {
    ToolOperations ops;
    const quint64 first = ops.enqueue(shell(QStringLiteral("First"), QStringLiteral("exec sleep 30")));
    const quint64 second =
        ops.enqueue(shell(QStringLiteral("Second"), QStringLiteral("echo 'Password:'; exec sleep 30")));
    OperationBar bar(ops, second);
    EXPECT_EQ(bar.statusSymbol(), u"clock");
    EXPECT_FALSE(bar.waitingPill()->isVisibleTo(&bar)) << "it is the only one waiting";
    EXPECT_TRUE(bar.cancelButton()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.console()->isVisibleTo(&bar));

    ops.cancel(first);
    ASSERT_TRUE(test::waitUntil([&] { return ops.find(second)->needsTerminal; }, 10000));
    EXPECT_TRUE(bar.statusSymbol().isEmpty()) << "the spinner turns";
    EXPECT_FALSE(bar.meter()->isVisibleTo(&bar)) << "no progress printed";
    EXPECT_TRUE(bar.cancelButton()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.terminalButton()->isVisibleTo(&bar)) << "not while it runs";
    EXPECT_FALSE(bar.dismissButton()->isVisibleTo(&bar));

    bar.cancelButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return ops.find(second)->hasEnded(); }, 10000));
    EXPECT_EQ(bar.statusSymbol(), u"xmark.circle");
    EXPECT_TRUE(bar.terminalButton()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.dismissButton()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.cancelButton()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.console()->isVisibleTo(&bar)) << "only a failure unfolds its output";
    EXPECT_EQ(bar.outputToggle()->text(), u"Show output");
    bar.outputToggle()->click();
    EXPECT_TRUE(bar.console()->isVisibleTo(&bar));
    EXPECT_EQ(bar.outputToggle()->text(), u"Hide output");
}

}  // namespace
}  // namespace quillmar
