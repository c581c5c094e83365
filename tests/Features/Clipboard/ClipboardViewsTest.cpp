#include "Core/FeatureStore.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Design/EmptyState.h"
#include "Design/Theme.h"
#include "Features/Clipboard/ClipPreviewPane.h"
#include "Features/Clipboard/ClipboardPickerController.h"
#include "Features/Clipboard/ClipboardSettingsPage.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/ClipboardTab.h"
#include "Features/Clipboard/ClipboardViews.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Settings/SettingsEnvironment.h"
#include "support/QuillmarTest.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmar;
using Platform::Pasteboard;
using Platform::PasteboardItem;

namespace {

class ClipboardViewsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        preferences = std::make_unique<Preferences>(defaults());
        features = std::make_unique<FeatureStore>(defaults());
        features->set(FeatureID::clipboard, true);
        features->set(FeatureID::cleanLinks, true);
        shortcuts = std::make_unique<ShortcutStore>(defaults());
        store = std::make_unique<ClipboardStore>(
            ClipboardStore::Setup{{}, preferences.get(), nullptr, root() + QStringLiteral("/clips")});
        store->start();
    }
    void TearDown() override {
        picker.reset();
        store->drainForTesting();
        store.reset();
        Theme::setDarkOverride(std::nullopt);
        QuillmarTest::TearDown();
    }
    void copy(const std::vector<PasteboardItem>& items) {
        machine().pasteboard().copy(items);
        ASSERT_TRUE(test::waitUntil([&] {
            return store->lastChangeCount == machine().pasteboard().changeCount() && !store->isReading();
        }));
    }
    void copyText(const QString& text) { copy({PasteboardItem{{Pasteboard::stringType, text.toUtf8()}}}); }
    /// A varied history: files, an image, code, a colour, a link and text, newest last here.
    void fillHistory() {
        copy(
            {PasteboardItem{{Pasteboard::fileURLType, QByteArray("file:///home/user/Documents/report.pdf")}},
             PasteboardItem{{Pasteboard::fileURLType, QByteArray("file:///home/user/Documents/notes.txt")}}});
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(0x3a, 0x7b, 0xd5));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        copy({PasteboardItem{{Pasteboard::pngType, png}}});
        copyText(QStringLiteral("{\n  \"name\": \"Quillmar\",\n  \"version\": 2\n}"));
        copyText(QStringLiteral("#FF8800"));
        copyText(QStringLiteral("https://example.com/articles/clipboard?id=7&utm_source=feed"));
        copyText(QStringLiteral("Meeting moved to Thursday at 10.\nBring the draft.\nRoom 4B."));
    }
    void render(QWidget& widget, const QString& name, QSize size) {
        for (bool dark : {false, true}) {
            QWidget frame;
            auto* layout = new QVBoxLayout(&frame);
            layout->setContentsMargins(12, 12, 12, 12);
            widget.setParent(&frame);
            layout->addWidget(&widget);
            test::paintAsPanel(frame, dark);
            frame.resize(size);
            frame.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(frame.grab().save(test::outputDirectory() +
                                          QStringLiteral("/%1-%2.png").arg(name, dark ? "dark" : "light")));
            widget.setParent(nullptr);
        }
    }
    ClipContext context() { return ClipContext{*store, *features}; }

    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<ClipboardPickerController> picker;
};

TEST_F(ClipboardViewsTest, LargeImageLoadsOrSaysItIsMissing) {
    const QString png = root() + QStringLiteral("/shot.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(png));
    LargeImagePreview present(png, 150);
    LargeImagePreview gone(root() + QStringLiteral("/gone.png"), 150);
    ASSERT_TRUE(test::waitUntil([&] { return present.isLoaded() && gone.failed(); }));
    EXPECT_FALSE(present.failed());
    EXPECT_FALSE(gone.isLoaded());
}

TEST_F(ClipboardViewsTest, RowsDescribeEachKind) {
    fillHistory();
    ASSERT_EQ(store->items().size(), 6u);
    struct Case {
        size_t index;
        const char* title;
        const char* metaStart;
    };
    const std::vector<Case> cases = {
        {0, "Meeting moved to Thursday at 10. Bring the draft. Room 4B.", "3 lines · "},
        {1, "example.com/articles/clipboard?id=7&utm_source=feed", "Just now"},
        {2, "#FF8800", "rgb(255, 136, 0) · "},
        {4, "Image · 320×200", "320×200 · "},
        {5, "report.pdf, notes.txt", "2 files in Documents · "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ClipRow row(context(), store->items()[c.index], false, int(c.index), true);
        EXPECT_EQ(row.titleText(), QString::fromUtf8(c.title));
        EXPECT_TRUE(row.metaText().startsWith(QString::fromUtf8(c.metaStart)))
            << row.metaText().toStdString();
    }
    // JSON shows its first two lines and a badge; selection brings the buttons.
    ClipRow code(context(), store->items()[3], false, 8, true);
    EXPECT_EQ(code.titleText(), QStringLiteral("{\n\"name\": \"Quillmar\","));
    EXPECT_NE(code.findChild<KindBadge*>(), nullptr);
    EXPECT_EQ(code.findChild<KindBadge*>()->text(), QStringLiteral("JSON"));
    EXPECT_FALSE(code.showsButtons());
    code.setSelected(true);
    EXPECT_TRUE(code.showsButtons());
}

TEST_F(ClipboardViewsTest, ItemMenuOffersWhatFitsTheClip) {
    fillHistory();
    const auto titles = [&](const ClipItem& item) {
        std::unique_ptr<QMenu> menu(makeClipItemMenu(context(), item, {}));
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    // The shelf has no window here: with its feature on, its entry is there but says why it is off.
    features->set(FeatureID::shelf, false);
    EXPECT_EQ(titles(store->items()[1]), (QStringList{"Paste", "Copy", "Copy as Plain Text", "Open Link",
                                                      "Clean Link", "Pin", "Delete"}));
    EXPECT_EQ(titles(store->items()[4]),
              (QStringList{"Paste", "Copy", "Open in Image Viewer", "Pin", "Delete"}));
    EXPECT_EQ(titles(store->items()[5]),
              (QStringList{"Paste", "Copy", "Copy as Plain Text", "Show in Files", "Pin", "Delete"}));
    features->set(FeatureID::cleanLinks, false);
    EXPECT_FALSE(titles(store->items()[1]).contains(QStringLiteral("Clean Link")));
    features->set(FeatureID::shelf, true);
    std::unique_ptr<QMenu> menu(makeClipItemMenu(context(), store->items()[4], {}));
    QAction* shelf = menu->findChild<QAction*>(QStringLiteral("clipAddToShelf"));
    ASSERT_NE(shelf, nullptr);
    EXPECT_FALSE(shelf->isEnabled()) << "nothing takes clips yet";
    // With the shelf's owner listening, the image clip goes there with its stored file.
    std::optional<std::pair<ClipItem, std::optional<QString>>> received;
    addToShelfHandler() = [&](const ClipItem& clip, const std::optional<QString>& image) {
        received.emplace(clip, image);
    };
    menu.reset(makeClipItemMenu(context(), store->items()[4], {}));
    shelf = menu->findChild<QAction*>(QStringLiteral("clipAddToShelf"));
    ASSERT_TRUE(shelf && shelf->isEnabled());
    shelf->trigger();
    addToShelfHandler() = nullptr;
    ASSERT_TRUE(received);
    EXPECT_EQ(received->first.id, store->items()[4].id);
    EXPECT_EQ(received->second, store->imagePath(store->items()[4]));
}

// Where no program may press keys in another, the menu's paste entry is what it does there, a
// copy with the notice of what to press: one "Copy" entry, first, and no "Paste".
TEST_F(ClipboardViewsTest, ItemMenuOffersACopyWhereNoKeysCanBePressed) {
    fillHistory();
    features->set(FeatureID::shelf, false);
    machine().events().setPostingUnavailable(
        QStringLiteral("This desktop lets no app press keys in other programs."));
    int pasted = 0;
    std::unique_ptr<QMenu> menu(makeClipItemMenu(context(), store->items()[5], [&] { ++pasted; }));
    QStringList titles;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Copy", "Copy as Plain Text", "Show in Files", "Pin", "Delete"}));
    menu->actions().first()->trigger();
    EXPECT_EQ(pasted, 1);
}

TEST_F(ClipboardViewsTest, PickerFiltersMovesAndChooses) {
    fillHistory();
    store->togglePin(store->items()[5]);
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    picker->show(ClipboardPickerController::Mode::clipboard);
    ClipboardPickerModel& model = picker->model();
    ASSERT_EQ(model.results().size(), 6u);
    EXPECT_TRUE(model.results()[0].isPinned);  // pinned first
    EXPECT_EQ(picker->view()->rows().size(), 6u);

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_TRUE(picker->handle(&down));
    EXPECT_EQ(model.selection(), 1);
    model.setQuery(QStringLiteral("thursday"));
    EXPECT_EQ(model.selection(), 0);
    ASSERT_EQ(model.results().size(), 1u);
    EXPECT_EQ(picker->view()->rows().size(), 1u);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    picker->handle(&up);
    EXPECT_EQ(model.selection(), 0);  // no wrap-around

    // Ctrl+Return copies without pasting and closes the picker.
    preferences->clipboardPasteOnSelect.set(true);
    QKeyEvent copyKey(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(picker->handle(&copyKey));
    EXPECT_FALSE(picker->isMonitoring());
    EXPECT_TRUE(machine().pasteboard().string()->startsWith(QStringLiteral("Meeting moved")));
    EXPECT_TRUE(machine().events().posted().empty());

    // Reopening resets the query; Ctrl+3 beyond the list does nothing.
    picker->show(ClipboardPickerController::Mode::clipboard);
    EXPECT_TRUE(model.query().isEmpty());
    model.setQuery(QStringLiteral("example"));
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(picker->handle(&three));
    EXPECT_TRUE(picker->isMonitoring());
    QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(picker->handle(&quit));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(picker->handle(&typed));  // typing reaches the search field
}

// A copy arriving while the picker is open rebuilds its list: the selection stays on the clip
// the user chose, follows it when it moves, and takes a neighbour only when the clip is gone.
TEST_F(ClipboardViewsTest, PickerSelectionStaysOnItsClipWhileTheHistoryChanges) {
    for (const char* text : {"clip A", "clip B", "clip C"}) copyText(QString::fromLatin1(text));
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    picker->show(ClipboardPickerController::Mode::clipboard);
    ClipboardPickerModel& model = picker->model();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    picker->handle(&down);
    auto selectedText = [&] { return model.selectedItem() ? model.selectedItem()->text : std::nullopt; };
    auto highlighted = [&] {
        QStringList out;
        for (ClipRow* row : picker->view()->rows())
            if (row->isSelected()) out.append(row->item().text.value_or(QString()));
        return out;
    };
    ASSERT_EQ(selectedText(), QStringLiteral("clip B"));

    copyText(QStringLiteral("clip D arrived"));
    EXPECT_EQ(model.selection(), 2);
    EXPECT_EQ(selectedText(), QStringLiteral("clip B"));
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("clip B")});

    // Pinned, the clip leads the list, and the selection goes with it.
    store->togglePin(*model.selectedItem());
    EXPECT_EQ(model.selection(), 0);
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("clip B")});

    // Gone: the clip that takes its row is selected, and shown so.
    store->remove(*model.selectedItem());
    EXPECT_EQ(model.selection(), 0);
    EXPECT_EQ(selectedText(), QStringLiteral("clip D arrived"));
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("clip D arrived")});
    picker->handle(&down);
    picker->handle(&down);
    ASSERT_EQ(selectedText(), QStringLiteral("clip A"));
    store->remove(*model.selectedItem());  // the last row goes: its upper neighbour
    EXPECT_EQ(selectedText(), QStringLiteral("clip C"));

    // Return takes what is highlighted after another copy came in.
    copyText(QStringLiteral("clip E"));
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("clip C")});
    QKeyEvent choose(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(picker->handle(&choose));
    EXPECT_EQ(machine().pasteboard().string(), QStringLiteral("clip C"));
}

// A clip's menu open in the picker or the tab (on a row, or on the last-copied card) stays open
// when a copy arriving rebuilds the rows under it, and still acts on its clip.
TEST_F(ClipboardViewsTest, ARowsMenuOutlivesTheRebuildOfItsList) {
    for (const char* text : {"clip A", "clip B"}) copyText(QString::fromLatin1(text));
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    ClipboardTab tab(ClipboardTab::Parts{*store, *features, *shortcuts, *picker, {}});
    picker->show(ClipboardPickerController::Mode::clipboard);
    const auto openMenu = [](QWidget* list, const QString& text) -> QPointer<QMenu> {
        for (ClipRow* row : list->findChildren<ClipRow*>())
            if (row->item().text == text && row->onMenu) {
                const QList<QMenu*> before = list->findChildren<QMenu*>();
                row->onMenu(row->mapToGlobal(QPoint(4, 4)));
                for (QMenu* menu : list->findChildren<QMenu*>())
                    if (!before.contains(menu)) return menu;
            }
        return nullptr;
    };
    const QPointer<QMenu> inPicker = openMenu(picker->view(), QStringLiteral("clip A"));
    const QPointer<QMenu> inTab = openMenu(&tab, QStringLiteral("clip A"));
    auto* card = tab.findChild<LatestClipModule*>(QStringLiteral("latestClipModule"));
    ASSERT_TRUE(card && card->onMenu);
    const QList<QMenu*> before = tab.findChildren<QMenu*>();
    card->onMenu(card->mapToGlobal(QPoint(4, 4)));  // on "clip B", the last copied
    QPointer<QMenu> onCard;
    for (QMenu* menu : tab.findChildren<QMenu*>())
        if (!before.contains(menu)) onCard = menu;
    ASSERT_TRUE(inPicker && inTab && onCard);
    copyText(QStringLiteral("clip C arrived"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows go
    ASSERT_TRUE(inPicker && inTab && onCard) << "a menu went with its row or card";
    EXPECT_TRUE(inPicker->isVisible() && inTab->isVisible() && onCard->isVisible());
    const auto trigger = [](QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions())
            if (action->text() == title) action->trigger();
    };
    trigger(onCard, QStringLiteral("Copy"));
    EXPECT_EQ(machine().pasteboard().string(), QStringLiteral("clip B"));
    onCard->close();
    trigger(inTab, QStringLiteral("Copy"));
    EXPECT_EQ(machine().pasteboard().string(), QStringLiteral("clip A"));
    inTab->close();
    trigger(inPicker, QStringLiteral("Paste"));
    EXPECT_FALSE(picker->isMonitoring());
    EXPECT_EQ(machine().pasteboard().string(), QStringLiteral("clip A"));
}

TEST_F(ClipboardViewsTest, PickerLeadsWithAPinnedClipFromDeepInALongHistory) {
    const int count = ClipboardPickerModel::kMaxRows + 50;
    std::vector<ClipItem> clips(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) clips[size_t(i)].text = QStringLiteral("clip %1").arg(i);
    clips.back().isPinned = true;
    const QString folder = root() + QStringLiteral("/long");
    QDir().mkpath(folder);
    ClipboardStore::write(clips, folder + QStringLiteral("/history.json"));
    ClipboardStore longStore(ClipboardStore::Setup{{}, preferences.get(), nullptr, folder});
    longStore.finishLoading();
    ClipboardPickerModel model(ClipContext{longStore, *features});
    for (const QString& query : {QString(), QStringLiteral("CLIP")}) {
        SCOPED_TRACE(query.toStdString());
        model.setQuery(query);
        const std::vector<ClipItem> rows = model.results();
        ASSERT_EQ(rows.size(), size_t(ClipboardPickerModel::kMaxRows));
        EXPECT_EQ(rows.front().text, QStringLiteral("clip %1").arg(count - 1));
        EXPECT_EQ(rows[1].text, QStringLiteral("clip 0"));
        EXPECT_EQ(rows.back().text, QStringLiteral("clip %1").arg(ClipboardPickerModel::kMaxRows - 2));
    }
    model.setQuery(QStringLiteral("clip 24"));  // 24 and 240-249
    EXPECT_EQ(model.results().size(), 11u);
    longStore.drainForTesting();
}

TEST_F(ClipboardViewsTest, ShowDuringTheCloseFadeStaysOpen) {
    copyText(QStringLiteral("one"));
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    picker->show(ClipboardPickerController::Mode::clipboard);
    ASSERT_TRUE(test::waitUntil([&] { return picker->panel()->windowOpacity() > 0.99; }));
    picker->close();
    picker->show(ClipboardPickerController::Mode::clipboard);
    QTest::qWait(ClipboardPickerController::kFadeOutMs + 150);
    EXPECT_TRUE(picker->panel()->isVisible());
    picker->close();
    // Closed, the picker lets its window go.
    ASSERT_TRUE(test::waitUntil([&] { return !picker->panel(); }));
    features->set(FeatureID::clipboard, false);
    picker->show(ClipboardPickerController::Mode::clipboard);
    EXPECT_EQ(picker->panel(), nullptr);
    features->set(FeatureID::clipboard, true);
    picker->show(ClipboardPickerController::Mode::clipboard);
    ASSERT_NE(picker->panel(), nullptr);
    EXPECT_TRUE(picker->panel()->isVisible());
    EXPECT_EQ(picker->view()->searchField()->text(), QString());
}

TEST_F(ClipboardViewsTest, TabSaysNothingOfTheHistoryUntilItHasLoaded) {
    copyText(QStringLiteral("kept from last time"));
    store->flush();
    // Each store reads its folder on its file queue and publishes on the main thread.
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "a stored history" : "none stored");
        const QString folder = stored ? root() + QStringLiteral("/clips") : root() + QStringLiteral("/none");
        ClipboardStore later(ClipboardStore::Setup{{}, preferences.get(), nullptr, folder});
        ClipboardPickerController laterPicker(later, *features);
        ClipboardTab tab(ClipboardTab::Parts{later, *features, *shortcuts, laterPicker, {}});
        laterPicker.show(ClipboardPickerController::Mode::clipboard);
        auto emptyStates = [&] {
            return int(
                tab.findChildren<EmptyState*>(QStringLiteral("clipboardTabEmpty")).size() +
                laterPicker.view()->findChildren<EmptyState*>(QStringLiteral("clipboardPickerEmpty")).size());
        };
        ASSERT_FALSE(later.isLoaded());
        EXPECT_EQ(emptyStates(), 0);
        EXPECT_EQ(tab.findChild<QWidget*>(QStringLiteral("latestClipModule")), nullptr);
        if (!stored) {
            // For a person to look at: grabbing runs no events, so the load stays pending.
            tab.resize(400, 260);
            tab.layout()->activate();
            EXPECT_TRUE(
                tab.grab().save(test::outputDirectory() + QStringLiteral("/clipboard-tab-loading.png")));
        }

        ASSERT_TRUE(test::waitUntil([&] { return later.isLoaded(); }));
        EXPECT_EQ(emptyStates(), stored ? 0 : 2);
        EXPECT_EQ(tab.findChild<QWidget*>(QStringLiteral("latestClipModule")) != nullptr, stored);
        EXPECT_EQ(laterPicker.view()->rows().size(), stored ? 1u : 0u);
        if (!stored) render(tab, QStringLiteral("clipboard-tab-empty"), QSize(424, 284));
        laterPicker.closeForChoice();
        later.drainForTesting();
    }
}

TEST_F(ClipboardViewsTest, TabListsLatestPinnedAndEarlier) {
    ASSERT_TRUE(test::waitUntil([&] { return store->isLoaded(); }));
    ClipboardTab empty(
        ClipboardTab::Parts{*store,
                            *features,
                            *shortcuts,
                            *(picker = std::make_unique<ClipboardPickerController>(*store, *features)),
                            {}});
    EXPECT_TRUE(empty.chipTitles().isEmpty());
    EXPECT_NE(empty.findChild<EmptyState*>(QStringLiteral("clipboardTabEmpty")), nullptr);

    for (int i = 0; i < 60; ++i) copyText(QStringLiteral("clip number %1").arg(i));
    store->togglePin(store->items()[10]);
    int closed = 0;
    ClipboardTab tab(ClipboardTab::Parts{*store, *features, *shortcuts, *picker, [&] { ++closed; }});
    EXPECT_EQ(tab.sectionTitles(), (QStringList{"Pinned", "Earlier"}));
    EXPECT_EQ(tab.chipTitles(), (QStringList{"All", "Text"}));
    ASSERT_NE(tab.findChild<QWidget*>(QStringLiteral("clipboardTabShowAll")), nullptr);
    tab.searchField()->setText(QStringLiteral(" "));
    EXPECT_EQ(tab.sectionTitles(),
              (QStringList{"Pinned", "Results"}));  // a space is a search: no latest clip
    tab.searchField()->setText(QStringLiteral("nothing like this"));
    EXPECT_NE(tab.findChild<EmptyState*>(QStringLiteral("clipboardTabEmpty")), nullptr);

    preferences->clipboardPasteOnSelect.set(false);
    tab.useClip(store->items()[3]);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(machine().pasteboard().string(), store->items()[0].text);
}

TEST_F(ClipboardViewsTest, TabMenuOpensTheSnippetPickerOnlyWithSnippetsOn) {
    Snippets snippets(defaults());
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    int closed = 0;
    ClipboardTab tab(ClipboardTab::Parts{*store, *features, *shortcuts, *picker, [&] { ++closed; }});
    auto entries = [&] {
        Q_EMIT tab.moreMenu()->aboutToShow();
        QStringList out;
        for (QAction* action : tab.moreMenu()->actions())
            if (!action->isSeparator()) out.append(action->text());
        return out;
    };
    features->set(FeatureID::snippets, false);
    EXPECT_FALSE(entries().contains(QStringLiteral("Insert a Snippet")));

    features->set(FeatureID::snippets, true);
    SnippetMenuController& menu = SnippetMenuController::shared();
    menu.attach(&snippets, features.get());
    ASSERT_EQ(entries().mid(0, 2), (QStringList{"Open Clipboard History", "Insert a Snippet"}));
    tab.moreMenu()->actions()[1]->trigger();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(menu.isOpen());  // not before the panel has had time to hide
    EXPECT_TRUE(test::waitUntil([&] { return menu.isOpen(); }));
    menu.close();
    menu.attach(nullptr, nullptr);
}

TEST_F(ClipboardViewsTest, SettingsPageCountsAndTrims) {
    for (int i = 0; i < 12; ++i) copyText(QStringLiteral("settings clip %1").arg(i));
    for (int i : {0, 1, 2}) store->togglePin(store->items()[size_t(i)]);
    SettingsEnvironment env;
    env.features = features.get();
    env.preferences = preferences.get();
    env.shortcuts = shortcuts.get();
    env.clipboard = store.get();
    SettingsEnvironment::Scope scope(env);
    ClipboardSettingsPage page;
    EXPECT_EQ(page.historyCount(), QStringLiteral("12 items, 3 pinned"));
    store->clear(true);
    EXPECT_EQ(page.historyCount(), QStringLiteral("3 items, 3 pinned"));
    for (int i : {1, 2}) store->togglePin(store->items()[size_t(i)]);
    store->clear(true);
    EXPECT_EQ(page.historyCount(), QStringLiteral("1 item, 1 pinned"));
    render(page, QStringLiteral("clipboard-settings"), QSize(560, 1400));
}

TEST_F(ClipboardViewsTest, SnippetsModeListsInsertsAndCopiesSnippets) {
    Snippets snippets(defaults());
    TextSnippet sig;
    sig.trigger = QStringLiteral(";sig");
    sig.text = QStringLiteral("Best regards,\n{cursor}Sam");
    sig.name = QStringLiteral("Signature");
    sig.group = QStringLiteral("Work");
    TextSnippet addr;
    addr.trigger = QStringLiteral(";addr");
    addr.text = QStringLiteral("12 Harbour Road");
    snippets.setSnippets({addr, sig});
    snippets.setGroups({QStringLiteral("Work")});
    fillHistory();
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    picker->setSnippets(&snippets);
    QStringList inserted;
    picker->insertSnippet = [&](const TextSnippet& s) { inserted.append(s.trigger); };
    ClipboardPickerModel& model = picker->model();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);

    // Off: asking for snippets opens the clipboard, and Tab stays put.
    features->set(FeatureID::snippets, false);
    picker->show(ClipboardPickerController::Mode::snippets);
    EXPECT_EQ(model.mode(), ClipboardPickerModel::Mode::clipboard);
    EXPECT_TRUE(picker->handle(&tab));
    EXPECT_EQ(model.mode(), ClipboardPickerModel::Mode::clipboard);
    EXPECT_FALSE(picker->view()->modeSwitch()->isVisibleTo(picker->view()));

    features->set(FeatureID::snippets, true);
    picker->show(ClipboardPickerController::Mode::clipboard);
    EXPECT_TRUE(picker->view()->modeSwitch()->isVisibleTo(picker->view()));
    EXPECT_TRUE(picker->view()->footerHints().contains(QStringLiteral("Tab Snippets")));
    EXPECT_TRUE(picker->handle(&tab));
    EXPECT_EQ(model.mode(), ClipboardPickerModel::Mode::snippets);
    ASSERT_EQ(model.snippetResults().size(), 2);
    EXPECT_EQ(picker->view()->snippetList()->rows().size(), 2);
    EXPECT_EQ(picker->view()->footerHints(),
              (QStringList{QStringLiteral("Enter Insert"), QStringLiteral("Ctrl+Enter Copy"),
                           QStringLiteral("Ctrl+1–9 Insert by number"), QStringLiteral("Tab Clipboard"),
                           QStringLiteral("Esc Close")}));
    auto* preview = qobject_cast<SnippetPreviewPane*>(picker->view()->preview());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->snippet().trigger, QStringLiteral(";addr"));

    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        picker->model().move(dark ? 1 : 0);
        picker->view()->refresh();
        QCoreApplication::processEvents();  // lays the rows out before they are drawn
        QWidget frame;
        test::paintAsPanel(frame, dark);
        frame.resize(picker->view()->size() + QSize(40, 40));
        QPixmap canvas(frame.size());
        frame.render(&canvas);
        {
            QPainter painter(&canvas);
            picker->view()->render(&painter, QPoint(20, 20));
        }
        EXPECT_TRUE(
            canvas.save(test::outputDirectory() +
                        QStringLiteral("/clipboard-picker-snippets-%1.png").arg(dark ? "dark" : "light")));
    }

    // Delete and pin do nothing to clips here; Ctrl+2 inserts the second snippet.
    const size_t clips = store->items().size();
    QKeyEvent remove(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(picker->handle(&remove));
    EXPECT_EQ(store->items().size(), clips);
    QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(picker->handle(&two));
    EXPECT_EQ(inserted, QStringList{QStringLiteral(";sig")});
    EXPECT_FALSE(picker->isMonitoring());

    // Ctrl+Return copies the expansion without a history entry for it.
    picker->show(ClipboardPickerController::Mode::snippets);
    model.setQuery(QStringLiteral("harbour"));
    QKeyEvent copyKey(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(picker->handle(&copyKey));
    EXPECT_EQ(machine().pasteboard().string(), QStringLiteral("12 Harbour Road"));
    EXPECT_EQ(inserted.size(), 1);

    // An empty library offers to add snippets; a query that finds nothing does not.
    picker->show(ClipboardPickerController::Mode::snippets);
    snippets.setSnippets({});
    picker->view()->refresh();
    EXPECT_NE(picker->view()->findChild<QPushButton*>(QStringLiteral("clipboardPickerAddSnippets")), nullptr);
}

// The library changing while the snippets mode is open (edited in the settings, say) leaves
// the selection on the snippet the user chose, not on the row it stood in; only when that
// snippet is gone does the row keep it.
TEST_F(ClipboardViewsTest, SnippetsModeSelectionFollowsTheSnippetWhenTheLibraryChanges) {
    Snippets snippets(defaults());
    auto make = [](const QString& trigger) {
        TextSnippet s;
        s.trigger = trigger;
        s.text = trigger + QStringLiteral(" text");
        return s;
    };
    const TextSnippet a = make(QStringLiteral(";a")), b = make(QStringLiteral(";b")),
                      c = make(QStringLiteral(";c")), fresh = make(QStringLiteral(";new"));
    snippets.setSnippets({a, b, c});
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    picker->setSnippets(&snippets);
    QStringList inserted;
    picker->insertSnippet = [&](const TextSnippet& s) { inserted.append(s.trigger); };
    ClipboardPickerModel& model = picker->model();
    picker->show(ClipboardPickerController::Mode::snippets);
    model.move(1);
    ASSERT_EQ(model.selectedSnippet()->trigger, QStringLiteral(";b"));

    snippets.setSnippets({fresh, a, b, c});  // a snippet added in front
    EXPECT_EQ(model.selectedSnippet()->trigger, QStringLiteral(";b"));
    EXPECT_EQ(model.selection(), 2);
    EXPECT_EQ(picker->view()->snippetList()->rows().size(), 4) << "the list shows the old library";
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(picker->handle(&enter));
    EXPECT_EQ(inserted, QStringList{QStringLiteral(";b")});

    picker->show(ClipboardPickerController::Mode::snippets);
    model.move(2);
    ASSERT_EQ(model.selectedSnippet()->trigger, QStringLiteral(";b"));
    snippets.setSnippets({fresh, a, c});  // the chosen one deleted: its row holds the next
    EXPECT_EQ(model.selectedSnippet()->trigger, QStringLiteral(";c"));
    snippets.setSnippets({fresh});  // past the end: the last row
    EXPECT_EQ(model.selectedSnippet()->trigger, QStringLiteral(";new"));
}

TEST_F(ClipboardViewsTest, RendersPickerPreviewsAndTab) {
    fillHistory();
    store->togglePin(store->items()[2]);
    picker = std::make_unique<ClipboardPickerController>(*store, *features);
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        picker->show(ClipboardPickerController::Mode::clipboard);
        for (int selection : {0, 1, 2, 4}) {
            picker->model().setSelection(selection);
            QCoreApplication::processEvents();
            const QString file =
                test::outputDirectory() +
                QStringLiteral("/clipboard-picker-%1-%2.png").arg(selection).arg(dark ? "dark" : "light");
            QWidget frame;
            test::paintAsPanel(frame, dark);
            frame.resize(picker->view()->size() + QSize(40, 40));
            QPixmap canvas(frame.size());
            frame.render(&canvas);
            {
                QPainter painter(&canvas);
                picker->view()->render(&painter, QPoint(20, 20));
            }
            EXPECT_TRUE(canvas.save(file));
        }
        picker->close();
    }
    ClipboardTab tab(ClipboardTab::Parts{*store, *features, *shortcuts, *picker, {}});
    render(tab, QStringLiteral("clipboard-tab"), QSize(400, 1100));
    ClipPreviewPane pane(context(), store->items()[1]);
    render(pane, QStringLiteral("clipboard-preview-link"), QSize(440, 420));
}

}  // namespace
