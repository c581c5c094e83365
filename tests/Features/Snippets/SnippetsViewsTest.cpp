#include "Design/AppStyle.h"
#include "Design/Theme.h"
#include "Features/Snippets/SnippetLibraryRow.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Snippets/SnippetsSettingsPage.h"
#include "Settings/SettingsEnvironment.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QMenu>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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
        // The seeded snippets have no group; ";sig" is in "Work".
        EXPECT_EQ(page.groupHeaders(), (QStringList{u"Snippets"_s, u"Work"_s}));
        EXPECT_TRUE(test::clippedTexts(&frame).isEmpty())
            << test::clippedTexts(&frame).join(u", "_s).toStdString();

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

TEST_F(SnippetsViewsTest, LibraryShowsDesignedRowsByGroupAndFilters) {
    store->addGroup(u"Empty"_s);
    TextSnippet later;
    later.trigger = u";addr"_s;
    later.name = u"Address"_s;
    later.text = u"1 Main Street"_s;
    later.group = u"Work"_s;
    later.expandsImmediately = false;
    later.showsInMenu = false;
    store->add(later);
    SnippetsSettingsPage page;
    page.resize(640, 900);
    page.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(page.groupHeaders(), (QStringList{u"Snippets"_s, u"Work"_s, u"Empty"_s}));
    EXPECT_TRUE(findVisible<QWidget>(&page, u"emptyGroup"_s)) << "a named group without snippets says so";
    EXPECT_EQ(page.sections()[2]->findChild<TextLabel*>()->text(), u"4 snippets"_s)
        << "the toolbar counts them";
    SnippetLibraryRow* addr = nullptr;
    for (SnippetLibraryRow* row : page.rows())
        if (row->snippet().trigger == u";addr"_s) addr = row;
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->previewText(), u"1 Main Street"_s);
    EXPECT_TRUE(addr->findChild<SnippetBadge*>()) << "waits for a space";
    EXPECT_TRUE(addr->findChild<QWidget*>(u"hiddenFromMenu"_s));

    // Its menu moves it to another group, but not to the one it is in.
    QMenu menu;
    page.fillRowMenu(menu, addr->snippet());
    QStringList items;
    for (QAction* a : menu.actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{u"Edit…"_s, u"Duplicate"_s, u"Move to"_s, QString(), u"Delete…"_s}));
    QMenu* move = menu.actions()[2]->menu();
    ASSERT_NE(move, nullptr);
    ASSERT_EQ(move->actions().size(), 3);  // No group, Work, Empty
    EXPECT_TRUE(move->actions()[0]->isEnabled());
    EXPECT_FALSE(move->actions()[1]->isEnabled());
    move->actions()[2]->trigger();
    EXPECT_EQ(page.groupHeaders(), (QStringList{u"Snippets"_s, u"Work"_s, u"Empty"_s}));
    EXPECT_FALSE(findVisible<QWidget>(&page, u"emptyGroup"_s)) << "the group holds the moved snippet";

    // The first group cannot move up, the last not down.
    QMenu groupMenu;
    page.fillGroupMenu(groupMenu, u"Work"_s, 1);
    EXPECT_FALSE(groupMenu.actions()[1]->isEnabled());
    EXPECT_TRUE(groupMenu.actions()[2]->isEnabled());
    groupMenu.actions()[2]->trigger();
    EXPECT_EQ(page.groupHeaders(), (QStringList{u"Snippets"_s, u"Empty"_s, u"Work"_s}));

    // The filter keeps matches by trigger, name, group or text and hides emptied groups.
    page.filterField()->setText(u"  main "_s);
    EXPECT_EQ(page.groupHeaders(), QStringList{u"Empty"_s});
    ASSERT_EQ(page.rows().size(), 1);
    EXPECT_EQ(page.rows()[0]->snippet().trigger, u";addr"_s);
    page.filterField()->setText(u"WORK"_s);
    EXPECT_EQ(page.groupHeaders(), QStringList{u"Work"_s});
    page.filterField()->setText(u"nothing like it"_s);
    EXPECT_TRUE(page.groupHeaders().isEmpty());
    EXPECT_EQ(page.sections()[2]->findChild<TextLabel*>()->text(), u"4 snippets"_s)
        << "the filter leaves the count";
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
