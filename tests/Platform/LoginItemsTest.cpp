#include "Platform/LoginItems/HostLoginItems.h"

#include <gtest/gtest.h>
#include <QFile>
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
        {QStringLiteral("/opt/100%/quillmar"), QStringLiteral(R"("/opt/100%%/quillmar")")},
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
