#include "Features/Displays/BluetoothSleepService.h"
#include "Features/Displays/DisplayPreferences.h"
#include "Platform/Hardware/BluetoothPower.h"
#include "Platform/Platform.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace quillmar;

namespace {

class BluetoothSleepTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        Platform::Services s = Platform::services();
        controller = std::make_shared<Platform::SimBluetoothPower>();
        s.bluetooth = controller;
        Platform::install(s);
    }
    bool owed() {
        return defaults().boolValue(QString::fromLatin1(BluetoothSleepService::kRestoreOwed)) == true;
    }
    std::shared_ptr<Platform::SimBluetoothPower> controller;
};

}  // namespace

TEST_F(BluetoothSleepTest, OffForSleepAndBackOnlyWhenWeSwitchedIt) {
    DisplayPreferences prefs(defaults());
    BluetoothSleepService service(prefs);
    service.setEnabled(true);
    service.setEnabled(true);  // once is enough

    controller->sleep();
    EXPECT_EQ(controller->powered, false);
    EXPECT_TRUE(owed());
    controller->wake();
    EXPECT_EQ(controller->powered, true);
    EXPECT_FALSE(owed());

    // Off by the user before sleep: untouched, nothing owed.
    controller->powered = false;
    const int switches = controller->switches;
    controller->sleep();
    controller->wake();
    EXPECT_EQ(controller->powered, false);
    EXPECT_EQ(controller->switches, switches);

    // Switched on by hand before the wake handler ran: nothing is switched, the promise is cleared.
    controller->powered = true;
    controller->sleep();
    controller->powered = true;
    const int before = controller->switches;
    controller->wake();
    EXPECT_EQ(controller->switches, before);
    EXPECT_FALSE(owed());

    // Not wanted back: it goes off for sleep and stays off.
    prefs.bluetoothRestoresOnWake.set(false);
    controller->sleep();
    controller->wake();
    EXPECT_EQ(controller->powered, false);
    EXPECT_FALSE(owed());
}

TEST_F(BluetoothSleepTest, APromiseOutlivesTheProcessAndSwitchingOff) {
    DisplayPreferences prefs(defaults());
    {
        BluetoothSleepService earlier(prefs);
        earlier.setEnabled(true);
        controller->sleep();  // the process dies while asleep
    }
    ASSERT_TRUE(owed());
    BluetoothSleepService next(prefs);
    next.payBackIfOwed();  // at launch
    EXPECT_EQ(controller->powered, true);
    EXPECT_FALSE(owed());

    next.setEnabled(true);
    controller->sleep();
    next.setEnabled(false);  // switching the feature off pays back at once
    EXPECT_EQ(controller->powered, true);

    // Without a controller the feature does nothing and says why.
    controller->supported = false;
    BluetoothSleepService none(prefs);
    EXPECT_FALSE(none.isSupported());
    EXPECT_FALSE(none.unsupportedReason().isEmpty());
}
