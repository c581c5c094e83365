#include "Core/Preferences.h"
#include "Design/AppStyle.h"
#include "Design/ConfirmationDialog.h"
#include "Design/ShortcutRecorder.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Files/FilesPreferences.h"
#include "Features/QuitApps/AppIdentity.h"
#include "Features/Snippets/SnippetLibraryRow.h"
#include "Features/Snippets/SnippetMenuHotKey.h"
#include "Features/Snippets/Snippets.h"
#include "Features/Snippets/SnippetsSettingsPage.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/HotKeys/UnavailableHotKeys.h"
#include "Platform/Platform.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"
#include "support/LookCheck.h"
#include "support/QuillmarTest.h"

#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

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

// The sample snippets are our own text: every character of them has a face on this desktop
// (the text face or one the font configuration falls back to), none is a missing-glyph box.
TEST_F(SnippetsViewsTest, SampleSnippetsDrawEveryCharacter) {
    Snippets fresh(defaults());
    ASSERT_FALSE(fresh.snippets().isEmpty());
    for (const TextSnippet& snippet : fresh.snippets()) {
        QTextLayout layout(snippet.text, Theme::rowTitle());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes()) {
                ++glyphs;
                EXPECT_NE(glyph, 0u) << snippet.name.toStdString() << " draws a missing glyph in "
                                     << run.rawFont().familyName().toStdString();
            }
        EXPECT_GT(glyphs, 0) << snippet.name.toStdString();
    }
}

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

// The snippet menu's section says what a pick does on this desktop: typed where keys can be
// posted, else copied. A shortcut no key can press shows as not available, not as set, and the
// stored one is kept for a desktop that has them.
TEST_F(SnippetsViewsTest, TheSnippetMenuSectionSaysWhatThisDesktopDoes) {
    Preferences preferences(defaults());
    FilesPreferences files(defaults(), preferences);
    const auto menuFooter = [](SnippetsSettingsPage& page) {
        auto* section = page.findChild<FormSection*>(u"snippetMenuSection"_s);
        return section ? section->footer() : QString();
    };
    {
        SnippetMenuHotKey::shared().attach(
            {Platform::services().hotKeys, &files, nullptr, nullptr, nullptr, {}});
        SnippetsSettingsPage page;
        EXPECT_TRUE(menuFooter(page).contains(u"types the snippet you pick"_s))
            << menuFooter(page).toStdString();
        auto* recorder = page.findChild<SnippetShortcutRecorder*>();
        ASSERT_TRUE(recorder);
        EXPECT_TRUE(recorder->recorder()->isVisibleTo(recorder));
        EXPECT_TRUE(recorder->unavailableText().isEmpty());
    }
    machine().events().setPostingUnavailable(u"No keys go out here."_s);
    SnippetMenuHotKey::shared().attach(
        {std::make_shared<Platform::UnavailableHotKeys>(u"No shortcuts here."_s),
         &files,
         nullptr,
         nullptr,
         nullptr,
         {}});
    SnippetsSettingsPage page;
    const QString footer = menuFooter(page);
    EXPECT_TRUE(footer.contains(u"copies the snippet you pick"_s)) << footer.toStdString();
    EXPECT_FALSE(footer.contains(u"types"_s)) << footer.toStdString();
    EXPECT_TRUE(footer.endsWith(u"No shortcuts here."_s)) << footer.toStdString();
    auto* recorder = page.findChild<SnippetShortcutRecorder*>();
    ASSERT_TRUE(recorder);
    EXPECT_FALSE(recorder->recorder()->isVisibleTo(recorder));
    EXPECT_EQ(recorder->unavailableText(), u"Not available"_s);
    EXPECT_EQ(files.snippetMenuShortcut(), FilesPreferences::defaultSnippetMenuShortcut());
    SnippetMenuHotKey::shared().attach({});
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

// A group renamed through its own header menu, as a person does it: the menu is still running
// when the rename rebuilds the page that holds it, so the old sections must outlive the menu.
TEST_F(SnippetsViewsTest, AGroupRenamedFromItsHeaderMenuRebuildsThePageSafely) {
    SnippetsSettingsPage page;
    page.resize(640, 900);
    page.show();
    QCoreApplication::processEvents();
    QToolButton* button = nullptr;
    for (QToolButton* b : page.findChildren<QToolButton*>(u"groupMenu"_s))
        if (b->accessibleName() == u"Work group"_s) button = b;
    ASSERT_NE(button, nullptr);

    // Answers what opens in turn: the menu (Rename…, chosen with the keyboard), then the prompt.
    bool chose = false, answered = false, menuOutlivedRebuild = false;
    QPointer<QMenu> running;
    // Connected after the page's own rebuild, so it runs once the page is rebuilt.
    QObject::connect(store.get(), &Snippets::groupsChanged, [&] { menuOutlivedRebuild = !running.isNull(); });
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && !chose) {
            for (QAction* a : menu->actions())
                if (a->text() == u"Rename…"_s) menu->setActiveAction(a);
            if (!menu->activeAction()) return;
            chose = true;
            running = menu;
            // Posted, so this turn ends before the prompt's own loop runs.
            QCoreApplication::postEvent(menu,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            return;
        }
        if (auto* prompt = page.findChild<ConfirmationDialog*>(u"groupPrompt"_s);
            prompt && prompt->isVisible() && !answered) {
            answered = true;
            prompt->textField()->setText(u"Mail"_s);
            prompt->actionButton()->click();
        }
    });
    driver.start(20);
    button->showMenu();
    ASSERT_TRUE(test::waitUntil([&] { return answered; }, 10000));
    driver.stop();
    ASSERT_TRUE(test::waitUntil([&] { return page.groupHeaders().contains(u"Mail"_s); }));
    EXPECT_FALSE(page.groupHeaders().contains(u"Work"_s));
    EXPECT_TRUE(menuOutlivedRebuild) << "the rebuild deleted the menu whose action was running";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChildren<QToolButton*>(u"groupMenu"_s).size(), 1) << "the old header is gone";
}

// The excluded apps are rows of their own: each app once, its remove button takes out every
// copy of it, and an empty list says so above "Add app…".
TEST_F(SnippetsViewsTest, ExcludedAppsAreRowsThatRemoveEveryCopy) {
    store->setExcludedApps({u"org.example.Notes"_s, u"org.example.Mail"_s, u"org.example.Notes"_s});
    SnippetsSettingsPage page;
    page.resize(640, 900);
    page.show();
    QCoreApplication::processEvents();
    const auto shownApps = [&] {
        QStringList ids;
        for (AppListRow* row : page.findChildren<AppListRow*>()) ids << row->bundleID();
        return ids;
    };
    EXPECT_EQ(shownApps(), (QStringList{u"org.example.Notes"_s, u"org.example.Mail"_s}));
    EXPECT_FALSE(findVisible<QWidget>(&page, u"noExcludedApps"_s));
    ASSERT_TRUE(findVisible<QWidget>(&page, u"addExcludedApp"_s));

    const auto removeButton = [&](const QString& id) -> QToolButton* {
        for (AppListRow* row : page.findChildren<AppListRow*>())
            if (row->bundleID() == id) return row->findChild<QToolButton*>(u"removeApp"_s);
        return nullptr;
    };
    ASSERT_NE(removeButton(u"org.example.Notes"_s), nullptr);
    removeButton(u"org.example.Notes"_s)->click();
    EXPECT_EQ(store->excludedApps(), QStringList{u"org.example.Mail"_s});
    ASSERT_TRUE(test::waitUntil([&] { return shownApps() == QStringList{u"org.example.Mail"_s}; }))
        << shownApps().join(u", "_s).toStdString();

    removeButton(u"org.example.Mail"_s)->click();
    EXPECT_TRUE(store->excludedApps().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return findVisible<QWidget>(&page, u"noExcludedApps"_s) != nullptr; }))
        << "an empty list says so";
    EXPECT_TRUE(findVisible<QWidget>(&page, u"addExcludedApp"_s));
}

// The editor of a stored snippet deletes it once the user confirms; a new one has no delete.
// Its preview shows a long text's start and ends on a whole line.
TEST_F(SnippetsViewsTest, EditorDeletesAfterConfirmingAndPreviewsTheStartOfALongText) {
    SnippetsSettingsPage page;
    EXPECT_EQ(SnippetEditorSheet(*store, std::nullopt, &page).findChild<QPushButton*>(u"deleteSnippet"_s),
              nullptr);
    const TextSnippet sig = store->snippets().constLast();
    ASSERT_EQ(sig.trigger, u";sig"_s);

    for (const QString& answer : {u"Cancel"_s, u"Delete"_s}) {
        SnippetEditorSheet sheet(*store, sig, &page);
        auto* remove = sheet.findChild<QPushButton*>(u"deleteSnippet"_s);
        ASSERT_NE(remove, nullptr);
        QString asked;
        auto* timer = new QTimer(&sheet);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* box = qobject_cast<ConfirmationDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            timer->stop();
            asked = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer) b->click();
        });
        timer->start();
        remove->click();
        EXPECT_EQ(asked, u"Delete “;sig”?"_s);
        EXPECT_EQ(sheet.deleted(), answer == u"Delete"_s);
        EXPECT_EQ(sheet.isVisible(), false);
    }

    QStringList lines;
    for (int i = 1; i <= 40; ++i) lines << u"Line %1 of the long text"_s.arg(i);
    TextSnippet longOne;
    longOne.trigger = u";long"_s;
    longOne.text = lines.join(u'\n');
    SnippetEditorSheet sheet(*store, longOne, &page);
    sheet.show();
    QCoreApplication::processEvents();
    TextLabel* preview = sheet.previewLabel();
    EXPECT_EQ(preview->text(), longOne.text) << "the preview shows the expansion itself";
    EXPECT_TRUE(preview->isCut()) << "a long text ends in an ellipsis";
    const int line = QFontMetrics(preview->font()).lineSpacing();
    EXPECT_LE(preview->height(), SnippetEditorSheet::kPreviewLines * line + line / 2)
        << "at most " << SnippetEditorSheet::kPreviewLines << " lines";
    EXPECT_GE(preview->height(), (SnippetEditorSheet::kPreviewLines - 1) * line);
    EXPECT_TRUE(sheet.rect().contains(QRect(preview->mapTo(&sheet, QPoint()), preview->size())))
        << "the preview's last line is not cut by the sheet";
    sheet.findChild<QPlainTextEdit*>(u"snippetText"_s)->clear();
    EXPECT_EQ(preview->text(), u"Nothing yet"_s);
}

TEST_F(SnippetsViewsTest, ImportReportsConflictsAndRejectedTriggers) {
    SnippetsSettingsPage page;
    const QString path = root() + u"/lib.json"_s;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        R"([{"trigger":";sig","text":"Other"},{"trigger":"two words","text":"x"},{"trigger":";new","text":"y"}])");
    f.close();
    // Cancelling the question about the one conflict changes nothing and says nothing.
    int asked = -1;
    const auto cancelled = page.importFile(path, [&](int conflicts) -> std::optional<bool> {
        asked = conflicts;
        return std::nullopt;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cancelled.imported);
    EXPECT_TRUE(cancelled.title.isEmpty());
    EXPECT_EQ(store->snippets().size(), 3);
    EXPECT_EQ(SnippetsSettingsPage::conflictQuestion(1),
              u"1 imported snippet uses a trigger you already have"_s);
    EXPECT_EQ(SnippetsSettingsPage::conflictQuestion(2),
              u"2 imported snippets use triggers you already have"_s);

    const auto kept = page.importFile(path, [](int) -> std::optional<bool> { return false; });
    EXPECT_TRUE(kept.imported);
    EXPECT_EQ(kept.title, u"Snippets imported"_s);
    EXPECT_EQ(kept.detail, u"1 added, 1 skipped. Left out 1 with a trigger that can't be typed: two words"_s);
    EXPECT_EQ(store->snippets().size(), 4);  // the three seeds and ;new; ;sig kept as it was

    const auto replaced = page.importFile(path, [](int) -> std::optional<bool> { return true; });
    EXPECT_TRUE(replaced.detail.startsWith(u"0 added, 1 replaced, 1 skipped"_s))
        << replaced.detail.toStdString();

    QFile empty(root() + u"/empty.json"_s);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("[]");
    empty.close();
    const auto none = page.importFile(empty.fileName(), {});
    EXPECT_FALSE(none.imported);
    EXPECT_EQ(none.title, u"No snippets to import"_s);
    EXPECT_EQ(none.detail, u"The file is empty."_s);

    QFile big(root() + u"/big.json"_s);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.resize(SnippetLibrary::kMaxImportBytes + 10);
    big.close();
    const auto tooLarge = page.importFile(big.fileName(), {});
    EXPECT_FALSE(tooLarge.imported);
    EXPECT_EQ(tooLarge.title, u"Couldn't import snippets"_s);
    EXPECT_EQ(tooLarge.detail, SnippetLibrary::message(SnippetLibrary::ImportError::tooLarge));
}

}  // namespace
}  // namespace quillmar
