#include "Core/HUD.h"
#include "Features/Clipboard/PlainPaste.h"
#include "Panel/ToolGrid.h"
#include "Panel/ToolsTab.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "support/ContainerTest.h"

using namespace quillmar;

namespace {

using ClipboardWiringTest = test::ContainerTest;

TEST_F(ClipboardWiringTest, PlainPasteShortcutPastesThroughTheContainersStore) {
    machine().pasteboard().copy({{{Platform::Pasteboard::stringType, QByteArray("Hi")},
                                  {Platform::Pasteboard::htmlType, QByteArray("<b>Hi</b>")}}});
    services->perform(ShortcutAction::plainPaste);
    EXPECT_EQ(services->clipboard.lastChangeCount, machine().pasteboard().changeCount());
    EXPECT_EQ(machine().pasteboard().types(), QStringList{Platform::Pasteboard::stringType});
    ASSERT_TRUE(test::waitUntil([] { return PlainPaste::pendingCount() == 0; }));
    EXPECT_EQ(machine().events().posted().size(), 2u);
}

TEST_F(ClipboardWiringTest, CleanCopiedLinkToolCleansAndLeavesThePanelOpen) {
    features->set(FeatureID::cleanLinks, true);
    int closed = 0;
    ToolsTab tab(*services, [&] { ++closed; });
    machine().pasteboard().copyString(QStringLiteral("https://example.com/?utm_source=a&x=1"));
    tab.grid()->runTool(QStringLiteral("cleanLink"));
    EXPECT_EQ(machine().pasteboard().string(), QStringLiteral("https://example.com/?x=1"));
    EXPECT_EQ(services->clipboard.cleanedLinkCount(), 1);
    EXPECT_EQ(HUD::shared().message(), QStringLiteral("Link cleaned"));
    EXPECT_EQ(closed, 0);
}

}  // namespace
