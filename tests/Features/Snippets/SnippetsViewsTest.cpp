#include "Design/AppStyle.h"
#include "Design/Theme.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Snippets/SnippetsSettingsPage.h"
#include "Settings/SettingsEnvironment.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class SnippetsViewsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        m_palette = QApplication::palette();
        store = std::make_unique<Snippets>(defaults());
        TextSnippet sig;
        sig.trigger = u";sig"_s;
        sig.text = u"Best regards,\nSam"_s;
        sig.group = u"Work"_s;
        store->add(sig);
        env.snippets = store.get();
        scope = std::make_unique<SettingsEnvironment::Scope>(env);
    }
    void TearDown() override {
        scope.reset();
        Theme::setDarkOverride(std::nullopt);
        QApplication::setPalette(m_palette);
        qApp->setStyleSheet(QString());
        QuillmarTest::TearDown();
    }
    std::unique_ptr<Snippets> store;
    SettingsEnvironment env;
    std::unique_ptr<SettingsEnvironment::Scope> scope;
    QPalette m_palette;
};

TEST_F(SnippetsViewsTest, PageListsGroupsAndEditorRefusesBadTriggers) {
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        QApplication::setPalette(AppStyle::palette(dark));
        qApp->setStyleSheet(AppStyle::styleSheet(dark));
        // The page on the settings window's background.
        QWidget frame;
        test::paintAsPanel(frame, dark);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pageView = new SnippetsSettingsPage;
        layout->addWidget(pageView);
        SnippetsSettingsPage& page = *pageView;
        frame.resize(640, 900);
        frame.show();
        QCoreApplication::processEvents();
        const QString suffix = dark ? u"dark"_s : u"light"_s;
        EXPECT_TRUE(
            frame.grab().save(test::outputDirectory() + u"/snippets-settings-"_s + suffix + u".png"_s));
        QStringList groups;
        for (int i = 0; i < page.list()->topLevelItemCount(); ++i)
            groups.append(page.list()->topLevelItem(i)->text(0));
        EXPECT_EQ(groups, (QStringList{u"No group"_s, u"Work"_s}));

        SnippetEditorSheet sheet(*store, std::nullopt, &page);
        EXPECT_EQ(sheet.triggerField()->text(), u";new"_s);
        sheet.triggerField()->setText(u";sig"_s);
        EXPECT_FALSE(sheet.canSave());
        EXPECT_EQ(sheet.problemLabel()->text(), u"Another snippet already uses this trigger."_s);
        sheet.triggerField()->setText(u";hello"_s);
        sheet.findChild<QPlainTextEdit*>(u"snippetText"_s)->setPlainText(u"Hello {cursor}!"_s);
        EXPECT_TRUE(sheet.canSave());
        sheet.resize(480, 520);
        sheet.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet.grab().save(test::outputDirectory() + u"/snippet-editor-"_s + suffix + u".png"_s));
    }
}

TEST_F(SnippetsViewsTest, ImportReportsConflictsAndRejectedTriggers) {
    SnippetsSettingsPage page;
    const QString path = root() + u"/lib.json"_s;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        R"([{"trigger":";sig","text":"Other"},{"trigger":"two words","text":"x"},{"trigger":";new","text":"y"}])");
    f.close();
    int asked = -1;
    const QString outcome = page.importFile(path, [&](int conflicts) {
        asked = conflicts;
        return false;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(
        outcome,
        u"Added 1, replaced 0, kept 1 of yours. Left out 1 with a trigger that can't be typed: two words"_s);
    EXPECT_EQ(store->snippets().size(), 4);  // two seeds, ;sig and ;new

    QFile big(root() + u"/big.json"_s);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.resize(SnippetLibrary::kMaxImportBytes + 10);
    big.close();
    EXPECT_EQ(page.importFile(big.fileName(), {}),
              SnippetLibrary::message(SnippetLibrary::ImportError::tooLarge));
}

}  // namespace
}  // namespace quillmar
