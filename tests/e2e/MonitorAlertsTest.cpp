#include "Core/Preferences.h"
#include "Features/Monitor/MonitorPreferences.h"
#include "e2e/NotificationRecorder.h"
#include "e2e/Session.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

// With alerts on, a disk fuller than the chosen share is reported through the desktop's
// notification service (every disk is fuller than "less than all of it free").
TEST(E2EMonitorAlerts, AFullerDiskThanChosenIsReportedAsANotification) {
    e2e::SessionOptions options;
    options.recordNotifications = true;
    e2e::Session s(options);
    ASSERT_TRUE(s.start());
    s.preferences().monitorAlerts.set(true);
    MonitorPreferences monitor(s.settings());
    monitor.alertDiskThreshold.set(1.0);
    ASSERT_TRUE(s.startApp());

    EXPECT_TRUE(s.notifications().waitFor(
        [](const e2e::Notification& n) {
            return n.application == u"Quillmar"_s && n.summary == u"Storage is almost full"_s &&
                   !n.body.isEmpty();
        },
        40000))
        << "no notification about the disk arrived (" << s.notifications().received().size() << " others)";
}
