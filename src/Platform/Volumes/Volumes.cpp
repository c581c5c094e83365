#include "Platform/Volumes/Volumes.h"

namespace quillmar::Platform {

namespace {
std::shared_ptr<Volumes>& active() {
    static std::shared_ptr<Volumes> volumes;
    return volumes;
}
std::function<std::shared_ptr<Volumes>()>& factory() {
    static std::function<std::shared_ptr<Volumes>()> make;
    return make;
}
}  // namespace

std::shared_ptr<Volumes> volumes() {
    // Made on first use, when the application and its buses exist.
    if (!active()) active() = factory() ? factory()() : std::make_shared<SimVolumes>();
    return active();
}

void installVolumes(std::function<std::shared_ptr<Volumes>()> make) {
    factory() = std::move(make);
    active().reset();
}

}  // namespace quillmar::Platform
