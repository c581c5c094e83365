#include "App/SettingsFileNotice.h"
#include "Core/AtomicFile.h"
#include "Core/DefaultsStore.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

using namespace quillmar;

class SettingsFileNoticeTest : public test::QuillmarTest {};

TEST_F(SettingsFileNoticeTest, TellsOnceWhatHappenedAndWhereTheOldFileIs) {
    const QString path = root() + QStringLiteral("/config/com.quillmar.app.plist");
    ASSERT_TRUE(AtomicFile::write(path, "<plist><dict><key>half"));
    DefaultsStore store(path);
    SettingsFileNotice notice(store);
    // What happened while loading, before anyone listened, is told at once.
    ASSERT_TRUE(notice.box());
    EXPECT_TRUE(notice.box()->isVisible());
    EXPECT_EQ(notice.box()->text(), QStringLiteral("Your settings were reset"));
    const QString aside = store.problems().front().path;
    EXPECT_TRUE(QFileInfo::exists(aside));
    EXPECT_TRUE(notice.box()->informativeText().contains(aside));
    EXPECT_TRUE(notice.box()->informativeText().startsWith(
        QStringLiteral("Quillmar couldn't read its settings file (it is damaged), so it started with the "
                       "default settings.")));

    // Saving fails: told once, however often it fails.
    notice.box()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should go
    store.set("a", 1);
    EXPECT_FALSE(store.flush());
    ASSERT_TRUE(notice.box());
    EXPECT_EQ(notice.box()->text(), QStringLiteral("Settings can't be saved"));
    EXPECT_TRUE(notice.box()->informativeText().contains(path));
    notice.box()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    store.set("a", 2);
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(notice.box());
}
