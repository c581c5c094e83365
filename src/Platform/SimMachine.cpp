#include "Platform/SimMachine.h"

#include "Platform/LoginItems/SimLoginItems.h"
#include "Platform/Notifications/SimNotifications.h"
#include "Platform/PowerAssertions/SimPowerAssertions.h"
#include "Platform/StatusBar/SimStatusBar.h"

namespace quillmar {

SimMachine::SimMachine()
    : statusBar(std::make_unique<Platform::SimStatusBar>()),
      notifications(std::make_unique<Platform::SimNotifications>()),
      loginItems(std::make_unique<Platform::SimLoginItems>()),
      powerAssertions(std::make_unique<Platform::SimPowerAssertions>()) {}
SimMachine::~SimMachine() = default;

void SimMachine::seedDemo() {
    // Each facility's part of the world seeds its own demo content here.
}

}  // namespace quillmar
