#include "Core/FloatingPanel.h"
#include "Design/EmptyState.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/QuickPanel/QuickFavorites.h"
#include "Features/CommandBar/QuickPanel/QuickPanelController.h"
#include "Features/CommandBar/QuickPanel/QuickPanelModel.h"
#include "Features/CommandBar/QuickPanel/QuickPanelView.h"
#include "Features/CommandBar/Settings/QuickPanelSettingsPage.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Platform/Events/ClickMonitor.h"
#include "Platform/WindowServer/SimWindowServer.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

CommandTool makeTool(const QString& id, const QString& title, QStringList keywords = {},
                     std::optional<QString> shortTitle = std::nullopt) {
    CommandTool t;
    t.id = id;
    t.title = title;
    t.symbol = u"bolt"_s;
    t.group = u"Tests"_s;
    t.keywords = std::move(keywords);
    t.shortTitle = std::move(shortTitle);
    return t;
}

std::vector<CommandTool> numbered(int n) {
    std::vector<CommandTool> tools;
    for (int i = 0; i < n; ++i) tools.push_back(makeTool(u"t%1"_s.arg(i), u"Tool %1"_s.arg(i)));
    return tools;
}

QStringList idsOf(const std::vector<CommandTool>& tools) {
    QStringList ids;
    for (const CommandTool& t : tools) ids.append(t.id);
    return ids;
}

bool press(QuickPanelController& c, int key, const QString& text = {}, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    return c.handleKey(&event);
}

// A fresh preferences object over the test's store, the catalogue's feature
// check under the test's control, and the global shortcut actions recorded.
class QuickPanelTest : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        prefs = std::make_unique<CommandPreferences>(defaults());
        CommandToolCatalog::setFeatureCheck([this](FeatureID id) { return !off.contains(int(id)); });
        CommandToolCatalog::setPerformer([this](ShortcutAction a) { performed.push_back(a); });
    }
    void TearDown() override {
        CommandToolCatalog::setPerformer({});
        CommandToolCatalog::setFeatureCheck([](FeatureID) { return true; });
        prefs.reset();
        QuillmarTest::TearDown();
    }
    std::unique_ptr<CommandPreferences> prefs;
    QSet<int> off;
    std::vector<ShortcutAction> performed;
};

}  // namespace

// --- model ---

TEST(QuickPanelModel, SelectionWrapsAcrossTheVisibleTiles) {
    struct Row {
        int count, columns, from, step, to;
    };
    const Row rows[] = {
        {10, 4, 0, -1, 9},  // Left on the first tile selects the last
        {10, 4, 1, -4, 7},  // Up from index 1
        {10, 4, 8, +4, 2},  // Down from index 8 continues at (8 + 4) mod 10
        {10, 4, 9, +1, 0}, {2, 4, 1, +4, 1}, {2, 4, 0, -4, 0}, {0, 4, 0, +1, 0},
    };
    for (const Row& r : rows) {
        QuickPanelModel model;
        model.setTools(numbered(r.count));
        model.setColumns(r.columns);
        model.setSelection(r.from);
        model.move(r.step);
        EXPECT_EQ(model.selection(), r.to) << r.count << " tiles, from " << r.from << " by " << r.step;
    }
}

TEST(QuickPanelModel, FilterRanksTitlesShortTitlesAndKeywords) {
    const std::vector<CommandTool> tools{
        makeTool(u"a"_s, u"Keep awake"_s, {u"caffeine"_s}),
        makeTool(u"b"_s, u"Clipboard history"_s, {u"paste"_s}),
        makeTool(u"c"_s, u"Colour picker"_s, {}, u"Picker"_s),
        makeTool(u"d"_s, u"Capture screen"_s, {u"screenshot"_s}),
    };
    // Blanks and tabs around the text are ignored; nothing left shows every tool in order.
    EXPECT_EQ(idsOf(QuickPanelModel::filtered(tools, u" \t"_s)), (QStringList{"a", "b", "c", "d"}));
    // A keyword alone finds its tool.
    EXPECT_EQ(idsOf(QuickPanelModel::filtered(tools, u"caffeine"_s)), QStringList{"a"});
    EXPECT_EQ(idsOf(QuickPanelModel::filtered(tools, u"  paste "_s)), QStringList{"b"});
    // The short title counts as much as the title.
    EXPECT_TRUE(idsOf(QuickPanelModel::filtered(tools, u"picker"_s)).contains(u"c"_s));
    EXPECT_TRUE(QuickPanelModel::filtered(tools, u"zzzz"_s).empty());
}

TEST(QuickPanelModel, HoverIsIgnoredUntilThePointerMoves) {
    QuickPanelModel model;
    model.setTools(numbered(4));
    QPointF pointer(100, 100);
    model.pointer = [&] { return pointer; };
    model.lastHover = pointer;  // the panel opened under the pointer
    model.hover(2);
    EXPECT_EQ(model.selection(), 0);
    model.move(+1);  // keys move the selection; the tiles re-lay out under a resting pointer
    model.hover(3);
    EXPECT_EQ(model.selection(), 1);
    pointer += QPointF(1, 0);
    model.hover(3);
    EXPECT_EQ(model.selection(), 3);
}

// --- geometry ---

TEST(QuickPanelGeometry, SizeFollowsColumnsAndFavourites) {
    struct Row {
        int columns, count;
        QSizeF size;
    };
    const Row rows[] = {{4, 3, {390, 182}}, {3, 1, {300, 182}}, {6, 13, {574, 378}}, {4, 0, {390, 240}}};
    for (const Row& r : rows)
        EXPECT_EQ(QuickPanelController::panelSize(r.columns, r.count), r.size) << r.columns << "×" << r.count;
}

TEST(QuickPanelGeometry, PlacementStaysInsideTheVisibleFrame) {
    const QRectF area(0, 40, 1440, 860);  // y up: a bar of 40 at the bottom
    const QSizeF size(390, 182);
    // Room below the pointer: centred, top edge 16 below it.
    EXPECT_EQ(QuickPanelController::frame(size, {700, 600}, area), QRectF(505, 402, 390, 182));
    // Near the bottom edge it goes above the pointer.
    EXPECT_EQ(QuickPanelController::frame(size, {700, 100}, area).y(), 116);
    // Near the left edge it stays 8 inside.
    EXPECT_EQ(QuickPanelController::frame(size, {10, 600}, area).x(), 8);
    // Without a screen, 1440 × 900 at the origin.
    EXPECT_EQ(QuickPanelController::frame(size, {1439, 899}, std::nullopt).topLeft(), QPointF(1042, 701));
}

// --- favourites ---

TEST_F(QuickPanelTest, FavouritesPersistAndKeepWhatCannotBeShown) {
    EXPECT_EQ(prefs->quickFavorites(), CommandPreferences::defaultFavorites());
    int announced = 0;
    QObject::connect(prefs.get(), &CommandPreferences::favoritesChanged, [&] { ++announced; });
    prefs->setQuickFavorites({u"shortcut.colorPicker"_s, u"no.such.tool"_s});
    EXPECT_EQ(defaults().stringArray(CommandPreferences::favoritesKey),
              (QStringList{u"shortcut.colorPicker"_s, u"no.such.tool"_s}));
    prefs->setQuickFavorites(prefs->quickFavorites());
    EXPECT_EQ(announced, 1);
    // A new preferences object reads them back.
    EXPECT_EQ(CommandPreferences(defaults()).quickFavorites(),
              (QStringList{u"shortcut.colorPicker"_s, u"no.such.tool"_s}));

    // A damaged list loses only its bad elements, and reading does not rewrite it.
    const QVariantList damaged{u"toggle.darkMode"_s, 42, QVariantMap{}, u"shortcut.keepAwake"_s};
    defaults().set(CommandPreferences::favoritesKey, damaged);
    EXPECT_EQ(prefs->quickFavorites(), (QStringList{u"toggle.darkMode"_s, u"shortcut.keepAwake"_s}));
    EXPECT_EQ(defaults().array(CommandPreferences::favoritesKey)->size(), damaged.size());
    // A value of another type reads as the defaults.
    defaults().set(CommandPreferences::favoritesKey, u"toggle.darkMode"_s);
    EXPECT_EQ(prefs->quickFavorites(), CommandPreferences::defaultFavorites());
}

TEST(QuickFavorites, EditsKeepUnavailableToolsInPlace) {
    const QStringList stored{u"A"_s, u"X"_s, u"B"_s};
    const QSet<QString> available{u"A"_s, u"B"_s};
    EXPECT_EQ(QuickFavorites::moved(stored, u"A"_s, +1, available), (QStringList{"B", "X", "A"}));
    EXPECT_EQ(QuickFavorites::moved(stored, u"B"_s, -1, available), (QStringList{"B", "X", "A"}));
    EXPECT_EQ(QuickFavorites::moved(stored, u"A"_s, -1, available), stored);
    EXPECT_EQ(QuickFavorites::moved(stored, u"B"_s, +1, available), stored);
    EXPECT_EQ(QuickFavorites::moved(stored, u"gone"_s, +1, available), stored);
    // Dragging moves hidden identifiers to the end.
    EXPECT_EQ(QuickFavorites::dragged(stored, {u"A"_s, u"B"_s}, {0}, 2), (QStringList{"B", "A", "X"}));
    EXPECT_EQ(QuickFavorites::dragged(stored, {u"A"_s, u"B"_s}, {1}, 0), (QStringList{"B", "A", "X"}));
    EXPECT_EQ(QuickFavorites::dragged({u"A"_s, u"B"_s, u"C"_s}, {u"A"_s, u"B"_s, u"C"_s}, {0, 1}, 3),
              (QStringList{"C", "A", "B"}));
    EXPECT_EQ(QuickFavorites::removed({u"A"_s, u"B"_s, u"A"_s}, u"A"_s), QStringList{"B"});
}

// --- controller on the simulated machine ---

TEST_F(QuickPanelTest, ShowFillsTheAvailableFavouritesAndPlacesThePanel) {
    off.insert(int(FeatureID::colorPicker));
    prefs->setQuickFavorites({u"toggle.darkMode"_s, u"shortcut.colorPicker"_s, u"no.such.tool"_s,
                              u"shortcut.quickPanel"_s, u"shortcut.keepAwake"_s, u"toggle.darkMode"_s});
    prefs->quickColumns.set(3);
    QuickPanelController c(*prefs);
    c.model.pointer = [] { return QPointF(700, 600); };
    c.show();
    ASSERT_TRUE(c.isOpen());
    ASSERT_NE(c.panel(), nullptr);
    EXPECT_EQ(idsOf(c.model.tools()),
              (QStringList{u"toggle.darkMode"_s, u"shortcut.keepAwake"_s, u"toggle.darkMode"_s}));
    EXPECT_EQ(c.model.columns(), 3);
    EXPECT_EQ(c.panel()->size(), QuickPanelController::panelSize(3, 3).toSize());
    EXPECT_TRUE(Platform::services().clickMonitor->isRunning());
    EXPECT_TRUE(c.monitorsInstalled());

    // show() while open keeps the typed filter.
    press(c, Qt::Key_K, u"k"_s);
    c.show();
    EXPECT_EQ(c.model.filter(), u"k"_s);
}

TEST_F(QuickPanelTest, KeysFilterPickAndClose) {
    prefs->setQuickFavorites({u"shortcut.keepAwake"_s, u"shortcut.captureScreen"_s});
    QuickPanelController c(*prefs);
    c.show();
    // "ca", then Delete three times, then Escape closes.
    EXPECT_TRUE(press(c, Qt::Key_C, u"c"_s));
    press(c, Qt::Key_A, u"a"_s);
    EXPECT_EQ(c.model.filter(), u"ca"_s);
    press(c, Qt::Key_Backspace);
    press(c, Qt::Key_Backspace);
    EXPECT_TRUE(c.model.filter().isEmpty());
    EXPECT_EQ(c.model.visible().size(), 2u);
    EXPECT_TRUE(press(c, Qt::Key_Backspace));
    // Symbols and plain modifier keys are swallowed without effect.
    EXPECT_TRUE(press(c, Qt::Key_Plus, u"+"_s));
    EXPECT_TRUE(press(c, Qt::Key_Shift));
    EXPECT_TRUE(c.model.filter().isEmpty());
    // With two tiles "3" does nothing; after "a" it extends the filter.
    press(c, Qt::Key_3, u"3"_s);
    EXPECT_TRUE(c.isOpen());
    press(c, Qt::Key_A, u"a"_s);
    press(c, Qt::Key_3, u"3"_s);
    EXPECT_EQ(c.model.filter(), u"a3"_s);
    press(c, Qt::Key_Escape);
    EXPECT_TRUE(c.model.filter().isEmpty());
    EXPECT_TRUE(c.isOpen());
    press(c, Qt::Key_Escape);
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(c.monitorsInstalled());
    EXPECT_FALSE(Platform::services().clickMonitor->isRunning());
    EXPECT_TRUE(performed.empty());
}

TEST_F(QuickPanelTest, ANumberRunsItsTileAfterThePanelStartsToClose) {
    prefs->setQuickFavorites({u"shortcut.keepAwake"_s, u"shortcut.captureScreen"_s});
    QuickPanelController c(*prefs);
    c.show();
    QElapsedTimer clock;
    clock.start();
    press(c, Qt::Key_2, u"2"_s);
    EXPECT_FALSE(c.isOpen());
    EXPECT_TRUE(performed.empty());  // not yet: 0.15 s later
    ASSERT_TRUE(waitUntil([&] { return !performed.empty(); }));
    EXPECT_GE(clock.elapsed(), QuickPanelController::kRunDelayMs - 10);
    EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::captureScreen});

    // Arrows and Return, with the Command (Control) key held too.
    performed.clear();
    c.show();
    press(c, Qt::Key_Right);
    press(c, Qt::Key_Left);
    press(c, Qt::Key_Tab, u"\t"_s);
    EXPECT_EQ(c.model.selection(), 1);
    press(c, Qt::Key_Return, u"\r"_s, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !performed.empty(); }));
    EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::captureScreen});
}

TEST_F(QuickPanelTest, ClosingFadesOutAndAReopeningDuringTheFadeKeepsThePanel) {
    QuickPanelController c(*prefs);
    c.show();
    // Once faded out the panel lets its window go, so it is watched, never kept.
    QPointer<FloatingPanel> panel = c.panel();
    ASSERT_TRUE(waitUntil([&] { return panel->windowOpacity() > 0.99; }));
    c.close();
    EXPECT_TRUE(panel->isVisible());  // fading
    ASSERT_TRUE(waitUntil([&] { return !panel || !panel->isVisible(); }, 2000));

    c.show();
    panel = c.panel();
    c.close();
    c.show();  // before the fade ends
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() > 3 * QuickPanelController::kFadeOutMs; }));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(c.panel(), panel.data());  // the window is reused

    c.tearDown();
    EXPECT_EQ(c.panel(), nullptr);
    EXPECT_TRUE(c.model.tools().empty());
    EXPECT_FALSE(Platform::services().clickMonitor->isRunning());
}

TEST_F(QuickPanelTest, ClicksAndActivationsElsewhereCloseButNotTheOnScreenKeyboard) {
    auto clicks = std::static_pointer_cast<Platform::SimClickMonitor>(Platform::services().clickMonitor);
    auto& workspace = machine().workspace();
    const Platform::AppRef keyboard = workspace.launch(u"onboard"_s, u"Onboard"_s);
    const Platform::AppRef editor = workspace.launch(u"org.example.Editor"_s, u"Editor"_s);
    machine().windows->addWindow(int32_t(keyboard->processIdentifier()), QRectF(0, 700, 600, 200));

    QuickPanelController c(*prefs);
    c.show();
    clicks->click(c.panel()->frameGeometry().center());
    EXPECT_TRUE(c.isOpen());
    clicks->click(QPoint(100, 750));  // on the keyboard
    EXPECT_TRUE(c.isOpen());
    workspace.activate(keyboard);
    EXPECT_TRUE(c.isOpen());
    workspace.announceActivation(workspace.self());
    EXPECT_TRUE(c.isOpen());
    workspace.activate(editor);
    EXPECT_FALSE(c.isOpen());

    c.show();
    clicks->click(QPoint(1200, 20));
    EXPECT_FALSE(c.isOpen());
    // Closed: further notices reach nothing.
    workspace.activate(editor);
    EXPECT_FALSE(c.isOpen());
}

TEST_F(QuickPanelTest, CommandCommaClosesAndOpensTheSettingsPage) {
    QuickPanelController c(*prefs);
    int opened = 0;
    c.openSettings = [&] { ++opened; };
    c.show();
    press(c, Qt::Key_Q, u"q"_s, Qt::ControlModifier);  // other Command keys do nothing
    EXPECT_TRUE(c.isOpen());
    EXPECT_TRUE(c.model.filter().isEmpty());
    press(c, Qt::Key_Comma, u","_s, Qt::ControlModifier);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(opened, 1);
}

// --- view ---

TEST(QuickPanelView, NumbersHeaderAndEmptyStatesFollowTheModel) {
    QuickPanelModel model;
    std::vector<CommandTool> tools = numbered(12);
    bool on = true;
    tools[0].isOn = [&] { return on; };
    tools[1] = makeTool(u"short"_s, u"A long descriptive title"_s, {}, u"Short"_s);
    model.setTools(tools);
    QuickPanelView view(model);
    view.resize(QuickPanelController::panelSize(4, 12).toSize());
    view.show();
    ASSERT_EQ(view.tiles().size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(view.tiles()[size_t(i)]->number(), i < 9 ? std::optional<int>(i + 1) : std::nullopt) << i;
    EXPECT_TRUE(view.tiles()[0]->isOn());
    EXPECT_EQ(view.tiles()[0]->accessibleDescription(), u"On"_s);
    EXPECT_TRUE(view.tiles()[2]->accessibleDescription().isEmpty());
    EXPECT_EQ(view.tiles()[1]->accessibleName(), u"A long descriptive title"_s);
    EXPECT_TRUE(view.tiles()[0]->isSelected());
    model.setSelection(3);
    EXPECT_FALSE(view.tiles()[0]->isSelected());
    EXPECT_TRUE(view.tiles()[3]->isSelected());

    auto* title = view.findChild<TextLabel*>(u"quickPanelTitle"_s);
    auto* filter = view.findChild<TextLabel*>(u"quickPanelFilter"_s);
    model.setFilter(u"tool 1"_s);
    EXPECT_FALSE(title->isVisible());
    EXPECT_EQ(filter->text(), u"tool 1"_s);
    for (QuickTile* tile : view.tiles()) EXPECT_FALSE(tile->number());

    // Nothing matches: the message, while the window keeps its size.
    const QSize size = view.size();
    model.setFilter(u"zzzz"_s);
    EXPECT_TRUE(view.tiles().empty());
    EXPECT_TRUE(view.findChild<EmptyState*>(u"quickPanelNoMatch"_s)->isVisible());
    EXPECT_EQ(view.size(), size);

    // No tools at all: the empty state offers to choose some.
    model.setFilter({});
    model.setTools({});
    int opened = 0;
    view.onOpenSettings = [&] { ++opened; };
    auto* choose = view.findChild<QPushButton*>(u"quickPanelChooseTools"_s);
    ASSERT_TRUE(choose && choose->isVisible());
    choose->click();
    EXPECT_EQ(opened, 1);
}

TEST(QuickPanelView, EveryToolsTileTitleFitsItsTwoLines) {
    // Tiles show the short title where a tool has one, so none is cut.
    for (const CommandTool& tool : CommandToolCatalog::everything()) {
        const QString text = tool.shortTitle.value_or(tool.title);
        bool cut = false;
        const QStringList lines =
            QuickTile::titleLines(text, QuickTile::titleWidth(), QuickTile::titleFont(), &cut);
        EXPECT_FALSE(cut) << tool.id.toStdString() << ": " << lines.join(u" / "_s).toStdString();
    }
    // The check itself: a title too long for two lines is cut.
    bool cut = false;
    QuickTile::titleLines(u"Show clipboard history and everything else"_s, QuickTile::titleWidth(),
                          QuickTile::titleFont(), &cut);
    EXPECT_TRUE(cut);
}

TEST(QuickPanelView, ClickingATileRunsIt) {
    QuickPanelModel model;
    model.setTools(numbered(3));
    std::optional<QString> ran;
    model.onRun = [&](const CommandTool& t) { ran = t.id; };
    QuickPanelView view(model);
    view.resize(390, 182);
    view.show();
    view.tiles()[2]->click();
    EXPECT_EQ(ran, u"t2"_s);
}

// --- settings page ---

TEST_F(QuickPanelTest, SettingsPageEditsTheFavouritesInPlace) {
    off.insert(int(FeatureID::colorPicker));
    prefs->setQuickFavorites(
        {u"shortcut.keepAwake"_s, u"shortcut.colorPicker"_s, u"shortcut.captureScreen"_s});
    QuickPanelSettingsPage page(*prefs);
    page.show();
    EXPECT_EQ(idsOf(page.shownFavorites()),
              (QStringList{u"shortcut.keepAwake"_s, u"shortcut.captureScreen"_s}));
    auto* up = page.findChild<QAbstractButton*>(u"quickPanelUp_shortcut.keepAwake"_s);
    auto* down = page.findChild<QAbstractButton*>(u"quickPanelDown_shortcut.captureScreen"_s);
    ASSERT_TRUE(up && down);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());

    page.findChild<QAbstractButton*>(u"quickPanelDown_shortcut.keepAwake"_s)->click();
    EXPECT_EQ(prefs->quickFavorites(),
              (QStringList{u"shortcut.captureScreen"_s, u"shortcut.colorPicker"_s, u"shortcut.keepAwake"_s}));
    ASSERT_TRUE(waitUntil([&] { return page.shownFavorites().front().id == u"shortcut.captureScreen"; }));

    // Dragging stores the shown order with hidden tools at the end.
    page.drop({0}, 2);
    EXPECT_EQ(prefs->quickFavorites(),
              (QStringList{u"shortcut.keepAwake"_s, u"shortcut.captureScreen"_s, u"shortcut.colorPicker"_s}));

    // Removing every shown tool leaves the hidden one stored.
    page.remove(u"shortcut.keepAwake"_s);
    page.remove(u"shortcut.captureScreen"_s);
    ASSERT_TRUE(waitUntil([&] { return page.shownFavorites().empty(); }));
    EXPECT_EQ(prefs->quickFavorites(), QStringList{u"shortcut.colorPicker"_s});
    EXPECT_TRUE(page.findChild<TextLabel*>(u"quickPanelNoTools"_s)->isVisible());
    EXPECT_FALSE(page.findChild<QPushButton*>(u"quickPanelRestore"_s)->isVisible());
    EXPECT_TRUE(page.findChild<EmptyState*>(u"quickPanelPreviewEmpty"_s)->isVisible());

    // Adding from the catalogue, then restoring the defaults.
    auto* add = page.findChild<QAbstractButton*>(u"quickPanelAdd_shortcut.keepAwake"_s);
    ASSERT_NE(add, nullptr);
    add->click();
    EXPECT_EQ(prefs->quickFavorites(), (QStringList{u"shortcut.colorPicker"_s, u"shortcut.keepAwake"_s}));
    ASSERT_TRUE(waitUntil([&] { return page.shownFavorites().size() == 1; }));
    EXPECT_EQ(page.findChild<QAbstractButton*>(u"quickPanelAdd_shortcut.keepAwake"_s), nullptr);
    page.findChild<QPushButton*>(u"quickPanelRestore"_s)->click();
    EXPECT_EQ(prefs->quickFavorites(), CommandPreferences::defaultFavorites());
}

TEST_F(QuickPanelTest, SettingsCandidatesAndPreview) {
    prefs->setQuickFavorites({u"shortcut.keepAwake"_s});
    QuickPanelSettingsPage page(*prefs);
    page.show();
    auto allCandidates = [&] {
        QStringList ids;
        for (const auto& [group, tools] : page.candidateGroups()) ids += idsOf(tools);
        return ids;
    };
    EXPECT_FALSE(allCandidates().contains(u"shortcut.quickPanel"_s));
    EXPECT_FALSE(allCandidates().contains(u"shortcut.keepAwake"_s));
    // A keyword finds a tool whose title does not match.
    auto* filter = page.findChild<QLineEdit*>(u"quickPanelFilterTools"_s);
    filter->setText(u"eyedropper"_s);
    EXPECT_TRUE(allCandidates().contains(u"shortcut.colorPicker"_s));
    // Groups whose candidates are all filtered out disappear.
    for (const auto& [group, tools] : page.candidateGroups())
        EXPECT_FALSE(tools.empty()) << group.toStdString();
    filter->setText(u"zzzzzz"_s);
    EXPECT_TRUE(page.candidateGroups().empty());

    // Five favourites in three columns: two rows.
    prefs->setQuickFavorites({u"shortcut.keepAwake"_s, u"shortcut.captureScreen"_s, u"shortcut.colorPicker"_s,
                              u"shortcut.clipboardPicker"_s, u"shortcut.textGrab"_s});
    prefs->quickColumns.set(3);
    ASSERT_TRUE(waitUntil([&] { return page.preview()->tools().size() == 5; }));
    EXPECT_EQ(page.preview()->rows(), 2);
}

// --- renderings for a person to look at ---

TEST_F(QuickPanelTest, RendersThePanelAndItsSettingsPage) {
    prefs->setQuickFavorites(CommandPreferences::defaultFavorites() << u"shortcut.leftHalf"_s);
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        QuickPanelController c(*prefs);
        c.show();
        c.model.setSelection(2);
        EXPECT_TRUE(renderToFile(*c.view(), u"quickpanel-grid"_s, dark));
        press(c, Qt::Key_C, u"c"_s);
        press(c, Qt::Key_L, u"l"_s);
        EXPECT_TRUE(renderToFile(*c.view(), u"quickpanel-filtered"_s, dark));
        press(c, Qt::Key_Q, u"q"_s);
        press(c, Qt::Key_Z, u"z"_s);
        EXPECT_TRUE(renderToFile(*c.view(), u"quickpanel-nomatch"_s, dark));
        c.close();
        QuickPanelSettingsPage page(*prefs);
        page.resize(620, 1300);
        page.show();
        if (auto* group = page.findChild<QToolButton*>()) group->setChecked(true);
        EXPECT_TRUE(renderToFile(page, u"quickpanel-settings"_s, dark));
    }
    Theme::setDarkOverride(std::nullopt);
}
