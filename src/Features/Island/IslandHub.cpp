#include "Features/Island/IslandHub.h"

#include "Features/Island/Services/IslandNowPlaying.h"

namespace quillmar {

IslandHub& IslandHub::shared() {
    static IslandHub hub;
    return hub;
}

IslandHub::IslandHub() : m_nowPlaying(std::make_unique<IslandNowPlaying>()) { m_nowPlaying->start(); }

}  // namespace quillmar
