#include "Platform/Platform.h"

#include "Platform/Audio/SimAudio.h"
#include "Platform/Hardware/HostHardware.h"
#include "Platform/Hardware/SimHardware.h"
#include "Platform/Media/HostMedia.h"
#include "Platform/Media/SimMedia.h"
#include "Platform/Scripting/HostScripting.h"
#include "Platform/Scripting/SimScripting.h"
#include "Platform/SimMachine.h"

namespace quillmar::Platform {
namespace {

Services& active() {
    static Services s = simulatedServices(std::make_shared<SimMachine>());
    return s;
}

}  // namespace

const Services& services() { return active(); }

void install(Services services) { active() = std::move(services); }

Services simulatedServices(std::shared_ptr<SimMachine> machine) {
    Services s;
    s.media = std::make_shared<SimMedia>(machine);
    s.machine = std::move(machine);
    s.scripting = std::make_shared<SimScripting>(s.machine);
    s.hardware = std::make_shared<SimHardware>(s.machine->hardware);
    // No host audio control: Linux would need a sound server, so audio stays simulated.
    s.audio = std::make_shared<SimAudio>(s.machine->audio);
    return s;
}

Services hostServices(std::shared_ptr<SimMachine> machine) {
    // Starts from the simulation and replaces each facility that Linux really has.
    Services s = simulatedServices(std::move(machine));
    s.scripting = std::make_shared<HostScripting>();
    s.media = std::make_shared<HostMedia>();
    s.hardware = std::make_shared<HostHardware>();
    return s;
}

}  // namespace quillmar::Platform
