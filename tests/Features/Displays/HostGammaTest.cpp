#include "Features/Displays/SoftwareDimmer.h"
#include "Platform/Displays/HostDisplays.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <iostream>
#include <thread>

using namespace quillmar;
using Platform::HostDisplays;

namespace {

std::shared_ptr<HostDisplays> hostOn(const QString& journal) {
    HostDisplays::Options options;
    options.randr = true;
    options.useLogind = false;
    options.gammaJournal = journal;
    return std::make_shared<HostDisplays>(options);
}

/// What `xrandr --verbose` says of an output's brightness (the top of its ramp).
double reportedBrightness(const QString& output) {
    QProcess p;
    p.start(QStringLiteral("xrandr"), {QStringLiteral("--verbose")});
    p.waitForFinished(test::scaled(5000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const int at = int(text.indexOf(output + QStringLiteral(" connected")));
    const QRegularExpression re(QStringLiteral("Brightness:\\s*([0-9.]+)"));
    const auto m = re.match(text, at < 0 ? 0 : at);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

}  // namespace

// The child half of the test below: dims, says so, and waits to be killed.
TEST(HostGammaChild, DimsAndWaits) {
    const QString journal = qEnvironmentVariable("QUILLMAR_GAMMA_CHILD");
    if (journal.isEmpty()) GTEST_SKIP() << "runs only as the child of HostGamma";
    auto host = hostOn(journal);
    const auto outputs = host->displays();
    ASSERT_FALSE(outputs.empty());
    const auto table = host->gammaTable(outputs.front().id);
    ASSERT_TRUE(table);
    ASSERT_TRUE(host->setGammaTable(outputs.front().id, SoftwareDimmer::scaled(*table, 0.5)));
    std::cout << "dimmed" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(HostGamma, ADimLeftByAKilledProcessIsUndoneAtTheNextStart) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") ||
        QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        GTEST_SKIP() << "needs an X display and xrandr";
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("gamma.json"));
    auto probe = hostOn(journal);
    const auto outputs = probe->displays();
    ASSERT_FALSE(outputs.empty());
    const QString output = outputs.front().location;
    // A known ramp to start from (Xvfb starts with an empty one).
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--output"), output,
                                                     QStringLiteral("--brightness"), QStringLiteral("1")}),
        0);
    ASSERT_NEAR(reportedBrightness(output), 1.0, 0.01);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMAR_GAMMA_CHILD"), journal);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HostGammaChild.*")});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            child.waitForReadyRead(50);
            return child.readAllStandardOutput().contains("dimmed") || child.state() == QProcess::NotRunning;
        },
        20000));
    EXPECT_NEAR(reportedBrightness(output), 0.5, 0.01);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(test::scaled(5000));
    // The ramp outlives the process that set it...
    EXPECT_NEAR(reportedBrightness(output), 0.5, 0.01);
    // ...until the next start finds what it saved and writes the original back.
    auto next = hostOn(journal);
    EXPECT_NEAR(reportedBrightness(output), 1.0, 0.01);
    EXPECT_FALSE(QFile::exists(journal));
}
