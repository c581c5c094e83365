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
