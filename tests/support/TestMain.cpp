// Test entry: a QApplication on the offscreen platform, then every GoogleTest case.
#include "App/Modules.h"
#include "support/FullDisk.h"
#include "support/ProgramReaper.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    // Before any thread exists: the watcher is forked from a process of one thread.
    quillmar::test::reapProgramsWhenThisProcessEnds();
    // Before any thread exists: a process with threads cannot change its mount namespace.
    quillmar::test::enterPrivateMountNamespace();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The application's own module list, as the application installs it.
    quillmar::Modules::install();
    return RUN_ALL_TESTS();
}
