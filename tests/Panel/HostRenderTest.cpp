#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Design/Motion.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Features/ColorPicker/ColorPicker.h"
#include "Features/Monitor/SystemMonitor.h"
#include "Features/Monitor/TopProcesses.h"
#include "Features/Ports/PortsStore.h"
#include "Panel/BusiestApps.h"
#include "Panel/MonitorTab.h"
#include "Panel/PortsSection.h"
#include "Panel/ToolsTab.h"
#include "Platform/Hardware/HostHardware.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>
#include <QTcpServer>

#include <unistd.h>

using namespace quillmar;

namespace {

class HostRenderTest : public test::QuillmarTest {
protected:
    // Renderings show settled values, not digits halfway through a roll.
    void SetUp() override {
        QuillmarTest::SetUp();
        Motion::setReduceMotion(true);
    }
    void TearDown() override {
        Motion::setReduceMotion(false);
        QuillmarTest::TearDown();
    }
};

void save(QWidget& widget, const QString& name) {
    widget.adjustSize();
    widget.resize(380, widget.sizeHint().height());
    QCoreApplication::processEvents();
    const QString path = QDir(test::outputDirectory()).filePath(name);
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

}  // namespace

// The monitor tab on this machine's own readings.
TEST_F(HostRenderTest, MonitorTabShowsThisMachine) {
    auto hardware = std::make_shared<Platform::HostHardware>();
    SystemMonitor monitor(hardware);
    TopProcesses top(hardware);
    Preferences preferences(defaults());
    MonitorTab tab(monitor, top, preferences, {});
    tab.resize(380, 1200);
    int processSamples = 0;
    QObject::connect(&top, &TopProcesses::sampled, [&] { ++processSamples; });
    tab.show();
    monitor.claim(QStringLiteral("panel"));
    // The second tick gives the processor and network rates, the second
    // process sample the busiest list.
    ASSERT_TRUE(test::waitUntil([&] { return monitor.sampleCount() >= 2 && processSamples >= 2; }, 15000));
    QCoreApplication::processEvents();
    EXPECT_GT(monitor.memoryTotal(), 0u);
    EXPECT_GT(monitor.diskTotal(), 0);
    EXPECT_TRUE(tab.memoryTotalLabel()->text().startsWith(QStringLiteral("of ")));
    EXPECT_TRUE(tab.storageDetail()->text().startsWith(QStringLiteral("free of ")));
    EXPECT_EQ(tab.busiestApps()->isMeasuring(), top.entries().empty());
    save(tab, QStringLiteral("monitor-tab-host.png"));
    monitor.release(QStringLiteral("panel"));
}

// The ports section lists a port this process opened, through the real lsof.
TEST_F(HostRenderTest, PortsSectionListsAPortWeOpened) {
    if (PortsStore::toolPath().isEmpty()) GTEST_SKIP() << "lsof is not installed";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    PortsStore store(AppsPreferences::shared(), std::make_shared<Platform::HostHardware>());
    FeatureStore features(defaults());
    ShortcutStore shortcuts(defaults());
    Preferences preferences(defaults());
    ColorPicker picker(defaults(), preferences, [](const QString&) {});
    picker.record(ColorPicker::Sample::make(0.2, 0.5, 0.9));
    picker.record(ColorPicker::Sample::make(0.9, 0.3, 0.2));
    ToolsTab tab(ToolsTab::Parts{features, shortcuts, {}, {}, &picker, &store, nullptr, {}, {}, {}, {}});
    tab.resize(380, 900);
    tab.show();
    const int port = server.serverPort();
    auto listed = [&] {
        for (PortRow* row : tab.findChildren<PortRow*>())
            if (row->listener().port == port && row->listener().pid == int32_t(::getpid())) return true;
        return false;
    };
    ASSERT_TRUE(test::waitUntil([&] { return !store.isLoading() && listed(); }, 30000))
        << (store.lastError() ? store.lastError()->toStdString() : std::string("no error"));
    for (PortRow* row : tab.findChildren<PortRow*>()) {
        if (row->listener().port == port) {
            EXPECT_EQ(row->reachLabel()->text(), QStringLiteral("This computer only"));
        }
    }
    save(tab, QStringLiteral("tools-tab-host.png"));
}
