#include "Core/FeatureStore.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Features/QuickToggles/QuickToggles.h"
#include "Platform/Media/SimMedia.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;

namespace {

class ToolCatalogTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        CommandToolCatalog::setQuickToggles(nullptr);
        CommandToolCatalog::setFeatureCheck(
            [](FeatureID id) { return FeatureStore::shared().isEnabled(id); });
        QuillmarTest::TearDown();
    }
    static std::vector<QString> ids(const std::vector<CommandTool>& tools, const QString& prefix) {
        std::vector<QString> out;
        for (const CommandTool& t : tools)
            if (t.id.startsWith(prefix)) out.push_back(t.id);
        return out;
    }
};

}  // namespace

TEST_F(ToolCatalogTest, FixedToolsFollowTheShortcutsInTheirOrder) {
    const std::vector<CommandTool> all = CommandToolCatalog::everything();
    EXPECT_EQ(ids(all, QStringLiteral("toggle.")),
              (std::vector<QString>{"toggle.darkMode", "toggle.hiddenFiles", "toggle.desktopIcons",
                                    "toggle.lockScreen", "toggle.sleepDisplay", "toggle.screenSaver",
                                    "toggle.emptyTrash", "toggle.eject"}));
    EXPECT_EQ(ids(all, QStringLiteral("media.")),
              (std::vector<QString>{"media.playPause", "media.next", "media.previous"}));
    EXPECT_EQ(ids(all, QStringLiteral("open.")),
              (std::vector<QString>{"open.settings", "open.features", "open.scratchpad", "open.cleaner",
                                    "open.uninstaller", "open.homebrew"}));
    // Shortcut tools first, then toggles, media keys, openers and the link cleaner.
    auto at = [&](const QString& id) {
        return std::find_if(all.begin(), all.end(), [&](const CommandTool& t) { return t.id == id; }) -
               all.begin();
    };
    EXPECT_LT(at(QStringLiteral("shortcut.togglePanel")), at(QStringLiteral("toggle.darkMode")));
    EXPECT_LT(at(QStringLiteral("toggle.eject")), at(QStringLiteral("media.playPause")));
    EXPECT_EQ(at(QStringLiteral("clipboard.cleanLink")), at(QStringLiteral("open.homebrew")) + 1);

    // With the quick toggles off none of the eight is offered; the media keys and openers stay.
    CommandToolCatalog::setFeatureCheck([](FeatureID id) { return id != FeatureID::quickToggles; });
    const std::vector<CommandTool> offered = CommandToolCatalog::available({});
    EXPECT_TRUE(ids(offered, QStringLiteral("toggle.")).empty());
    EXPECT_EQ(ids(offered, QStringLiteral("media.")).size(), 3u);
    for (const char* id : {"open.settings", "open.features", "shortcut.togglePanel"})
        EXPECT_EQ(ids(offered, QString::fromLatin1(id)).size(), 1u) << id;
}

TEST_F(ToolCatalogTest, TogglesAndMediaKeysActOnTheirServices) {
    CommandToolCatalog::setFeatureCheck([](FeatureID) { return true; });
    QuickToggles toggles;
    CommandToolCatalog::setQuickToggles(&toggles);
    const auto dark = CommandToolCatalog::tool(QStringLiteral("toggle.darkMode"));
    ASSERT_TRUE(dark && dark->isOn);
    const bool before = dark->isOn();
    CommandToolCatalog::run(QStringLiteral("toggle.darkMode"));
    EXPECT_EQ(toggles.isDarkMode(), !before);
    EXPECT_EQ(dark->isOn(), !before);

    machine().media().commands.clear();
    CommandToolCatalog::run(QStringLiteral("media.next"));
    CommandToolCatalog::run(QStringLiteral("media.playPause"));
    EXPECT_EQ(machine().media().commands, (QStringList{"next", "togglePlayPause"}));
}
