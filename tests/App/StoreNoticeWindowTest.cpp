#include "App/StoreNoticeWindow.h"
#include "Base/AtomicFile.h"
#include "Core/DefaultsStore.h"
#include "support/QuillmarTest.h"
#include "support/StoreNotices.h"

#include <QDir>
#include <QFileInfo>
#include <QWindow>
#include "Design/ConfirmationDialog.h"

using namespace quillmar;

class StoreNoticeWindowTest : public test::QuillmarTest {
protected:
    test::StoreNotices notices;
};

TEST_F(StoreNoticeWindowTest, TellsOnceWhatHappenedAndWhereTheOldFileIs) {
    const QString path = root() + QStringLiteral("/config/com.quillmar.app.plist");
    ASSERT_TRUE(AtomicFile::write(path, "<plist><dict><key>half"));
    DefaultsStore store(path);
    StoreNoticeWindow notice;
    // What happened while loading, before anyone listened, is told at once.
    ASSERT_TRUE(notice.box());
    EXPECT_TRUE(notice.box()->isVisible());
    EXPECT_EQ(notice.box()->text(), QStringLiteral("Settings couldn't be read"));
    const QString aside = notices.setAside(DefaultsStore::storeName)->copy;
    EXPECT_TRUE(QFileInfo::exists(aside));
    EXPECT_EQ(notice.box()->informativeText(),
              QStringLiteral("Quillmar couldn't read %1 (it is damaged). Quillmar started with the default "
                             "settings. The damaged data is kept as %2.")
                  .arg(path, aside));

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

TEST_F(StoreNoticeWindowTest, SeveralStoresShareOneWindowAndItStaysAboveTheOnboarding) {
    StoreNoticeWindow notice;
    QWidget onboarding;
    notice.keepAbove = [&onboarding] { return &onboarding; };
    StoreNotice::setAside(QStringLiteral("clipboard history"), QStringLiteral("/h/history.json"),
                          QStringLiteral("it is damaged"),
                          QStringLiteral("Your clipboard history starts empty."),
                          QStringLiteral("/h/history.json.unreadable"));
    ASSERT_TRUE(notice.box());
    EXPECT_EQ(notice.box()->text(), QStringLiteral("Clipboard history couldn't be read"));
    // The onboarding opens after the notice: the notice moves above it.
    onboarding.show();
    notice.restack();
    ASSERT_TRUE(notice.box()->windowHandle());
    EXPECT_EQ(notice.box()->windowHandle()->transientParent(), onboarding.windowHandle());
    EXPECT_TRUE(notice.box()->isVisible());

    StoreNotice::cannotWrite(QStringLiteral("notes"), QStringLiteral("/h/scratchpad.json"),
                             QStringLiteral("the disk is full"));
    EXPECT_EQ(notice.box()->text(), QStringLiteral("Some of your data couldn't be read or saved"));
    const QString text = notice.box()->informativeText();
    EXPECT_TRUE(text.contains(QStringLiteral("/h/history.json.unreadable")));
    EXPECT_TRUE(text.contains(QStringLiteral("Quillmar can't write /h/scratchpad.json (the disk is full).")));
    EXPECT_EQ(notice.box()->windowHandle()->transientParent(), onboarding.windowHandle());
}
