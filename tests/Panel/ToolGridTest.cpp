#include "Core/FeatureModule.h"
#include "Core/FeatureStore.h"
#include "Core/ShortcutStore.h"
#include "Core/WindowRouter.h"
#include "Design/EmptyState.h"
#include "Design/TextLabel.h"
#include "Design/ToggleCircle.h"
#include "Panel/ToolGrid.h"
#include "Panel/ToolTile.h"
#include "Panel/ToolsTab.h"
#include "support/ActionsModule.h"
#include "support/QuillmarTest.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTest>
#include <set>

using namespace quillmar;

namespace {

using ActionModule = test::ActionsModule;

PanelAction action(const char* id, FeatureID feature, bool closes = false,
                   std::function<void()> perform = {}) {
    return PanelAction{QString::fromUtf8(id),
                       QStringLiteral("Action ") + QString::fromUtf8(id),
                       std::nullopt,
                       QStringLiteral("bolt"),
                       feature,
                       std::nullopt,
                       closes,
                       std::move(perform)};
}

QStringList ids(const std::vector<ToolGrid::Tool>& tools) {
    QStringList list;
    for (const auto& tool : tools) list << tool.id;
    return list;
}

class ToolGridTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        features = std::make_unique<FeatureStore>(defaults());
        shortcuts = std::make_unique<ShortcutStore>(defaults());
        for (FeatureID id : FeatureCatalog::allFeatures()) features->set(id, false);
    }
    void enable(std::initializer_list<FeatureID> list) {
        for (FeatureID id : list) features->set(id, true);
    }
    ToolGrid::FixedTools recordingTools() {
        ToolGrid::FixedTools fixed;
        auto record = [this](const char* name) { return [this, name] { ran << QString::fromUtf8(name); }; };
        fixed.pickColor = record("pickColor");
        fixed.grabText = record("grabText");
        fixed.openScratchpad = record("openScratchpad");
        fixed.cleanLink = record("cleanLink");
        fixed.editSnippets = record("editSnippets");
        fixed.openCleaner = record("openCleaner");
        fixed.openUninstaller = record("openUninstaller");
        fixed.openHomebrew = record("openHomebrew");
        return fixed;
    }

    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<ShortcutStore> shortcuts;
    QStringList ran;
};

}  // namespace

TEST_F(ToolGridTest, ListFollowsGatesAndPutsModuleActionsBeforeTheAppsWindows) {
    ActionModule capture(
        {action("shot", FeatureID::screenshot), action("record", FeatureID::screenRecording)});
    ActionModule apps({action("updates", FeatureID::appUpdates), action("brewless", FeatureID::homebrew)});
    ActionModule off({action("fans", FeatureID::fanControl)});
    const std::vector<FeatureModule*> modules{&capture, nullptr, &off, &apps};

    enable({FeatureID::colorPicker, FeatureID::textGrab, FeatureID::scratchpad, FeatureID::cleanLinks,
            FeatureID::snippets, FeatureID::cleaner, FeatureID::uninstaller, FeatureID::homebrew,
            FeatureID::screenshot, FeatureID::appUpdates});
    const auto tools = ToolGrid::tools(features->enabled(), modules, recordingTools());
    // Module actions keep module order and their order within the module; an
    // action whose feature is off is left out although its module is listed.
    EXPECT_EQ(ids(tools),
              (QStringList{"color", "text", "scratchpad", "cleanLink", "snippets", "module.shot",
                           "module.updates", "module.brewless", "cleaner", "uninstaller", "homebrew"}));

    struct Expect {
        const char* id;
        const char* title;
        const char* symbol;
        FeatureCategory category;
        bool closes;
    };
    using C = FeatureCategory;
    for (const Expect& e : {Expect{"color", "Pick a color", "eyedropper", C::capture, true},
                            {"text", "Copy text from screen", "text.viewfinder", C::capture, true},
                            {"scratchpad", "Scratchpad", "note.text", C::everyday, true},
                            {"cleanLink", "Clean copied link", "link", C::clipboard, false},
                            {"snippets", "Edit snippets", "text.cursor", C::clipboard, true},
                            {"module.shot", "Action shot", "bolt", C::capture, false},
                            {"module.updates", "Action updates", "bolt", C::apps, false},
                            {"cleaner", "Cleaner", "sparkles", C::apps, true},
                            {"uninstaller", "Uninstaller", "trash", C::apps, true},
                            {"homebrew", "Homebrew", "mug", C::apps, true}}) {
        auto it = std::find_if(tools.begin(), tools.end(), [&](const auto& t) { return t.id == e.id; });
        ASSERT_NE(it, tools.end()) << e.id;
        EXPECT_EQ(it->title, QString::fromUtf8(e.title)) << e.id;
        EXPECT_EQ(it->symbol, QString::fromUtf8(e.symbol)) << e.id;
        EXPECT_EQ(it->category, e.category) << e.id;
        EXPECT_EQ(it->closesPanel, e.closes) << e.id;
    }
    EXPECT_EQ(tools[0].shortcut, ShortcutAction::colorPicker);
    EXPECT_EQ(tools[1].shortcut, ShortcutAction::textGrab);
    EXPECT_FALSE(tools[2].shortcut.has_value());

    // Each fixed tool does its own job.
    for (const auto& tool : tools)
        if (!tool.id.startsWith(u"module.")) tool.perform();
    EXPECT_EQ(ran, (QStringList{"pickColor", "grabText", "openScratchpad", "cleanLink", "editSnippets",
                                "openCleaner", "openUninstaller", "openHomebrew"}));

    // Nothing enabled: nothing listed.
    for (FeatureID id : FeatureCatalog::allFeatures()) features->set(id, false);
    EXPECT_TRUE(ToolGrid::tools(features->enabled(), modules, recordingTools()).empty());
}

TEST_F(ToolGridTest, AWindowWithoutItsViewIsNotOffered) {
    enable({FeatureID::scratchpad, FeatureID::cleaner, FeatureID::uninstaller, FeatureID::homebrew,
            FeatureID::cleanLinks});
    ToolGrid::FixedTools fixed = recordingTools();
    fixed.openScratchpad = {};
    fixed.openUninstaller = {};
    EXPECT_EQ(ids(ToolGrid::tools(features->enabled(), {}, fixed)),
              (QStringList{"cleanLink", "cleaner", "homebrew"}));

    // The router opens nothing for a destination whose view is not installed.
    WindowRouter router;
    EXPECT_FALSE(router.canOpen(WindowRouter::Destination::homebrew));
    router.open(WindowRouter::Destination::homebrew);
    EXPECT_EQ(router.window(WindowRouter::Destination::homebrew), nullptr);
    router.setRootFactory(WindowRouter::Destination::homebrew, [] { return new QWidget; });
    EXPECT_TRUE(router.canOpen(WindowRouter::Destination::homebrew));
}

TEST_F(ToolGridTest, GridShowsSectionsInOrderAndFollowsFeatureAndShortcutChanges) {
    ToolGrid grid(*features, *shortcuts, {}, recordingTools(), {});
    EXPECT_NE(grid.findChild<EmptyState*>(QStringLiteral("toolGrid.empty")), nullptr);

    enable({FeatureID::homebrew, FeatureID::cleanLinks, FeatureID::colorPicker});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(grid.findChild<EmptyState*>(QStringLiteral("toolGrid.empty")), nullptr);
    QStringList headings;
    for (auto* label : grid.findChildren<TextLabel*>(QStringLiteral("toolGrid.heading")))
        headings << label->text();
    EXPECT_EQ(headings, (QStringList{"Capture", "Clipboard", "Apps"}));

    auto* color = grid.findChild<ToolTile*>(QStringLiteral("toolTile.color"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->height(), ToolTile::tileHeight);
    EXPECT_EQ(color->toolTip(), QStringLiteral("Pick a color"));
    const auto bound = shortcuts->shortcut(ShortcutAction::colorPicker);
    EXPECT_EQ(color->keyHint()->shortcut(), bound);

    // Unbinding hides the hint; binding again shows the new keys at once.
    shortcuts->set(std::nullopt, ShortcutAction::colorPicker);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    color = grid.findChild<ToolTile*>(QStringLiteral("toolTile.color"));
    ASSERT_NE(color, nullptr);
    EXPECT_FALSE(color->keyHint()->shortcut().has_value());
    const Shortcut keys{8, ShortcutModifier::command | ShortcutModifier::option, QStringLiteral("C")};
    shortcuts->set(keys, ShortcutAction::colorPicker);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    color = grid.findChild<ToolTile*>(QStringLiteral("toolTile.color"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->keyHint()->shortcut(), std::optional<Shortcut>(keys));

    // A long title wraps to two lines and the tile keeps its height.
    ToolGrid::Tool tool{"long",
                        "A title that is much too long for one line of a narrow tile",
                        "bolt",
                        FeatureCategory::apps,
                        QStringLiteral("more"),
                        std::nullopt,
                        false,
                        {}};
    ToolTile tile(tool, *shortcuts);
    tile.resize(90, ToolTile::tileHeight);
    EXPECT_EQ(tile.titleLabel()->maxLines(), 2);
    EXPECT_EQ(tile.height(), ToolTile::tileHeight);
    EXPECT_EQ(tile.toolTip(),
              QStringLiteral("A title that is much too long for one line of a narrow tile. more"));
}

// A long key combination stays on one line inside the tile's padding, however narrow the
// tile: it shrinks a little, then is elided, and never wraps its last key onto a second line.
TEST_F(ToolGridTest, TheShortcutOfANarrowTileStaysOnOneLine) {
    const auto keys = defaultShortcut(ShortcutAction::quickPanel);
    ASSERT_TRUE(keys.has_value());
    shortcuts->set(keys, ShortcutAction::quickPanel);
    ToolGrid::Tool tool{"quick",
                        "Quick panel",
                        "square.grid.2x2",
                        FeatureCategory::everyday,
                        std::nullopt,
                        ShortcutAction::quickPanel,
                        false,
                        {}};
    for (const int width : {140, 110, 96, 84}) {
        ToolTile tile(tool, *shortcuts);
        tile.resize(width, ToolTile::tileHeight);
        tile.show();
        QCoreApplication::processEvents();
        KeyHint* hint = tile.keyHint();
        ASSERT_FALSE(hint->isHidden()) << width;
        const int oneLine = int(std::ceil(QFontMetricsF(hint->font()).height()));
        EXPECT_LE(hint->height(), oneLine) << width << ": " << hint->text().toStdString();
        EXPECT_EQ(hint->maxLines(), 1) << width;
        EXPECT_LE(hint->geometry().right(), width - 10) << width;
        EXPECT_GE(hint->geometry().left(), tile.findChild<ToggleCircle*>()->geometry().right()) << width;
    }
}

TEST_F(ToolGridTest, ColumnsLineUpAcrossSectionsOfAnyLength) {
    // Capture gets one tile, Clipboard two, Apps three.
    enable({FeatureID::colorPicker, FeatureID::cleanLinks, FeatureID::snippets, FeatureID::cleaner,
            FeatureID::uninstaller, FeatureID::homebrew});
    ToolGrid grid(*features, *shortcuts, {}, recordingTools(), {});
    grid.resize(402, grid.sizeHint().height());
    grid.show();
    QCoreApplication::processEvents();
    std::set<std::pair<int, int>> cells;
    for (auto* tile : grid.findChildren<ToolTile*>()) {
        const QRect r(tile->mapTo(&grid, QPoint(0, 0)), tile->size());
        cells.insert({r.x(), r.width()});
    }
    ASSERT_EQ(grid.findChildren<ToolTile*>().size(), 6);
    // Every tile sits in one of exactly three columns, whatever its section.
    EXPECT_EQ(cells.size(), 3u);
    const auto [x0, w0] = *cells.begin();
    EXPECT_EQ(x0, 0);
    for (const auto& [x, w] : cells) EXPECT_NEAR(w, w0, 1);
}

TEST_F(ToolGridTest, ClosingToolsRunAfterThePanelHasClosedOthersAtOnce) {
    enable({FeatureID::cleanLinks, FeatureID::scratchpad});
    int closed = 0;
    ToolGrid grid(*features, *shortcuts, {}, recordingTools(), [&] { ++closed; });

    // The link tool runs at once with the panel still open.
    grid.runTool(QStringLiteral("cleanLink"));
    EXPECT_EQ(ran, QStringList{"cleanLink"});
    EXPECT_EQ(closed, 0);

    // The scratchpad closes the panel first and opens after the delay.
    QElapsedTimer clock;
    clock.start();
    grid.runTool(QStringLiteral("scratchpad"));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ran, QStringList{"cleanLink"});
    ASSERT_TRUE(test::waitUntil([&] { return ran.size() == 2; }));
    EXPECT_GE(clock.elapsed(), ToolGrid::closingDelayMs - 5);
    EXPECT_EQ(ran.last(), QStringLiteral("openScratchpad"));
}

TEST_F(ToolGridTest, DeferredToolRunsEvenWhenTheGridIsGone) {
    enable({FeatureID::homebrew});
    auto grid = std::make_unique<ToolGrid>(*features, *shortcuts, std::vector<FeatureModule*>{},
                                           recordingTools(), [] {});
    auto* tile = grid->findChild<ToolTile*>(QStringLiteral("toolTile.homebrew"));
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    grid.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{"openHomebrew"});
}

TEST_F(ToolGridTest, TabSectionsFollowTheirGates) {
    using S = ToolsTab::Section;
    FeatureSet none;
    EXPECT_TRUE(ToolsTab::sections(none, true).empty());
    FeatureSet all{FeatureID::windowLayout, FeatureID::quickToggles, FeatureID::colorPicker,
                   FeatureID::quitApps, FeatureID::ports};
    EXPECT_EQ(ToolsTab::sections(all, true),
              (std::vector<S>{S::arrange, S::housekeeping, S::recentColors, S::runningApps, S::ports}));
    // The colour picker alone shows no module until a colour was picked.
    EXPECT_EQ(ToolsTab::sections(all, false),
              (std::vector<S>{S::arrange, S::housekeeping, S::runningApps, S::ports}));
    EXPECT_TRUE(ToolsTab::sections({FeatureID::colorPicker}, false).empty());
}
