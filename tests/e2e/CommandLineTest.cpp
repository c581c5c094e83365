#include "e2e/SessionParts.h"

#include "support/QuillmarTest.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

// Asked for help or its version in a terminal, the application prints it and ends at once, with
// no desktop around it, and leaves the home it ran with as it was: no settings folder appears.
TEST(E2ECommandLine, HelpAndVersionPrintAndEndWithoutTouchingTheHome) {
    for (const QString& option : {u"--help"_s, u"-h"_s, u"--version"_s}) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(applicationBinary(), {option});
        ASSERT_TRUE(app.waitForStarted()) << "the application did not run";
        ASSERT_TRUE(app.waitForFinished(test::scaled(10000)))
            << option.toStdString() << " started the application";
        const QString out = QString::fromLocal8Bit(app.readAllStandardOutput());
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << option.toStdString();
        EXPECT_TRUE(out.startsWith(option == u"--version" ? u"quillmar "_s : u"Usage: quillmar"_s))
            << option.toStdString() << ": " << out.toStdString();
        EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << option.toStdString() << " left something in the home";
    }
}

// A mistaken command line says what is wrong and ends with a failure, before anything starts:
// on a display the application could use, and beside an option the toolkit takes itself.
TEST(E2ECommandLine, AnUnknownOptionIsNamedAndStartsNothing) {
    for (const QStringList& arguments :
         {QStringList{u"--bogus"_s},
          QStringList{u"-platform"_s, u"offscreen"_s, u"--simulated"_s, u"-z"_s}}) {
        const std::string shown = arguments.join(u' ').toStdString();
        const QString option = arguments.constLast();
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        // A display it could start on: one that ignored the option would come up and stay.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(applicationBinary(), arguments);
        ASSERT_TRUE(app.waitForStarted()) << "the application did not run";
        const bool ended = app.waitForFinished(test::scaled(10000));
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        EXPECT_TRUE(ended) << shown << " started the application";
        const QString err = QString::fromLocal8Bit(app.readAllStandardError());
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << shown << ": " << err.toStdString();
        EXPECT_NE(app.exitCode(), 0) << shown;
        EXPECT_TRUE(err.contains(u"'"_s + option + u"'"_s)) << shown << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(u"--help"_s)) << shown << ": " << err.toStdString();
        EXPECT_TRUE(app.readAllStandardOutput().isEmpty()) << shown;
        EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << shown << " left something in the home";
    }
}

// No display to reach: a clear line and status 1 before anything is made, instead of the
// toolkit's advice to reinstall and an abort.
TEST(E2ECommandLine, ADisplayThatCannotBeReachedIsNamedAndStartsNothing) {
    struct Row {
        const char* what;
        QString display;  ///< DISPLAY; none when empty
        QStringList arguments;
        QString said;
    };
    const Row rows[] = {
        {"no display at all", {}, {}, u"no display to show on"_s},
        {"a display named that no server has",
         {},
         {u"-display"_s, u":917"_s},
         u"cannot reach the X display \":917\""_s},
        {"DISPLAY naming no server", u":918"_s, {}, u"cannot reach the X display \":918\""_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        if (!row.display.isEmpty()) environment.insert(u"DISPLAY"_s, row.display);
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(applicationBinary(), row.arguments);
        ASSERT_TRUE(app.waitForStarted()) << "the application did not run";
        const bool ended = app.waitForFinished(test::scaled(10000));
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the application kept running";
        const QString err = QString::fromLocal8Bit(app.readAllStandardError());
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(app.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(row.said)) << err.toStdString();
        EXPECT_FALSE(err.contains(u"einstall"_s)) << err.toStdString();
        EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << "the home is not left as it was";
    }
}

}  // namespace
}  // namespace quillmar::e2e
