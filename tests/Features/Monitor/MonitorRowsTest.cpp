#include "Design/PressableButton.h"
#include "Design/TextLabel.h"
#include "Features/Monitor/Views/MonitorRows.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "support/QuillmarTest.h"

#include <QTest>

namespace quillmar {
namespace {

using test::QuillmarTest;

TEST_F(QuillmarTest, CopyableDetailRowCopiesExactlyTheValueAndConfirmsBriefly) {
    MonitorDetailRow row("Address", " 192.168.1.20 ", true);
    row.resize(300, 22);
    row.show();
    ASSERT_NE(row.copyButton(), nullptr);
    QTest::mouseClick(row.copyButton(), Qt::LeftButton);
    EXPECT_EQ(machine().pasteboard().string(), " 192.168.1.20 ");
    EXPECT_TRUE(row.isCopied());
    // A second click re-arms: the check mark stays until the last reset.
    QTest::mouseClick(row.copyButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !row.isCopied(); }, 4000));

    MonitorDetailRow plain("Gateway", "10.0.0.1");
    EXPECT_EQ(plain.copyButton(), nullptr);
}

TEST_F(QuillmarTest, InfoCellTakesItsTintOrThePrimaryStyle) {
    MonitorInfoCell cell("Load", "42%", QColor(Qt::red));
    EXPECT_EQ(cell.valueLabel()->resolvedColor(), QColor(Qt::red));
    cell.setTint(std::nullopt);
    EXPECT_EQ(cell.valueLabel()->textStyle(), TextStyle::primary);
    cell.setValue("43%");
    EXPECT_EQ(cell.valueLabel()->text(), "43%");
}

}  // namespace
}  // namespace quillmar
