#include "Platform/LoginItems/HostLoginItems.h"

#include "support/QuillmarTest.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace quillmar::Platform;

TEST(HostLoginItems, RegistersAnAutostartEntryAndRemovesIt) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/autostart/quillmar.desktop");
    HostLoginItems items(path, QStringLiteral("/opt/My Apps/quillmar"));
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
    EXPECT_TRUE(items.unregisterApp(nullptr));  // nothing to remove is fine

    QString error;
    ASSERT_TRUE(items.registerApp(&error)) << error.toStdString();
    EXPECT_EQ(items.status(), LoginItems::Status::enabled);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/My Apps/quillmar\"\n"))) << text.toStdString();
    file.close();

    ASSERT_TRUE(items.unregisterApp(&error));
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
}

TEST(HostLoginItems, AnEntryTheUserSwitchedOffDoesNotCount) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/quillmar.desktop");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=quillmar\nHidden=true\n");
    file.close();
    EXPECT_EQ(HostLoginItems(path).status(), LoginItems::Status::notRegistered);
}

TEST(HostLoginItems, AnUnwritableFolderIsAFailureNotASuccess) {
    HostLoginItems items(QStringLiteral("/proc/quillmar-no/autostart/quillmar.desktop"));
    QString error;
    EXPECT_FALSE(items.registerApp(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(HostLoginItems, TheExecLineFollowsTheDesktopEntryEscapingRules) {
    // Readers undo the string escapes (\\ -> \) first, then the Exec quoting.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("/usr/bin/quillmar"), QStringLiteral(R"("/usr/bin/quillmar")")},
        {QStringLiteral("/opt/My Apps/quillmar"), QStringLiteral(R"("/opt/My Apps/quillmar")")},
        {QStringLiteral("/opt/100%/quillmar"), QStringLiteral(R"(env "/opt/100%%/quillmar")")},
        {QStringLiteral("/opt/100%=/quillmar"), QString()},  // env would read it as a variable
        {QStringLiteral("/opt/$HOME/quillmar"), QStringLiteral(R"("/opt/\\$HOME/quillmar")")},
        {QStringLiteral(R"(/opt/a\b/quillmar)"), QStringLiteral(R"("/opt/a\\\\b/quillmar")")},
        {QStringLiteral(R"(/opt/"x"/quillmar)"), QStringLiteral(R"("/opt/\\"x\\"/quillmar")")},
        {QStringLiteral("/opt/`x`/quillmar"), QStringLiteral(R"("/opt/\\`x\\`/quillmar")")},
        {QStringLiteral("/opt/a\nb/quillmar"), QString()},  // no safe spelling
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(HostLoginItems::execValue(path), exec) << path.toStdString();

    QTemporaryDir dir;
    HostLoginItems items(dir.path() + QStringLiteral("/quillmar.desktop"),
                         QStringLiteral("/opt/a\nb/quillmar"));
    QString error;
    EXPECT_FALSE(items.registerApp(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(items.status(), LoginItems::Status::notRegistered);
}

TEST(HostLoginItems, GLibsLoaderStartsTheEntryWhateverThePath) {
    // The loader of GNOME-family sessions: an entry it cannot load never starts.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is missing";
    QTemporaryDir dir;
    const QStringList folders{QStringLiteral("My Apps"),         QStringLiteral("100% done"),
                              QStringLiteral("say \"hi\""),      QStringLiteral("it's $HOME"),
                              QStringLiteral("back\\slash `x`"), QStringLiteral("a=b")};
    for (int i = 0; i < folders.size(); ++i) {
        const QString folder = dir.path() + u'/' + folders[i];
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString marker = dir.path() + QStringLiteral("/started-%1").arg(i);
        const QString program = folder + QStringLiteral("/quillmar");
        quillmar::test::writeText(program, QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(marker));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString entry = dir.path() + QStringLiteral("/autostart-%1/quillmar.desktop").arg(i);
        HostLoginItems items(entry, program);
        QString error;
        ASSERT_TRUE(items.registerApp(&error)) << folders[i].toStdString() << ": " << error.toStdString();
        QProcess launch;
        launch.start(gio, {QStringLiteral("launch"), entry});
        ASSERT_TRUE(launch.waitForFinished(quillmar::test::scaled(10000)));
        EXPECT_EQ(launch.exitCode(), 0)
            << folders[i].toStdString() << ": " << launch.readAllStandardError().toStdString();
        EXPECT_TRUE(quillmar::test::waitUntil([&] { return QFile::exists(marker); }, 10000))
            << folders[i].toStdString() << " did not start";
    }
}
