#include "Platform/SimMachine.h"

namespace quillmar {

SimMachine::SimMachine() = default;
SimMachine::~SimMachine() = default;

void SimMachine::seedDemo() {
    // Each facility's part of the world seeds its own demo content here.
    hardware->seedDemo();
    audio->seedDemo();
}

}  // namespace quillmar
