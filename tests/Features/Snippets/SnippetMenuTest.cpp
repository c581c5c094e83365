#include "Core/FeatureStore.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Design/AppStyle.h"
#include "Design/EmptyState.h"
#include "Design/ShortcutRecorder.h"
#include "Design/Theme.h"
#include "Features/Files/FilesPreferences.h"
#include "Features/Snippets/SnippetMenu.h"
#include "Features/Snippets/SnippetMenuHotKey.h"
#include "Features/Snippets/SnippetTyper.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/ScreenCoordinates.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

TextSnippet snippet(const QString& trigger, const QString& text, const QString& name = {},
                    const QString& group = {}, bool inMenu = true) {
    TextSnippet s;
    s.trigger = trigger;
    s.text = text;
    s.name = name;
    s.group = group;
    s.showsInMenu = inMenu;
    return s;
}

TEST(SnippetMenuPlacementTest, OpensBelowTheCaretOrFlipsAndStaysInside) {
    using namespace SnippetMenuPlacement;
    const QList<Screen> screens{{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)},
                                {QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080)}};
    struct Case {
        const char* name;
        std::optional<QRectF> caret;
        QPointF pointer;
        QList<Screen> screens;
        std::optional<QRectF> main;
        QPointF expected;
    };
    const Case cases[] = {
        // Room below: the top edge 8 below the caret's bottom (y up: 500 − 8 − 404).
        {"below", QRectF(200, 500, 2, 18), {}, screens, {}, {200, 88}},
        // 100 above the bottom: flipped above, the bottom edge 8 above the caret's top.
        {"flipped", QRectF(200, 100, 2, 18), {}, screens, {}, {200, 126}},
        // Near the right edge of the first screen: the right edge stays 8 inside.
        {"right edge", QRectF(1430, 600, 2, 18), {}, screens, {}, {1440 - 340 - 8, 188}},
        // No caret: 12 left of the pointer, on the screen holding it.
        {"pointer", std::nullopt, {2000, 700}, screens, {}, {1988, 288}},
        // On no screen: the main visible frame, then 1440 × 900.
        {"no screen", std::nullopt, {-500, -500}, {}, QRectF(0, 0, 800, 600), {8, 8}},
        {"nothing", std::nullopt, {5000, 5000}, {}, {}, {1440 - 348, 900 - 412}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(origin(c.caret, c.pointer, c.screens, c.main), c.expected) << c.name;
}

TEST(SnippetPreviewPaneTest, SplitsAtTheCaretAndHintsHowToType) {
    struct Case {
        QString text;
        std::optional<int> after;
        std::optional<std::pair<QString, QString>> expected;
    };
    const Case cases[] = {
        {u"Hello"_s, std::nullopt, std::nullopt},
        {u"Hello"_s, 0, std::make_pair(u"Hello"_s, QString())},
        {u"Hello"_s, 2, std::make_pair(u"Hel"_s, u"lo"_s)},
        {u"Hello"_s, 5, std::make_pair(QString(), u"Hello"_s)},
        {u"Hi"_s, 9, std::make_pair(QString(), u"Hi"_s)},  // more than the text: at the start
        {u"e\u0301x"_s, 1, std::make_pair(u"e\u0301"_s, u"x"_s)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnippetPreviewPane::caretSplit(c.text, c.after), c.expected) << c.text.toStdString();
    TextSnippet s = snippet(u";addr"_s, u"x"_s);
    EXPECT_EQ(SnippetPreviewPane::hint(s), u"Type ;addr anywhere to expand it."_s);
    s.expandsImmediately = false;
    EXPECT_EQ(SnippetPreviewPane::hint(s), u"Type ;addr and a space to expand it."_s);
}

class SnippetMenuTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        features->set(FeatureID::snippets, true);
        store = std::make_unique<Snippets>(defaults());
        store->setSnippets({snippet(u";a"_s, u"Alpha text"_s, u"Alpha"_s),
                            snippet(u";b"_s, u"Bravo"_s, QString()),
                            snippet(u";w"_s, u"Work text"_s, u"Wire"_s, u"Work"_s),
                            snippet(u";h"_s, u"Hidden"_s, u"Hidden"_s, {}, false)});
        store->setGroups({u"Work"_s});
        menu = std::make_unique<SnippetMenuController>();
        menu->attach(store.get(), features.get());
        menu->caretRect = [](auto done) { done(QRectF(300, 500, 2, 18)); };
        menu->insert = [this](const TextSnippet& s) { inserted.append(s.trigger); };
    }
    void TearDown() override {
        menu.reset();
        Theme::setDarkOverride(std::nullopt);
        QuillmarTest::TearDown();
    }
    void open() {
        menu->show();
        ASSERT_TRUE(test::waitUntil([&] { return menu->isOpen(); }));
    }
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return menu->handle(&event);
    }

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<Snippets> store;
    std::unique_ptr<SnippetMenuController> menu;
    QStringList inserted;
};

TEST_F(SnippetMenuTest, FilterKeepsMenuSnippetsInSectionOrder) {
    struct Case {
        QString query;
        QStringList triggers;
    };
    const Case cases[] = {
        {QString(), {u";a"_s, u";b"_s, u";w"_s}},
        {u"  \t "_s, {u";a"_s, u";b"_s, u";w"_s}},  // only blanks: everything in the menu
        {u"work"_s, {u";w"_s}},                     // the group name alone matches
        {u"hidden"_s, {}},                          // hidden from the menu whatever the query
        {u" BRAVO "_s, {u";b"_s}},                  // trimmed, case folded, text matched
        {u"\nalpha"_s, {}},                         // line breaks are not trimmed
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const TextSnippet& s : SnippetMenuModel::filter(store.get(), c.query)) got.append(s.trigger);
        EXPECT_EQ(got, c.triggers) << c.query.toStdString();
    }
}

TEST_F(SnippetMenuTest, KeysMoveChooseCopyAndClose) {
    open();
    SnippetMenuModel& model = menu->model();
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(model.selection(), 0);  // no wrap at the top
    for (int i = 0; i < 4; ++i) press(Qt::Key_Down);
    EXPECT_EQ(model.selection(), 2);  // nor at the bottom
    EXPECT_FALSE(press(Qt::Key_A));   // typing reaches the search field

    // Ctrl+3 with two results does nothing and keeps the picker open; Ctrl+2 inserts.
    model.setQuery(u"o"_s);  // Bravo, Work text: two results
    ASSERT_EQ(model.results().size(), 2);
    EXPECT_TRUE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(menu->isOpen());
    EXPECT_TRUE(press(Qt::Key_2, Qt::ControlModifier));
    EXPECT_EQ(inserted, QStringList{u";w"_s});
    EXPECT_FALSE(menu->isOpen());

    // Return with nothing selected is taken and does nothing.
    open();
    model.setQuery(u"zzz"_s);
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(inserted.size(), 1);

    // Ctrl+Return copies the expansion instead of typing it.
    model.setQuery(u"alpha"_s);
    const qint64 before = machine().pasteboard().changeCount();
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_EQ(machine().pasteboard().string(), u"Alpha text"_s);
    EXPECT_GT(machine().pasteboard().changeCount(), before);
    EXPECT_EQ(inserted.size(), 1);

    open();
    EXPECT_TRUE(model.query().isEmpty());  // a new opening starts afresh
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(menu->isOpen());

    // Off: the picker does not open.
    features->set(FeatureID::snippets, false);
    menu->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(SnippetMenuTest, ViewGroupsRowsAndShowsEmptyStates) {
    store->setSnippets({snippet(u""_s, u"Same"_s, u"Same"_s),
                        snippet(u";b"_s, u"Bravo {date:yyyy}"_s, u"B"_s),
                        snippet(u";w"_s, u"Work"_s, u"W"_s, u"Work"_s)});
    open();
    SnippetMenuView* view = menu->view();
    EXPECT_EQ(view->list()->headers(), (QStringList{u"Snippets"_s, u"Work"_s}));
    const auto rows = view->list()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->findChild<TriggerCap*>()->shownText(), u"—"_s);
    EXPECT_TRUE(rows[0]->previewText().isEmpty());  // same as the name: no preview line
    EXPECT_EQ(rows[1]->previewText(), u"Bravo "_s + QString::number(QDate::currentDate().year()));
    EXPECT_TRUE(rows[0]->isSelected());
    menu->model().move(1);
    EXPECT_TRUE(rows[1]->isSelected());
    // Only the primary button chooses a row.
    int chosen = 0;
    rows[2]->onClick = [&] { ++chosen; };
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton})
        QTest::mouseClick(rows[2], button, {}, rows[2]->rect().center());
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(view->footerHints(), (QStringList{u"Enter Insert"_s, u"Ctrl+Enter Copy"_s, u"Esc Close"_s}));

    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        view->refresh();
        QCoreApplication::processEvents();  // lays the rows out before they are drawn
        QWidget frame;
        test::paintAsPanel(frame, dark);
        frame.resize(view->size() + QSize(40, 40));
        QPixmap canvas(frame.size());
        frame.render(&canvas);
        {
            QPainter painter(&canvas);
            view->render(&painter, QPoint(20, 20));
        }
        EXPECT_TRUE(
            canvas.save(test::outputDirectory() + u"/snippet-menu-%1.png"_s.arg(dark ? "dark" : "light")));
    }

    menu->model().setQuery(u"nothing like it"_s);
    EXPECT_FALSE(view->addButton()->isVisibleTo(view));
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view));
    store->setSnippets({});
    menu->model().setQuery(QString());
    view->refresh();
    EXPECT_TRUE(view->addButton()->isVisibleTo(view));
}

class SnippetMenuHotKeyTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        preferences = std::make_unique<Preferences>(defaults());
        files = std::make_unique<FilesPreferences>(defaults(), *preferences);
        shortcuts = std::make_unique<ShortcutStore>(defaults());
        features = std::make_unique<FeatureStore>(defaults());
        features->set(FeatureID::snippets, true);
        keys = std::make_shared<Platform::SimHotKeys>();
        hotKey.attach({keys, files.get(), shortcuts.get(), nullptr, features.get(), [this] { ++toggles; }});
    }
    void TearDown() override {
        hotKey.attach({});
        QuillmarTest::TearDown();
    }
    std::vector<Platform::SimHotKeys::Registration> ours() const {
        std::vector<Platform::SimHotKeys::Registration> out;
        for (const auto& r : keys->registrations())
            if (r.id.signature == SnippetMenuHotKey::kSignature) out.push_back(r);
        return out;
    }

    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<FilesPreferences> files;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<FeatureStore> features;
    std::shared_ptr<Platform::SimHotKeys> keys;
    SnippetMenuHotKey hotKey;
    int toggles = 0;
};

constexpr uint32_t kCtrlAlt = ShortcutModifier::control | ShortcutModifier::option;

TEST_F(SnippetMenuHotKeyTest, DefaultRegistersAndEachPressToggles) {
    ASSERT_EQ(files->snippetMenuShortcut(), FilesPreferences::defaultSnippetMenuShortcut());
    hotKey.applyForFeature();
    ASSERT_EQ(ours().size(), 1u);
    EXPECT_EQ(ours()[0].keyCode, 7u);
    EXPECT_EQ(ours()[0].modifiers, kCtrlAlt);
    EXPECT_TRUE(keys->press(7, kCtrlAlt));
    EXPECT_TRUE(keys->press(7, kCtrlAlt));
    EXPECT_EQ(toggles, 2);
    hotKey.setSuspended(true);  // a recorder records: presses are ignored
    keys->press(7, kCtrlAlt);
    EXPECT_EQ(toggles, 2);
    hotKey.setSuspended(false);
    features->set(FeatureID::snippets, false);
    hotKey.applyForFeature();
    EXPECT_TRUE(ours().empty());
}

TEST_F(SnippetMenuHotKeyTest, RecorderClearsResetsAndNamesTheConflict) {
    hotKey.applyForFeature();
    SnippetShortcutRecorder recorder(hotKey);
    EXPECT_EQ(recorder.recorder()->displayText(), FilesPreferences::defaultSnippetMenuShortcut().display());
    QMenu* menu = recorder.recorder()->createContextMenu();
    menu->findChild<QAction*>(u"clear"_s)->trigger();
    EXPECT_EQ(recorder.recorder()->displayText(), u"Record"_s);
    EXPECT_TRUE(ours().empty());
    // After a restart there is still none: the default does not come back.
    EXPECT_EQ(FilesPreferences(defaults(), *preferences).snippetMenuShortcut(), std::nullopt);

    // A global action on the same keys keeps them: the recorder names it, nothing registers.
    shortcuts->set(Shortcut{7, kCtrlAlt, u"X"_s}, ShortcutAction::colorPicker);
    menu->findChild<QAction*>(u"reset"_s)->trigger();
    EXPECT_EQ(files->snippetMenuShortcut(), FilesPreferences::defaultSnippetMenuShortcut());
    EXPECT_EQ(recorder.conflictText(), u"Used by “"_s + title(ShortcutAction::colorPicker) + u"”"_s);
    EXPECT_TRUE(ours().empty());
    shortcuts->set(std::nullopt, ShortcutAction::colorPicker);
    hotKey.applyForFeature();
    EXPECT_EQ(ours().size(), 1u);
    delete menu;

    // Recording suspends and unregisters; ending it registers again.
    recorder.recorder()->start();
    EXPECT_TRUE(hotKey.isSuspended());
    EXPECT_TRUE(ours().empty());
    recorder.recorder()->stop();
    EXPECT_FALSE(hotKey.isSuspended());
    EXPECT_EQ(ours().size(), 1u);
}

TEST_F(SnippetMenuTest, CaretComesFromAccessibilityFlippedAndChecked) {
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    struct Case {
        const char* name;
        bool trusted;
        std::optional<QRectF> caret;  // global, y down
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        {"caret", true, QRectF(120, 40, 0, 16), QRectF(120, height - 56, 0, 16)},
        {"no focused text", true, std::nullopt, std::nullopt},
        {"no height", true, QRectF(120, 40, 0, 0), std::nullopt},
        {"negative width", true, QRectF(120, 40, -1, 16), std::nullopt},
        {"not finite", true, QRectF(qQNaN(), 40, 0, 16), std::nullopt},
        {"untrusted", false, QRectF(120, 40, 0, 16), std::nullopt},
    };
    for (const Case& c : cases) {
        machine().accessibility().setTrusted(c.trusted);
        machine().accessibility().caret = c.caret;
        int answers = 0;
        std::optional<QRectF> got;
        SnippetTyper::caretRect([&](std::optional<QRectF> r) {
            ++answers;
            got = r;
        });
        EXPECT_EQ(answers, 1) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(SnippetMenuTest, OpensAtTheCaretOnceItIsKnownAndNotAfterClosing) {
    std::function<void(std::optional<QRectF>)> pending;
    menu->caretRect = [&](auto done) { pending = std::move(done); };
    menu->show();
    ASSERT_TRUE(test::waitUntil([&] { return bool(pending); }));
    EXPECT_FALSE(menu->isOpen());  // still waiting for the answer
    menu->close();
    pending(QRectF(300, 500, 2, 18));
    EXPECT_FALSE(menu->isOpen());  // a late answer opens nothing

    pending = nullptr;
    menu->show();
    ASSERT_TRUE(test::waitUntil([&] { return bool(pending); }));
    pending(QRectF(300, 500, 2, 18));
    ASSERT_TRUE(menu->isOpen());
    // Left edge at the caret; the panel's top just below the caret's bottom (y up).
    const QRectF frame = Platform::flipped(QRectF(menu->panel()->geometry()));
    EXPECT_EQ(frame.left(), 300);
    EXPECT_LT(frame.top(), 500);
}

TEST_F(SnippetMenuTest, ChosenSnippetIsTypedOnlyOnceItsAppHoldsTheKeyboard) {
    Platform::SimWorkspace& workspace = machine().workspace();
    const Platform::AppRef editor = workspace.launch(u"com.example.editor"_s, u"Editor"_s);
    const Platform::AppRef mail = workspace.launch(u"com.example.mail"_s, u"Mail"_s);
    machine().accessibility().setTrusted(true);
    workspace.activate(editor);            // where the user was
    workspace.activate(workspace.self());  // the picker in front

    // The editor comes back and holds the keyboard: the text goes to it.
    insertSnippetLater(snippet(u";a"_s, u"Alpha text"_s), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !machine().events().posted().empty(); }));
    EXPECT_EQ(workspace.frontmostApplication(), editor);
    const size_t typed = machine().events().posted().size();

    // The user moves elsewhere before the editor takes the keyboard: nothing is
    // typed blind, the text is left on the clipboard and the notice says so.
    workspace.activate(workspace.self());
    const QMetaObject::Connection away = QObject::connect(
        &workspace, &Platform::Workspace::didActivateApplication, [&](const Platform::AppRef& app) {
            if (app == editor) workspace.activate(mail);
        });
    insertSnippetLater(snippet(u";b"_s, u"Bravo"_s), 0);
    ASSERT_TRUE(test::waitUntil([&] { return HUD::shared().detail() == u"Press Ctrl+V to paste"_s; }));
    QObject::disconnect(away);
    EXPECT_EQ(machine().pasteboard().string(), u"Bravo"_s);
    EXPECT_EQ(machine().events().posted().size(), typed);
    FrontmostApp::shared().setLast(nullptr);
}

}  // namespace
}  // namespace quillmar
