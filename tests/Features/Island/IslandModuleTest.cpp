#include "Core/FeatureStore.h"
#include "Features/Island/IslandModule.h"
#include "Features/Island/Window/IslandController.h"
#include "support/QuillmarTest.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

class IslandModuleTest : public test::QuillmarTest {
protected:
    void TearDown() override {
        FeatureStore::shared().set(FeatureID::island, false);
        IslandModule::shared().apply(FeatureStore::shared());
        QuillmarTest::TearDown();
    }
    void turn(bool on) {
        FeatureStore::shared().set(FeatureID::island, on);
        IslandModule::shared().apply(FeatureStore::shared());
    }
};

// Switching the island on builds its windows on the next turn of the event loop, so launch
// shows the menu-bar item without waiting for them. A start still waiting when the island is
// switched off again, or when the application shuts down, builds nothing.
TEST_F(IslandModuleTest, BuildsItsWindowsOnTheNextTurnOfTheEventLoop) {
    IslandModule& module = IslandModule::shared();
    turn(true);
    turn(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(module.controller().isRunning());

    turn(true);
    module.shutdown();
    QCoreApplication::processEvents();
    EXPECT_FALSE(module.controller().isRunning());
    EXPECT_TRUE(module.controller().windows().empty());
    turn(false);

    turn(true);
    ASSERT_TRUE(test::waitUntil([&] { return module.controller().isRunning(); }));
    EXPECT_FALSE(module.controller().windows().empty());
    EXPECT_TRUE(module.islandOn());
}

}  // namespace
}  // namespace quillmar
