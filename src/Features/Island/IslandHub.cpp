#include "Features/Island/IslandHub.h"

#include "Features/Island/Services/IslandNowPlaying.h"

namespace quillmar {

IslandHub& IslandHub::shared() {
    static IslandHub hub;
    return hub;
}

IslandHub::IslandHub() = default;

IslandNowPlaying& IslandHub::nowPlaying() {
    if (!m_nowPlaying) {
        m_nowPlaying = std::make_unique<IslandNowPlaying>();
        m_nowPlaying->start();
    }
    return *m_nowPlaying;
}

void IslandHub::setRecording(std::optional<IslandRecording> recording) {
    m_recording = std::move(recording);
    Q_EMIT recordingChanged();
}

}  // namespace quillmar
